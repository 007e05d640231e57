// Placeholder until this part of the engine is written.
#include "classes/macfile.h"

mac_file::mac_file() : cur_dir(2) {}
mac_file::~mac_file() {}
int mac_file::mac_open(unsigned char*, int, mac_file_info*& file) { file = nullptr; return -1; }
int mac_file::mac_close(mac_file_info*) { return -1; }
