// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

unsigned long mac_volume::get_catalog_block(unsigned long) { return 0xFFFFFFFFul; }
unsigned long mac_volume::get_extent_block(unsigned long) { return 0xFFFFFFFFul; }
unsigned long mac_volume::alloc_catalog_node() { return 0xFFFFFFFFul; }
unsigned long mac_volume::alloc_extent_node() { return 0xFFFFFFFFul; }
void mac_volume::free_catalog_node(unsigned long) {}
void mac_volume::free_extent_node(unsigned long) {}
