// Placeholder body, replaced below.
#include "platform/dos.h"
namespace pc {
void install_dos_system_functions() {}
bool map_dos_drive(char, const std::string&) { return false; }
void reset_dos_drives() {}
}
