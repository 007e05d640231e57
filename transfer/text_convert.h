// Text translation between Macintosh text (MacRoman, lines ending in CR) and
// the host's text: UTF-8 with LF on Linux, the ANSI code page (Windows-1252)
// with CR LF on Windows. A character with no equivalent becomes '?'.
//
// Both directions work chunk by chunk, so a file of any length passes
// through the fixed transfer buffer; a UTF-8 sequence or a CR LF pair may
// straddle two chunks.
#pragma once

#include <cstddef>

#include "transfer/charset.h"

enum class host_text { utf8_lf, ansi_crlf };

#ifdef _WIN32
constexpr host_text host_text_convention = host_text::ansi_crlf;
#else
constexpr host_text host_text_convention = host_text::utf8_lf;
#endif

// The most bytes one Mac byte becomes on the host (a MacRoman character is
// at most three bytes of UTF-8; CR is at most two).
constexpr std::size_t max_host_bytes_per_mac_byte = 3;

// Mac -> host: writes at most `count` * max_host_bytes_per_mac_byte bytes.
std::size_t text_mac_to_host(const unsigned char* in, std::size_t count, unsigned char* out,
                             host_text convention = host_text_convention);

// Host -> Mac: CR LF, lone LF and lone CR all become CR.
class text_host_to_mac {
public:
    explicit text_host_to_mac(host_text convention = host_text_convention) : convention(convention) {}
    // Writes at most `count` + 1 bytes.
    std::size_t convert(const unsigned char* in, std::size_t count, unsigned char* out);
    // At the end of the input: at most 1 byte (a UTF-8 sequence left open).
    std::size_t finish(unsigned char* out);

private:
    host_text convention;
    charset::utf8_decoder decoder;
    bool after_cr = false;
};
