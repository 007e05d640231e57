// MacPaint <-> monochrome PCX.
//
// MacPaint (Macintosh "PNTG" files): a 512-byte header (a version long, then
// 38 fill patterns of 8 bytes when the version is 2, then padding), then a
// 576 x 720 one-bit image as 720 rows of 72 bytes, each packed with
// PackBits. A set bit is black.
//
// PCX (ZSoft): a 128-byte header, then the rows, each `bytes_per_line`
// bytes per plane, run-length coded (a byte with its two top bits set
// holds a repeat count in its low six bits for the byte that follows). In a
// monochrome PCX (1 bit per pixel, 1 plane) palette entry 0 is black and 1
// white, so a set bit is white.
//
// In between both sides use the same bitmap: 720 rows of 72 bytes, a set bit
// black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace paint {

constexpr unsigned width_pixels = 576;
constexpr unsigned height_rows = 720;
constexpr unsigned row_bytes = width_pixels / 8;
constexpr unsigned bitmap_bytes = row_bytes * height_rows;
constexpr unsigned macpaint_header_size = 512;

// PCX header fields (little-endian words).
namespace pcx {
constexpr unsigned header_size = 128;
constexpr unsigned Manufacturer = 0;   // 10
constexpr unsigned Version = 1;
constexpr unsigned Encoding = 2;       // 1 run-length, 0 none
constexpr unsigned BitsPerPixel = 3;
constexpr unsigned Xmin = 4;
constexpr unsigned Ymin = 6;
constexpr unsigned Xmax = 8;
constexpr unsigned Ymax = 10;
constexpr unsigned HDpi = 12;
constexpr unsigned VDpi = 14;
constexpr unsigned Colormap = 16;      // 16 RGB entries
constexpr unsigned Reserved = 64;
constexpr unsigned NPlanes = 65;
constexpr unsigned BytesPerLine = 66;
constexpr unsigned PaletteInfo = 68;
constexpr unsigned HscreenSize = 70;
constexpr unsigned VscreenSize = 72;
constexpr uint8_t zsoft = 10;
} // namespace pcx

// The test the preparation makes on a PCX header: manufacturer 10, one bit
// per pixel, one plane.
bool is_monochrome_pcx(const unsigned char* header);

// PackBits decoder fed one byte at a time; runs may cross row boundaries.
class macpaint_decoder {
public:
    macpaint_decoder();
    // Feeds bytes of the data fork (header included); returns true once the
    // whole image is decoded (later bytes are ignored).
    bool feed(const unsigned char* bytes, std::size_t count);
    bool complete() const { return produced == bitmap_bytes; }
    const std::vector<uint8_t>& bitmap() const { return image; }

private:
    void put(unsigned char b);
    std::vector<uint8_t> image;
    std::size_t header_left = macpaint_header_size;
    std::size_t produced = 0;
    int literal_left = 0;  // bytes of a literal run still to copy
    int repeat_count = 0;  // >0: the next byte is repeated this often
};

// Decodes the rows of a monochrome PCX after its header.
class pcx_decoder {
public:
    // false when the header can't describe a monochrome image we can read
    // (not monochrome, an empty or inverted frame, no bytes per line).
    bool start(const unsigned char* header);
    // Feeds image bytes; returns true once every row we need is decoded.
    bool feed(const unsigned char* bytes, std::size_t count);
    bool complete() const { return rows_done >= rows_needed; }
    // The image cropped or padded with white to 576 x 720, a set bit black.
    const std::vector<uint8_t>& bitmap() const { return image; }

private:
    void put(unsigned char b);
    std::vector<uint8_t> image;
    bool run_length = true;
    bool set_bit_is_white = true;
    unsigned width = 0;
    unsigned bytes_per_line = 0;
    unsigned rows_needed = 0;
    unsigned rows_done = 0;
    unsigned column = 0;   // byte within the current row
    int repeat = -1;       // >=0: the next byte is repeated this often
};

// The whole MacPaint file (version 0 header, default patterns) for a bitmap.
std::vector<uint8_t> encode_macpaint(const std::vector<uint8_t>& bitmap);
// The whole monochrome PCX file for a bitmap: 576 x 720, 72 bytes per line,
// 72 dpi, palette 0 black and 1 white.
std::vector<uint8_t> encode_pcx(const std::vector<uint8_t>& bitmap);

// PackBits of one row (Apple's algorithm: runs of three or more repeated,
// the rest as literals of at most 128 bytes).
void pack_bits(const uint8_t* row, std::size_t count, std::vector<uint8_t>& out);

} // namespace paint
