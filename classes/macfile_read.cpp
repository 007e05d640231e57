// Placeholder until this part of the engine is written.
#include "classes/macfile.h"

void mac_file::file_abn_to_disk_abn(mac_file_desc*, unsigned, unsigned& d, unsigned& c) { d = c = 0; }
long mac_file::mac_data_read(mac_file_info*, unsigned char*, unsigned long) { return -1; }
long mac_file::mac_res_read(mac_file_info*, unsigned char*, unsigned long) { return -1; }
long mac_file::mac_data_seek(mac_file_info*, long, int) { return -1; }
long mac_file::mac_res_seek(mac_file_info*, long, int) { return -1; }
