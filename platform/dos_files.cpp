// Placeholder body, replaced below.
#include "platform/dos.h"
namespace pc {
void install_dos_file_functions() {}
void reset_dos_files() {}
}
