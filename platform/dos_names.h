// Names between the stand-in DOS and the host. DOS names are in the PC's OEM
// code page 437 (what the text screen shows); Linux names are UTF-8.
#pragma once

#include <string>

namespace pc {

// A name component from a DOS path as the host spells it: a name that is
// plain ASCII or valid UTF-8 is kept as it is (host tools hand such names
// through DOS calls), any other is taken as code page 437 and converted.
std::string dos_name_to_host(const std::string& name);

// The code page 437 form of a host name; false when a character has no
// code page 437 equivalent or the name is not valid UTF-8 (such a name can't
// be shown or typed on the PC, and a look-alike would open another file).
bool host_name_to_dos(const std::string& host, std::string& dos);

} // namespace pc
