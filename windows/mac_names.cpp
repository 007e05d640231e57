// Macintosh names (MacRoman) in the program's ANSI code page and back.
#include <string>

#include "transfer/charset.h"
#include "windows/usercode.h"

namespace {

constexpr char no_equivalent = '_';

} // namespace

std::string mac_name_for_display(const char* mac_name)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(mac_name); *p; ++p) {
        char32_t u = charset::macroman_to_unicode(*p);
        // Control characters would show as boxes or cut the line.
        if (u < 0x20 || u == 0x7F || u > 0xFFFF) {
            out += no_equivalent;
            continue;
        }
        wchar_t wide = wchar_t(u);
        char bytes[4];
        BOOL defaulted = FALSE;
        int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &defaulted);
        if (n <= 0 || defaulted)
            out += no_equivalent;
        else
            out.append(bytes, std::size_t(n));
    }
    return out;
}

std::string display_name_for_mac(const char* typed)
{
    std::string text(typed);
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
    std::string out;
    for (int i = 0; i < n; ++i) {
        int mac = charset::unicode_to_macroman(char32_t(wide[std::size_t(i)]));
        out += mac < 0 ? no_equivalent : char(mac);
    }
    return out;
}

namespace {

// The code point at `i` of a UTF-16 string, a surrogate pair taken whole;
// `i` moves past it. An unpaired surrogate is returned as it is.
char32_t next_code_point(const std::wstring& text, std::size_t& i)
{
    char32_t u = char32_t(text[i++]);
    if (u >= 0xD800 && u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
    return u;
}

} // namespace

std::string windows_name_for_mac(const std::wstring& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        int mac = charset::unicode_to_macroman(next_code_point(name, i));
        out += mac <= 0 ? no_equivalent : char(mac);
    }
    return out;
}

std::wstring mac_name_to_wide(const char* mac_name)
{
    std::wstring out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(mac_name); *p; ++p) {
        char32_t u = charset::macroman_to_unicode(*p);
        // MacRoman lies in the Basic Multilingual Plane: one unit each.
        out += wchar_t(u <= 0xFFFF ? u : 0xFFFD);
    }
    return out;
}

bool wide_name_to_mac(const std::wstring& typed, std::string& mac_name)
{
    mac_name.clear();
    for (std::size_t i = 0; i < typed.size();) {
        char32_t u = next_code_point(typed, i);
        int mac = charset::unicode_to_macroman(u);
        if (mac < 0x20 || mac == 0x7F)
            return false; // no equivalent (-1), or a control character
        mac_name += char(mac);
    }
    return true;
}
