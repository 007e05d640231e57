// The MacBinary II header, the small byte helpers of the transfer module and
// its raw DOS file calls (int 21h on the PC).
#pragma once

#include <cstddef>
#include <cstdint>

// MacBinary II header: 128 bytes, the same in memory as in the file. Numbers
// are big-endian in both places; they are converted (get_be32 / put_be32)
// only where their value is needed.
struct mac_binary_hdr {
    unsigned char old_version;             // 0: must be 0
    unsigned char name_length;             // 1
    unsigned char file_name[63];           // 2
    unsigned char file_type[4];            // 65
    unsigned char file_creator[4];         // 69
    unsigned char finder_flags_high;       // 73
    unsigned char zero_fill_74;            // 74
    unsigned char vertical_position[2];    // 75
    unsigned char horizontal_position[2];  // 77
    unsigned char window_id[2];            // 79
    unsigned char protected_flag;          // 81
    unsigned char zero_fill_82;            // 82: must be 0
    unsigned char data_length[4];          // 83
    unsigned char resource_length[4];      // 87
    unsigned char creation_date[4];        // 91
    unsigned char modification_date[4];    // 95
    unsigned char comment_length[2];       // 99
    unsigned char finder_flags_low;        // 101
    unsigned char reserved_102[14];        // 102
    unsigned char unpacked_length[4];      // 116
    unsigned char secondary_header_length[2]; // 120
    unsigned char version;                 // 122: version of the writer
    unsigned char minimum_version;         // 123: version needed to read
    unsigned char header_crc[2];           // 124: CRC-16 of bytes 0 to 123
    unsigned char reserved_126[2];         // 126
};
static_assert(sizeof(mac_binary_hdr) == 128);
static_assert(offsetof(mac_binary_hdr, file_type) == 65);
static_assert(offsetof(mac_binary_hdr, zero_fill_82) == 82);
static_assert(offsetof(mac_binary_hdr, data_length) == 83);
static_assert(offsetof(mac_binary_hdr, finder_flags_low) == 101);
static_assert(offsetof(mac_binary_hdr, unpacked_length) == 116);
static_assert(offsetof(mac_binary_hdr, version) == 122);
static_assert(offsetof(mac_binary_hdr, header_crc) == 124);

namespace macbinary {
constexpr unsigned header_size = 128;
constexpr unsigned max_name_length = 63;
constexpr unsigned char version_ii = 129;
constexpr unsigned crc_span = 124;  // the CRC covers bytes 0 to 123
} // namespace macbinary

// The one header, shared by both transfer directions. It lives in
// conventional memory, so DOS reads and writes it in place.
extern mac_binary_hdr& mac_binary;

// Moves the header field by field (25 file calls): a header_results value.
namespace header_results {
constexpr int moved = 2;       // the whole header (the last call's two bytes)
constexpr int end_of_file = 0; // a call moved less than its field
constexpr int failed = -1;
} // namespace header_results
int read_macbinary_header(int handle, mac_binary_hdr* hdr);
int write_macbinary_header(int handle, mac_binary_hdr* hdr);

// The CRC-16 of BinHex and MacBinary II (CCITT polynomial 0x1021, XMODEM form,
// starting at 0) over `count` bytes.
uint16_t ccitt_crc16(const unsigned char* bytes, std::size_t count);

// Fills `hdr` as the sending side does for the file whose catalog file
// record is `rec` and whose name is `name` (zero-terminated): name, type,
// creator, Finder flags, icon position and folder, the locked bit as the
// protected flag, fork lengths, dates, version and minimum version 129, and
// the header CRC; everything else zero.
void fill_macbinary_header(mac_binary_hdr* hdr, const unsigned char* name, const unsigned char* rec);

// Sets minimum version 129 and the CRC of bytes 0 to 123, as MacBinary II
// readers that check the CRC require.
void seal_macbinary_header(mac_binary_hdr* hdr);

// The receiving side's test: old_version and zero_fill_82 are 0. The
// version bytes and the CRC are not checked.
bool is_macbinary_header(const mac_binary_hdr* hdr);

// Makes a name from outside (a MacBinary II or BinHex header) safe to use
// as one HFS name: at most `length` bytes are taken (bounded at 63), a
// ':' becomes '-' (it would separate path components) and control
// characters become '_'. Writes a zero-terminated name of at most 63
// characters to `out` (64 bytes) and returns its length.
unsigned sanitize_mac_name(const unsigned char* name, unsigned length, unsigned char* out);

// ':' followed by `name`: the path of `name` in the current Macintosh
// folder. One static 40-byte buffer, overwritten by every call; the name is
// cut at 38 characters (HFS names have at most 31).
unsigned char* mac_filename(unsigned char* name);

void zero(unsigned char* buf, int count);
void bmove(unsigned char* dst, unsigned char* src, int count);

// Raw DOS file calls (int 21h). Buffers and paths must lie in conventional
// memory (copy_buf, mac_binary, dos_path_buffer); a buffer outside it is
// refused with dos_call_failed before DOS is called.
constexpr int dos_call_failed = -1;
// AH=3Fh: bytes read, 0 at the end of the file, -1 on failure.
int read_dos_file(int handle, unsigned char* buf, unsigned count);
// AH=40h: bytes written, -1 on failure.
int write_dos_file(int handle, unsigned char* buf, unsigned count);
// AH=42h: moves the file pointer (origin 0 start, 1 current, 2 end); the new
// position, or -1 on failure.
long seek_dos_file(int handle, long offset, int origin);
// AH=3Dh (mode 0 read, 1 write, 2 both) and AH=3Ch (create or truncate,
// normal attributes): a handle, or -1 on failure.
int open_dos_file(const char* path, int mode);
int create_dos_file(const char* path);
// AH=5Bh: creates the file as 3Ch does, but fails (-1) when a file of that
// name exists already.
int create_new_dos_file(const char* path);
// AH=3Eh: 0, or -1 on failure.
int close_dos_file(int handle);
// AH=41h: 0, or -1 on failure (not found, a directory, a device).
int delete_dos_file(const char* path);
// AH=56h: 0, or -1 on failure (DOS never renames onto an existing name).
int rename_dos_file(const char* old_path, const char* new_path);
// AH=5Ah: creates a file of a new, unused name in `directory` (a path that
// ends in a backslash) and returns its handle, with the file's whole path
// in `path_out` (dos_path_size bytes); -1 on failure.
int create_temporary_dos_file(const char* directory, char* path_out);
// AH=44h AL=00h: true when the handle is a device rather than a file (a
// host device or pipe opened by its path counts as a device).
bool is_dos_device(int handle);

namespace dos_access {
constexpr int read_only = 0;
constexpr int write_only = 1;
constexpr int read_write = 2;
} // namespace dos_access

namespace dos_seek {
constexpr int from_start = 0;
constexpr int from_current = 1;
constexpr int from_end = 2;
} // namespace dos_seek

// The longest path the DOS calls above take, with its terminating zero: the
// longest the stand-in DOS takes (a Windows path of MAX_PATH characters in
// UTF-8 fits).
constexpr std::size_t dos_path_size = 1024;
