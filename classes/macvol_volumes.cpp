// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

vol_entry* mac_volume::vol_header;
int mac_volume::num_vols;
mac_volume::mac_volume() : mdb(nullptr), bitmap(nullptr), cat_header(nullptr), ext_header(nullptr), mounted(0), node_buf(nullptr) {}
mac_volume::~mac_volume() {}
void mac_volume::get_devices() {}
int mac_volume::num_volumes() { return 0; }
int mac_volume::set_volume(int) { return 0; }
char* mac_volume::vol_name() { return volume_name; }
char* mac_volume::vol_name(int) { return nullptr; }
int mac_volume::read_sectors(unsigned long, unsigned, unsigned char*) { return 1; }
int mac_volume::write_sectors(unsigned long, unsigned, unsigned char*) { return 1; }
int mac_volume::read_blocks(unsigned, unsigned, unsigned char*) { return 1; }
int mac_volume::write_blocks(unsigned, unsigned, unsigned char*) { return 1; }
int mac_volume::read_vol_info() { return 0; }
int mac_volume::write_vol_info() { return 0; }
