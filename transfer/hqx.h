// The BinHex 4.0 codec: 6-bit characters, run-length coding with the 0x90
// marker, and the CRC-16 of each section. It works on a DOS file handle one
// byte or character per file call and keeps its state in the globals below,
// so one BinHex file is handled at a time.
//
// Stream (after run-length decoding): name length, name, version 0, type (4),
// creator (4), Finder flags (2), data fork length (4), resource fork length
// (4), CRC (2); the data fork and its CRC; the resource fork and its CRC.
// Numbers are big-endian.
#pragma once

#include <cstdint>

// The alphabet: value 0 to 63 -> character.
extern const unsigned char hqx_character[64];
// Character -> value 0 to 63; 0xFE for characters that are skipped (NUL,
// tab, line feed, carriage return), 0xFD for ':', 0xFF for the rest.
extern const unsigned char hqx_value[256];
extern unsigned char hqx_data[4];
// The four characters of the group being decoded; also the one-character
// buffer of the codec's DOS calls, so it lives in conventional memory.
extern unsigned char (&chbuf)[4];
extern unsigned char last_hqx_byte;
extern unsigned char hqx_run_count;
extern int hqx_buf_size;
extern int hqx_column;
extern uint16_t hqx_crc;

// Set when the decoder handed out a byte that is not in the file: the
// encoded text ended (at the closing ':', the end of the file or a failed
// read) before it. Characters past the end are taken as '!' (value 0), so
// decoding goes on; the caller tests this flag to stop. Cleared by init_hqx.
extern bool hqx_end_of_file;
// Set when a write of the encoder failed or stored less than asked. Cleared
// by write_hqx_header.
extern bool hqx_write_failed;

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

void init_hqx();
void update_hqx_crc(unsigned char byte);

// Finds the marker line and reads the header section. `name` holds 64 bytes,
// `type` and `creator` 5 each (four bytes and a zero). On failure `name` is
// ":Error:". Values through the pointers are in host byte order.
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
