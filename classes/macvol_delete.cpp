// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

int mac_volume::delete_catalog_node(cat_key*) { return 0; }
int mac_volume::delete_extent_node(ext_key*) { return 0; }
