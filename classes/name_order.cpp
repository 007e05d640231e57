// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

int compare_catalog_names(const unsigned char*, unsigned, const unsigned char*, unsigned) { return 0; }
