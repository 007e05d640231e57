// The BinHex 4.0 codec: 6-bit characters, run-length coding with the 0x90
// marker, and the CRC-16 of each section. It works on a DOS file handle one
// byte or character per file call. Its state is the codec object's
// (hqx::codec); one BinHex file is handled at a time, by the module's codec
// `hqx_codec`, whose operations the functions and globals at the end of
// this header name as callers know them.
//
// Stream (after run-length decoding): name length, name, version 0, type (4),
// creator (4), Finder flags (2), data fork length (4), resource fork length
// (4), CRC (2); the data fork and its CRC; the resource fork and its CRC.
// Numbers are big-endian.
#pragma once

#include <cstdint>

namespace hqx {
constexpr unsigned max_name_length = 63;
constexpr unsigned char run_marker = 0x90;
constexpr unsigned line_length = 64;
extern const char banner[];        // written at the start of a file
// What the reader looks for at the start of a line: the part of the banner
// that BinHex 4.0 and the other hexifiers write alike (macutils writes
// "(This file must be converted; you knew that already.)").
extern const char marker[];
constexpr unsigned marker_length = 28;
extern const char error_name[];    // ":Error:"
} // namespace hqx

// The alphabet: value 0 to 63 -> character.
extern const unsigned char hqx_character[64];
// Character -> value 0 to 63; 0xFE for characters that are skipped (NUL,
// tab, line feed, carriage return), 0xFD for ':', 0xFF for the rest.
extern const unsigned char hqx_value[256];
// The four characters of the group being decoded; also the one-character
// buffer of the codec's DOS calls, so it lives in conventional memory.
extern unsigned char (&chbuf)[4];

namespace hqx {

// What the codec's operations return.
namespace results {
constexpr int done = -1;       // write_header, put_byte, put_encoded_byte, write_crc, close_file
constexpr int crc_matches = -1; // check_crc
constexpr int crc_differs = 0;
} // namespace results

class codec {
public:
    // Decoder and encoder state.
    unsigned char data[4] = {}; // the 3-byte group being collected (encoder) or handed out (decoder)
    unsigned char last_byte = 0; // the byte that a run repeats
    // Encoder: times last_byte has occurred in the open run; decoder:
    // repeats still owed.
    unsigned char run_count = 0;
    // Encoder: bytes collected in data (0 to 2); decoder: bytes of the
    // current group not yet handed out (0 to 3).
    int buf_size = 0;
    int column = 0;   // characters written on the current output line
    uint16_t crc = 0; // running CRC of the current section

    // Starts a file's decoding or encoding: group, run and CRC empty, and
    // end_of_file cleared.
    void init();
    void update_crc(unsigned char byte);

    // Finds the marker line and reads the header section. `name` holds 64
    // bytes, `type` and `creator` 5 each (four bytes and a zero). On failure
    // `name` is ":Error:". Values through the pointers are in host byte order.
    void read_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short* flags,
                     unsigned long* data_length, unsigned long* resource_length);
    int get_decoded_byte(int handle);
    int get_byte(int handle);
    // results::crc_matches or crc_differs.
    int check_crc(int handle);

    int write_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short flags,
                     unsigned long data_length, unsigned long resource_length);
    int put_byte(int handle, unsigned char byte);
    int put_encoded_byte(int handle, unsigned char byte);
    int write_crc(int handle);
    int close_file(int handle);

    // True once the decoder has handed out a byte that is not in the file:
    // the encoded text ended (at the closing ':', the end of the file or a
    // failed read) before it. Characters past the end are taken as '!'
    // (value 0), so decoding goes on; the caller tests this to stop.
    bool end_of_file() const { return ended_early; }
    // True once a write of the encoder failed or stored less than asked,
    // since write_header.
    bool write_failed() const { return failed_write; }

private:
    int read_char(int handle);
    void write_char(int handle, unsigned char c);
    void write_text(int handle, const char* text);
    void emit(int handle, unsigned value);
    void pass_literal(int handle, unsigned char byte);
    void flush_run(int handle);
    bool skip_to_colon(int handle);
    bool find_marker(int handle);
    uint32_t read_be(int handle, int count);

    bool ended_early = false;
    bool failed_write = false;
    bool text_ended = false;      // the closing ':' or the end of the file has been reached
    unsigned group_bytes = 0;     // bytes of the current group that came from the file
};

} // namespace hqx

// The module's codec.
extern hqx::codec hqx_codec;

// Its state and operations under the names the callers of this module use
// (the front ends, the fork transfer, the copy).
extern unsigned char (&hqx_data)[4];
extern unsigned char& last_hqx_byte;
extern unsigned char& hqx_run_count;
extern int& hqx_buf_size;
extern int& hqx_column;
extern uint16_t& hqx_crc;

void init_hqx();
void update_hqx_crc(unsigned char byte);
void read_hqx_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short* flags,
                     unsigned long* data_length, unsigned long* resource_length);
int get_hqx_decoded_byte(int handle);
int get_hqx_byte(int handle);
// -1 when the section's CRC matches, 0 otherwise.
int check_hqx_crc(int handle);
int write_hqx_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short flags,
                     unsigned long data_length, unsigned long resource_length);
int put_hqx_byte(int handle, unsigned char byte);
int put_hqx_encoded_byte(int handle, unsigned char byte);
int write_hqx_crc(int handle);
int close_hqx_file(int handle);
