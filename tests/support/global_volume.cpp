// The engine object every program defines; test programs get theirs here.
#include "classes/macfile.h"

mac_file volume;
