/*
 * Moves the dates, FInfo, FXInfo and locked bit between a catalog file record and a
 * mac_file_metadata, and converts dates among HFS, host and AppleSingle/AppleDouble forms.
 * metadata_of_record sets every has_ flag, so passing its result to apply_metadata rewrites all
 * four parts, while a metadata built elsewhere changes only what it flags. The AppleDouble
 * conversions go through host time, shifting by the 2000 epoch around host_time_from_hfs and
 * hfs_date_from_host.
 */
#include "transfer/mac_metadata.h"

#include <cstring>

#include "classes/hfs.h"
#include "platform/local_time.h"

namespace {

// Seconds from 1 January 1904 to 1 January 1970, and from 1970 to 1 January
// 2000 (the AppleSingle/AppleDouble epoch, GMT).
constexpr long long mac_epoch_offset = 2082844800LL;
constexpr long long apple_double_epoch = 946684800LL;

} // namespace

mac_file_metadata metadata_of_record(const unsigned char* rec)
{
    mac_file_metadata m;
    m.has_dates = true;
    m.created = get_be32(rec, hfs::fil::filCrDat);
    m.modified = get_be32(rec, hfs::fil::filMdDat);
    m.backed_up = get_be32(rec, hfs::fil::filBkDat);
    m.has_finder_info = true;
    std::memcpy(m.finder_info.data(), rec + hfs::fil::filUsrWds, finfo::size);
    m.has_extended_finder_info = true;
    std::memcpy(m.extended_finder_info.data(), rec + hfs::fil::filFndrInfo, finfo::size);
    m.has_locked = true;
    // Only bit 0 of filFlags is read; the other bits stay in the record untouched.
    m.locked = (rec[hfs::fil::filFlags] & file_flag::locked) != 0;
    return m;
}

void apply_metadata(unsigned char* rec, const mac_file_metadata& m)
{
    if (m.has_dates) {
        put_be32(rec, hfs::fil::filCrDat, m.created);
        put_be32(rec, hfs::fil::filMdDat, m.modified);
        put_be32(rec, hfs::fil::filBkDat, m.backed_up);
    }
    if (m.has_finder_info)
        std::memcpy(rec + hfs::fil::filUsrWds, m.finder_info.data(), finfo::size);
    if (m.has_extended_finder_info)
        std::memcpy(rec + hfs::fil::filFndrInfo, m.extended_finder_info.data(), finfo::size);
    if (m.has_locked) {
        if (m.locked)
            rec[hfs::fil::filFlags] |= file_flag::locked;
        else
            rec[hfs::fil::filFlags] &= uint8_t(~file_flag::locked);
    }
}

std::time_t host_time_from_hfs(uint32_t hfs_date)
{
    if (hfs_date == 0)
        return 0;
    // The date is local: take the offset at about that time.
    long long local = (long long)hfs_date - mac_epoch_offset;
    // local minus the offset gives UTC: if local_time_offset gives 3600, an HFS date of
    // mac_epoch_offset + 3600 gives local 3600 and UTC 0.
    long long utc = local - pc::local_time_offset(std::time_t(local));
    return std::time_t(utc);
}

uint32_t hfs_date_from_host(std::time_t t)
{
    long long date = (long long)t + mac_epoch_offset + pc::local_time_offset(t);
    // Times before 1904 local become 0, which reads back as "never" rather than as a date.
    if (date <= 0)
        return 0;
    return date > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(date);
}

int32_t apple_double_date_from_hfs(uint32_t hfs_date)
{
    if (hfs_date == 0)
        return apple_double_unknown_date;
    long long date = (long long)host_time_from_hfs(hfs_date) - apple_double_epoch;
    // The lower bound leaves out INT32_MIN, so a real date never turns into the unknown-date
    // value.
    if (date < INT32_MIN + 1LL || date > INT32_MAX)
        return apple_double_unknown_date;
    return int32_t(date);
}

uint32_t hfs_date_from_apple_double(int32_t date)
{
    if (date == apple_double_unknown_date)
        return 0;
    return hfs_date_from_host(std::time_t((long long)date + apple_double_epoch));
}
