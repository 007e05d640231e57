// Placeholder until this part of the engine is written.
#include "classes/macfile.h"

unsigned long mac_file::mac_parse_pathname(unsigned char*) { return 0; }
int mac_file::mac_chdir(unsigned char*) { cur_dir = 2; return -1; }
unsigned long mac_file::mac_get_dir() { return cur_dir; }
void mac_file::filename_to_name_and_dir(unsigned char*, unsigned char* name, unsigned long& dir) { name[0] = 0; dir = 0; }
int mac_file::mac_first_dir(cat_key*&, unsigned char*&) { return 0; }
int mac_file::mac_next_dir(cat_key*&, unsigned char*&) { return 0; }
unsigned long mac_file::get_mac_time() { return 0; }
