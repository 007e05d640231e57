// The fork transfer: moves the forks of an open Macintosh file to a DOS file
// and back under the selected translation (`translation`), through the
// 16,384-byte transfer buffer `copy_buf`.
//
// Translations: 0 MacBinary II (header, data fork, resource fork, each fork
// padded with zeros to a multiple of 128 bytes); 1 BinHex 4.0 (both forks
// with their CRCs); 2 Text (the data fork with line ends and characters
// converted); 3 MacPaint <-> monochrome PCX; 4 Postscript, 6 MOD, 7 MS Excel,
// 8 TIFF and 9 Data (the data fork as it is); 5 EPS (the data fork as it
// is; from the PC a DOS EPS file with a binary header brings in only its
// PostScript section).
#pragma once

#include <functional>

#include "classes/macfile.h"

constexpr unsigned copy_buf_size = 16384;

// The transfer buffer. It belongs to the front end, which takes it at
// start-up with volume.get_buffer(copy_buf_size) (conventional memory: DOS
// and the device services move data in and out of it in place) and frees
// it at the end.
extern unsigned char* copy_buf;

// A front end that moves large files may take a larger copy_buf, up to
// large_copy_buf_size, and says so in copy_buf_length (copy_buf_size
// otherwise). 127 sectors: the most one BIOS disk request moves, and below
// the 64 KiB a DOS read or write can count.
constexpr unsigned large_copy_buf_size = 127 * 512;
extern unsigned copy_buf_length;

// The piece in which forks move through copy_buf: copy_buf_size with the
// standard buffer; with a larger one, as many whole allocation blocks of
// the mounted volume as it holds, so that each piece reaches the volume as
// one run of whole blocks and no block goes through the fork's one-block
// buffer between pieces.
unsigned fork_piece_size();

// The header of a PCX file being brought in: read by the preparation,
// used by the conversion. In conventional memory.
constexpr unsigned pcx_header_size = 128;
extern unsigned char (&pcx_hdr)[pcx_header_size];

namespace transfer_results {
constexpr int done = 0;
constexpr int mac_read_error = -1;   // a fork read returned fewer bytes than asked
constexpr int pc_write_error = -2;   // a write to the DOS file failed or stored less
constexpr int pc_read_error = -12;   // a DOS read failed or came up short; damaged input
constexpr int mac_write_error = -13; // a fork write wrote fewer bytes than asked
// A fork write found the volume full: a -13 that a run of copies stops at.
constexpr int mac_volume_full = -14;
} // namespace transfer_results

// Copies the open Macintosh file `file` (opened for reading) into the DOS
// file `handle` (open for writing, empty). `mac_binary` must hold the file's
// header as the sending side fills it (fill_macbinary_header): its lengths
// steer the copy, and its name, type and creator go into MacBinary II and
// BinHex files. Returns 0, -1 or -2.
int translate_to_pc(mac_file_info* file, int handle);

// Copies the DOS file `handle` (open for reading, positioned after whatever
// header the preparation read) into `file` (opened with flags 0xC2). For
// MacBinary II and BinHex the lengths come from `mac_binary`, which the
// preparation filled. Returns 0, -12 or -13. The caller closes both files
// whatever the result; what was written stays written.
int translate_to_mac(int handle, mac_file_info* file);

// One fork alone, `length` bytes, through copy_buf, for formats that place
// the forks themselves (AppleSingle, AppleDouble). To the DOS file at its
// position, unpadded: 0, -1 or -2. From the DOS file at its position into
// the fork: 0, -12, -13 or -14.
int copy_fork_to_pc(mac_file_info* file, int handle, bool resource, unsigned long length);
int copy_pc_to_fork(int handle, mac_file_info* file, bool resource, unsigned long length);

// Called after each chunk with the bytes moved so far and the total (0 when
// the total is not known in advance), when set. Front ends use it to show
// progress; the engine itself never shows anything.
extern std::function<void(unsigned long long done, unsigned long long total)> transfer_progress;

// The zero bytes that follow a fork of `length` bytes in a MacBinary file.
constexpr unsigned macbinary_pad(unsigned long length) { return unsigned((128 - length % 128) % 128); }

// DOS EPS files with a binary preview start with C5 D0 D3 C6, then the
// offset and length of the PostScript section (little-endian longs), then
// those of a Windows metafile and a TIFF preview, then a checksum word.
namespace dos_eps {
constexpr unsigned header_size = 30;
constexpr unsigned char magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr unsigned ps_offset = 4;
constexpr unsigned ps_length = 8;
} // namespace dos_eps
