/*
 * Maps names between MacRoman Macintosh names and UTF-8 host names, and settles clashes with
 * numbered variants. host_name_from_mac substitutes bytes, converts to UTF-8 and then repairs
 * whole-name cases. mac_name_from_host decodes UTF-8, maps each code point to MacRoman and cuts to
 * the HFS limit. name_claims records the names given out in one folder, and claim() tries " 2", "
 * 3" and so on through numbered_name.
 */
#include "transfer/host_names.h"

#include <algorithm>

#include "classes/hfs.h"
#include "classes/macvol.h"
#include "transfer/charset.h"

namespace {

// Characters Windows refuses in a name (besides the controls 0x01-0x1F).
constexpr std::string_view windows_forbidden = "<>:\"/\\|?*";

// Device names Windows reserves whatever the extension ("NUL.txt" too).
bool windows_reserved(std::string_view name)
{
    // The stem runs to the first dot, with trailing blanks trimmed and letters upper-cased, so
    // "aux.txt" and "Con .log" both count.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // Only COM1 to COM9 and LPT1 to LPT9 count: "COM0" and "COM10" are not reserved.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

} // namespace

std::string host_name_from_mac(std::string_view mac, host_system system)
{
    std::string name;
    for (char c : mac) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0) {
            name += '_';
        } else if (system == host_system::posix) {
            name += c == '/' ? ':' : c;
        } else {
            bool forbidden = b < 0x20 || windows_forbidden.find(c) != std::string_view::npos;
            name += forbidden ? '_' : c;
        }
    }
    name = charset::macroman_to_utf8(name);
    if (system == host_system::windows) {
        // Windows drops trailing dots and blanks, so "a." would open "a".
        for (std::size_t i = name.size(); i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); --i)
            name[i - 1] = '_';
        // This is tested after the trailing-dot step: "aux.txt" becomes "_aux.txt", but "aux." has
        // already become "aux_", which is not reserved.
        if (windows_reserved(name))
            name.insert(0, "_");
    }
    if (name.empty())
        return "_";
    // Only a Linux-style name can still be "." or "..", because on Windows the trailing-dot step
    // has already turned them into underscores.
    if (name == "." || name == "..")
        return std::string(name.size(), '_');
    return name;
}

std::string_view name_extension(std::string_view name)
{
    // So "a.txt" gives ".txt" and "x.tar.gz" gives ".gz", while ".profile", "name." and
    // "photo.jpeg2" give none.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 5 || name.size() - dot < 2)
        return {};
    return name.substr(dot);
}

mac_name_result mac_name_from_host(std::string_view host, host_system system)
{
    mac_name_result result;
    charset::utf8_decoder decoder;
    char32_t points[2];
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            char32_t u = points[i];
            // The reverse of the ':' that stands for '/' on Linux; a ':' that
            // Windows would not allow can't come from there.
            if (u == ':' && system == host_system::posix) {
                result.name += '/';
                continue;
            }
            // Bad UTF-8, a ':' on Windows, control characters and code points that MacRoman lacks
            // all become '_'.
            int c = u == charset::invalid_code_point || u == ':' || u < 0x20 ? -1 : charset::unicode_to_macroman(u);
            if (c < 0) {
                result.name += '_';
                result.exact = false;
            } else {
                result.name += char(c);
            }
        }
    };
    for (char c : host)
        take(decoder.feed(static_cast<unsigned char>(c), points));
    take(decoder.finish(points));
    if (result.name.empty()) {
        result.name = "_";
        result.exact = false;
    }
    if (result.name.size() > hfs::max_name_length) {
        // Keep the extension: it tells the file's kind.
        std::string_view ext = name_extension(result.name);
        // The extension is at most five bytes and MacRoman uses one byte per character, so a
        // 40-character name ending in ".txt" keeps 27 characters plus ".txt".
        std::string stem = result.name.substr(0, hfs::max_name_length - ext.size());
        result.name = stem + std::string(ext);
        result.exact = false;
    }
    return result;
}

std::string numbered_name(std::string_view name, unsigned n, std::size_t max_length)
{
    std::string_view ext = name_extension(name);
    std::string stem(name.substr(0, name.size() - ext.size()));
    std::string suffix = " " + std::to_string(n);
    if (max_length > 0 && stem.size() + suffix.size() + ext.size() > max_length) {
        // For example, "Quarterly.txt" with n 12 and limit 10 gives 9 + 3 + 4 > 10, so keep is 3
        // and the result is "Qua 12.txt". When the suffix and extension alone reach the limit,
        // keep is 0 and the whole stem is dropped.
        std::size_t keep = max_length > suffix.size() + ext.size() ? max_length - suffix.size() - ext.size() : 0;
        stem.resize(std::min(stem.size(), keep));
        // Don't leave half a UTF-8 sequence behind.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0xC0)
            stem.pop_back();
    }
    return stem + suffix + std::string(ext);
}

std::string name_claims::key(std::string_view name) const
{
    std::string k(name);
    if (fold_ == folding::ascii_case) {
        for (char& c : k)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
    }
    return k;
}

bool name_claims::taken(std::string_view name) const
{
    if (fold_ == folding::ascii_case)
        return keys_.count(key(name)) != 0;
    // The catalog's own order: names that compare equal are one name.
    auto same = [&](const std::string& k) {
        return compare_catalog_names(reinterpret_cast<const unsigned char*>(k.data()), unsigned(k.size()),
                                     reinterpret_cast<const unsigned char*>(name.data()), unsigned(name.size())) == 0;
    };
    return std::any_of(keys_.begin(), keys_.end(), same);
}

void name_claims::add(std::string_view name) { keys_.insert(key(name)); }

std::string name_claims::claim(std::string_view wanted)
{
    std::string name(wanted);
    // Each variant is built from `wanted`, not from the last try: with "a.txt" and "a 2.txt"
    // taken, the result is "a 3.txt".
    for (unsigned n = 2; taken(name); ++n)
        name = numbered_name(wanted, n, max_length_);
    add(name);
    return name;
}
