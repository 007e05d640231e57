// Power-on of the stand-in PC. The machine exists from its first use: the
// first interrupt or far call installs the services every PC has (BIOS disk,
// video and keyboard, DOS), whatever the order in which static objects were constructed.
#pragma once

namespace pc {

void power_on_once();

} // namespace pc
