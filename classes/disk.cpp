// Placeholder until this part of the engine is written.
#include "classes/disk.h"

disk::disk() {}
disk::~disk() {}
unsigned disk::set_unit(unsigned) { return 0; }
int disk::read_sectors(unsigned long, unsigned, unsigned char*) { return 1; }
int disk::write_sectors(unsigned long, unsigned, unsigned char*) { return 1; }
int disk::format_track(unsigned, unsigned) { return 1; }
int disk::format_disk(unsigned) { return 1; }
void disk::get_info(unsigned& t, unsigned& tr, unsigned& h, unsigned& s) { t = tr = h = s = 0; }
void disk::bmove(unsigned char*, unsigned char*, int) {}
void disk::zero(unsigned char*, int) {}
int disk::call_bios(unsigned char, unsigned char, unsigned char, unsigned, unsigned char, unsigned char, unsigned char*) { return 1; }
unsigned char* disk::get_buffer(unsigned long) { return nullptr; }
void disk::free_buffer(unsigned char*) {}
pc::registers disk::regs;
pc::segment_registers disk::sregs;
unsigned char* disk::drive_parms;
unsigned disk::aspi_detect_flag;
unsigned disk::num_aspi_host_adapters;
pc::far_ptr* disk::call_aspi;
