/*
 * Converts HFS dates and Finder flag words into the text the tool prints, and maps a flag name
 * back to its bit. flag_names and flag_by_name both read named_flags, so a name added there is
 * both shown and accepted.
 */
#include "cli/mac_display.h"

#include <cstdio>
#include <ctime>

#include "transfer/mac_metadata.h"

namespace cli {

namespace {

struct named_flag {
    const char* name;
    uint16_t bit;
};

const named_flag named_flags[] = {
    {"invisible", finder_flag::invisible}, {"alias", finder_flag::alias},
    {"bundle", finder_flag::bundle},       {"name-locked", finder_flag::name_locked},
    {"stationery", finder_flag::stationery}, {"custom-icon", finder_flag::custom_icon},
    {"shared", finder_flag::shared},       {"no-inits", finder_flag::no_inits},
    {"inited", finder_flag::inited},       {"on-desk", finder_flag::on_desk},
};

} // namespace

std::string hfs_date_text(uint32_t date)
{
    if (date == 0)
        return "never";
    // The date already holds the writer's local time: shown as it is, with
    // no time zone applied (gmtime of the same count of seconds).
    std::time_t t = std::time_t((long long)date - 2082844800LL);
    std::tm fields{};
#ifdef _WIN32
    gmtime_s(&fields, &t);
#else
    gmtime_r(&t, &fields);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

std::string flag_names(uint16_t finder_flags, bool locked)
{
    std::string out;
    auto add = [&out](const std::string& name) { out += (out.empty() ? "" : ",") + name; };
    if (locked)
        add("locked");
    for (const named_flag& f : named_flags)
        if (finder_flags & f.bit)
            add(f.name);
    // The color label is not a single bit. A nonzero masked value is shifted down one place and
    // shown as color-N.
    if (unsigned color = (finder_flags & finder_flag::color) >> 1)
        add("color-" + std::to_string(color));
    return out.empty() ? "-" : out;
}

bool flag_by_name(const std::string& name, uint16_t& bit)
{
    // "locked" is not a Finder flag; bit 0 tells the caller to handle it apart.
    if (name == "locked") {
        bit = 0;
        return true;
    }
    for (const named_flag& f : named_flags)
        if (name == f.name) {
            bit = f.bit;
            return true;
        }
    return false;
}

} // namespace cli
