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
