// How tarvex-cli shows HFS dates and Finder flags.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// "2026-12-12 23:15:32": an HFS date shown as the clock of the Mac (or
// host) that wrote it showed it; "never" for 0.
std::string hfs_date_text(uint32_t date);

// The Finder flags (and the locked bit) as names joined by ',', "-" when
// none is set.
std::string flag_names(uint16_t finder_flags, bool locked);

// A flag name of flag_names, or "locked": its Finder flag bit (0 for
// "locked"); false when it names none.
bool flag_by_name(const std::string& name, uint16_t& bit);

} // namespace cli
