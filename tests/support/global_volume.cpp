// The engine object every program defines; test programs get theirs here.
#include "classes/macfile.h"

mac_file volume;

namespace {

// The disk layer looks for the ASPI manager once, in the first engine object
// constructed. In a test program that is this one, built before any test has
// attached a SCSI target; let the objects the tests construct later look
// again.
struct aspi_detection : mac_file {
    static bool look_again()
    {
        aspi_detect_flag = 0;
        return true;
    }
};
[[maybe_unused]] const bool aspi_looked_for_again = aspi_detection::look_again();

} // namespace
