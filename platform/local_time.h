// The host clock's local time, as the stand-in PC's clock shows it: PC and
// Mac clocks both keep local time, so dates stored on their disks are local.
#pragma once

#include <ctime>

namespace pc {

// Seconds the host's local time is ahead of UTC at `t` (a fixed offset would
// be right in one time zone only, and not across daylight saving).
long local_time_offset(std::time_t t);

} // namespace pc
