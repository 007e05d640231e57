/*
 * Converts name bytes between code page 437 and UTF-8, and opens host files by their full path.
 * dos_name_to_host keeps any valid UTF-8 name unchanged and otherwise maps each byte at 80h or
 * above through cp437_high. host_name_to_dos goes the other way: it decodes the UTF-8, then looks
 * up each code point in that same table. decode_utf8 is the shared validity check for both
 * directions and for Windows paths. On Windows, paths are built from UTF-8 as std::u8string and
 * files are opened with _wfopen.
 */
#include "platform/dos_names.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace pc {
namespace {

// Code page 437, bytes 80h to FFh (the IBM PC character set).
constexpr std::array<char32_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Only table values reach here, and all are below 10000h, so one to three bytes suffice; e.g. 0xE9
// gives C3 A9 (0xC0|3, 0x80|0x29).
void append_utf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xC0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(char(0x80 | (u & 0x3F)));
    }
}

// Decodes `s` as UTF-8 into code points; false on any malformed sequence.
bool decode_utf8(const std::string& s, std::u32string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t u, minimum;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, u = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, u = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, u = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte is at i + extra, so it must be below size; e.g. a two-byte
        // lead in the final position gives i + 1 == size and fails.
        if (i + std::size_t(extra) >= s.size())
            return false; // cut short
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            u = (u << 6) | (c & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum), values past the
        // Unicode range, and UTF-16 surrogates.
        if (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        out.push_back(u);
        i += std::size_t(extra) + 1;
    }
    return true;
}

} // namespace

std::string dos_name_to_host(const std::string& name)
{
    std::u32string ignored;
    // Valid UTF-8 wins: a code page 437 name whose high bytes happen to form valid UTF-8 is passed
    // through, not converted.
    if (decode_utf8(name, ignored))
        return name;
    std::string out;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            append_utf8(out, cp437_high[b - 0x80]);
    }
    return out;
}

std::filesystem::path host_path_from_utf8(const std::string& utf8)
{
#if defined(_WIN32)
    std::u32string ignored;
    // Checking first makes ill-formed input give an empty path rather than a path built from stray
    // bytes.
    if (!decode_utf8(utf8, ignored))
        return {};
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string utf8_from_host_path(const std::filesystem::path& path)
{
    // u8string yields the path as UTF-8 on every host; its bytes are copied into a plain string.
    std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::FILE* open_host_file(const std::filesystem::path& path, const char* mode)
{
#if defined(_WIN32)
    // Widens byte by byte, which holds for ASCII mode strings such as "rb".
    std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool host_name_to_dos(const std::string& host, std::string& dos)
{
    std::u32string points;
    if (!decode_utf8(host, points))
        return false;
    dos.clear();
    for (char32_t u : points) {
        if (u < 0x20 || u == 0x7F)
            return false; // control characters can't be typed or shown
        if (u < 0x80) {
            dos.push_back(char(u));
            continue;
        }
        std::size_t i = 0;
        // Linear search of the 128 entries; the index found becomes byte 80h + i, so index 0 gives
        // 80h.
        while (i < cp437_high.size() && cp437_high[i] != u)
            ++i;
        if (i == cp437_high.size())
            return false;
        dos.push_back(char(0x80 + i));
    }
    return true;
}

} // namespace pc
