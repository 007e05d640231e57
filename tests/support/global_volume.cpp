// The engine object every program defines (the transfer functions and the
// text program work on it); test programs get theirs here. Like the
// programs' own, it is built before main and looks for the ASPI manager only
// at its first set_unit or get_devices.
#include "classes/macfile.h"

mac_file volume;
