// Placeholder until this part of the engine is written.
#include "classes/macfile.h"

int mac_file::mac_mkdir(unsigned char*) { return -1; }
int mac_file::mac_rmdir(unsigned char*) { return -1; }
int mac_file::mac_rename(unsigned char*, unsigned char*) { return -1; }
int mac_file::mac_delete(unsigned char*) { return -1; }
int mac_file::update_directory_valence(unsigned long, int) { return 0; }
int mac_file::release_file_blocks(unsigned long) { return -1; }
