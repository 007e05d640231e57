/*
 * Translates text between MacRoman with CR line ends and the host convention, one chunk at a time.
 * Mac to host is a stateless function, so a chunk may end anywhere. Host to Mac keeps the UTF-8
 * decoder and whether the last character was a CR inside text_host_to_mac, so one object must see
 * the whole file in order and then call finish().
 */
#include "transfer/text_convert.h"

namespace {

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

unsigned char to_mac(char32_t u)
{
    int m = charset::unicode_to_macroman(u);
    return m < 0 ? static_cast<unsigned char>(charset::replacement) : static_cast<unsigned char>(m);
}

} // namespace

std::size_t text_mac_to_host(const unsigned char* in, std::size_t count, unsigned char* out, host_text convention)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = in[i];
        // Every CR becomes CR LF (ANSI) or LF (UTF-8); every other byte goes through Unicode.
        if (c == cr) {
            if (convention == host_text::ansi_crlf)
                out[n++] = cr;
            out[n++] = lf;
            continue;
        }
        char32_t u = charset::macroman_to_unicode(c);
        if (convention == host_text::ansi_crlf) {
            int a = charset::unicode_to_cp1252(u);
            out[n++] = a < 0 ? static_cast<unsigned char>(charset::replacement) : static_cast<unsigned char>(a);
        } else {
            n += charset::utf8_encode(u, reinterpret_cast<char*>(out + n));
        }
    }
    return n;
}

std::size_t text_host_to_mac::convert(const unsigned char* in, std::size_t count, unsigned char* out)
{
    std::size_t n = 0;
    char32_t points[2];
    for (std::size_t i = 0; i < count; ++i) {
        int produced;
        if (convention == host_text::ansi_crlf) {
            points[0] = charset::cp1252_to_unicode(in[i]);
            produced = 1;
        } else {
            // The decoder keeps a partial sequence between calls and may give zero, one or two
            // code points for a byte.
            produced = decoder.feed(in[i], points);
        }
        for (int k = 0; k < produced; ++k) {
            char32_t u = points[k];
            // after_cr carries over between calls, so a CR ending one chunk and the LF starting
            // the next give a single CR. Example: "a\r\nb" and "a\nb" both give a, CR, b.
            if (u == lf) {
                // The LF of a CR LF pair is already written as the CR.
                if (!after_cr)
                    out[n++] = cr;
                after_cr = false;
            } else {
                after_cr = u == cr;
                out[n++] = after_cr ? cr : to_mac(u);
            }
        }
    }
    return n;
}

std::size_t text_host_to_mac::finish(unsigned char* out)
{
    char32_t point[1];
    if (decoder.finish(point) == 0)
        return 0;
    out[0] = to_mac(point[0]);
    return 1;
}
