// Placeholder until this part of the engine is written.
#include "classes/macfile.h"

long mac_file::mac_data_write(mac_file_info*, unsigned char*, unsigned long) { return -1; }
long mac_file::mac_res_write(mac_file_info*, unsigned char*, unsigned long) { return -1; }
