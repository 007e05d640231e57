// Placeholder until this part of the engine is written.
#include "classes/macvol.h"

unsigned mac_volume::allocate(unsigned, unsigned& start) { start = 0; return 0; }
int mac_volume::mark_used(unsigned, unsigned) { return 0; }
int mac_volume::mark_unused(unsigned, unsigned) { return 0; }
unsigned long mac_volume::get_next_id() { return 0; }
