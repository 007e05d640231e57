/*
 * Works out the host's offset from UTC at a given time by breaking the time into local and UTC
 * calendar fields and subtracting them.
 */
#include "platform/local_time.h"

namespace pc {

long local_time_offset(std::time_t t)
{
    std::tm local{};
    std::tm utc{};
#ifdef _WIN32
    localtime_s(&local, &t);
    gmtime_s(&utc, &t);
#else
    localtime_r(&t, &local);
    gmtime_r(&t, &utc);
#endif
    // Across a year boundary the zones differ by one day (local 1 January against UTC 31 December
    // gives +1), where tm_yday would differ by 364 or 365.
    long days = 0;
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    else
        days = local.tm_yday - utc.tm_yday;
    return days * 86400L + (local.tm_hour - utc.tm_hour) * 3600L + (local.tm_min - utc.tm_min) * 60L +
           (local.tm_sec - utc.tm_sec);
}

} // namespace pc
