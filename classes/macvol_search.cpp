// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

int mac_volume::find_catalog_node(unsigned long, unsigned char*, cat_key*&, unsigned char*&) { return -2; }
int mac_volume::find_next_catalog_node(cat_key*&, unsigned char*&) { return 0; }
int mac_volume::update_catalog_node(unsigned char*) { return 0; }
int mac_volume::find_extent_node(unsigned char, unsigned long, unsigned, ext_key*&, ext_rec*&) { return -2; }
int mac_volume::find_next_extent_node(ext_key*&, ext_rec*&) { return 0; }
int mac_volume::update_extent_node(ext_rec*) { return -1; }
