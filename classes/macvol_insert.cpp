// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

int mac_volume::insert_catalog_node(cat_key*, unsigned char*) { return 0; }
int mac_volume::insert_extent_node(ext_key*, ext_rec*) { return 0; }
