// HFS dates and host times. HFS dates are seconds since 1 January 1904 in
// the local time of the Mac that wrote them; we read and write them in the
// host's local time, as the engine stamps new records and hfsutils reads
// them. A date of 0 means "never" and shows as the host's 0.
#pragma once

#include <cstdint>
#include <ctime>

namespace mount {

std::time_t host_time_from_hfs(uint32_t hfs_date);
uint32_t hfs_date_from_host(std::time_t t);

} // namespace mount
