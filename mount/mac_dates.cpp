#include "mount/mac_dates.h"

namespace mount {
namespace {

// Seconds from 1 January 1904 to 1 January 1970.
constexpr int64_t mac_epoch_offset = 2082844800;

// Seconds the host's local time is ahead of UTC at `t`.
int64_t local_offset(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

} // namespace

std::time_t host_time_from_hfs(uint32_t hfs_date)
{
    if (hfs_date == 0)
        return 0;
    const int64_t local = int64_t(hfs_date) - mac_epoch_offset;
    // The offset of the moment itself: first guess from the local reading,
    // then the offset at that guess (right except within a clock change).
    const std::time_t guess = std::time_t(local - local_offset(std::time_t(local)));
    return std::time_t(local - local_offset(guess));
}

uint32_t hfs_date_from_host(std::time_t t)
{
    const int64_t date = int64_t(t) + local_offset(t) + mac_epoch_offset;
    if (date <= 0)
        return 0;
    if (date > int64_t(UINT32_MAX))
        return UINT32_MAX;
    return uint32_t(date);
}

} // namespace mount
