// Placeholder body, replaced below.
#include "platform/machine_state.h"
namespace pc {
void install_aspi_manager(bool) {}
}
