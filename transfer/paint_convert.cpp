/*
 * Converts between MacPaint files, monochrome PCX files and the shared 576 x 720 bitmap in which a
 * set bit is black. Both decoders take the file in chunks of any size and keep their place between
 * calls (header bytes left, a pending run, the current row and column), so a caller feeds bytes
 * until complete() and then takes bitmap(). For pcx_decoder, start() must come first: it checks
 * the 128-byte header, sizes the image and resets the state. Both encoders build a whole file in
 * memory from a bitmap of bitmap_bytes bytes, packing each row on its own.
 */
#include "transfer/paint_convert.h"

#include <algorithm>

namespace paint {
namespace {

// Little-endian word at `offset`, the order of every PCX header number.
unsigned get_le16(const unsigned char* p, unsigned offset) { return p[offset] | (p[offset + 1] << 8); }

void put_le16(std::vector<uint8_t>& v, unsigned offset, unsigned value)
{
    v[offset] = uint8_t(value);
    v[offset + 1] = uint8_t(value >> 8);
}

// Sum of a palette entry's red, green and blue, from 0 (black) to 765 (white); it is only ever
// compared between two entries.
unsigned brightness(const unsigned char* rgb) { return unsigned(rgb[0]) + rgb[1] + rgb[2]; }

// A PCX byte with both top bits set is a count byte, and its low six bits give 0 to 63 repeats.
constexpr unsigned char pcx_run_flag = 0xC0;
constexpr unsigned char pcx_count_mask = 0x3F;

} // namespace

bool is_monochrome_pcx(const unsigned char* header)
{
    return header[pcx::Manufacturer] == pcx::zsoft && header[pcx::BitsPerPixel] == 1 && header[pcx::NPlanes] == 1;
}

// ---- MacPaint ----

macpaint_decoder::macpaint_decoder() : image(bitmap_bytes, 0) {}

// Bytes beyond the 51840 of the image are dropped, so a run that overshoots the last row can't
// write past the buffer.
void macpaint_decoder::put(unsigned char b)
{
    if (produced < bitmap_bytes)
        image[produced++] = b;
}

bool macpaint_decoder::feed(const unsigned char* bytes, std::size_t count)
{
    std::size_t i = 0;
    // The 512-byte header is skipped first, across as many calls as it takes; a chunk wholly
    // inside it leaves i at count and decodes nothing.
    std::size_t skip = std::min(header_left, count);
    header_left -= skip;
    i += skip;
    for (; i < count && !complete(); ++i) {
        unsigned char b = bytes[i];
        // Three states: inside a literal, the byte after a repeat header, or a new header byte.
        // Example: 0x02 copies the next three bytes, 0xFE repeats the next byte 257 - 254 = 3
        // times, and 0x81 gives 128.
        if (literal_left > 0) {
            put(b);
            --literal_left;
        } else if (repeat_count > 0) {
            for (int k = 0; k < repeat_count; ++k)
                put(b);
            repeat_count = 0;
        } else if (b < 0x80) {
            literal_left = b + 1;
        } else if (b > 0x80) {
            repeat_count = 257 - b;
        }
        // 0x80 is a no-op in PackBits.
    }
    return complete();
}

std::vector<uint8_t> encode_macpaint(const std::vector<uint8_t>& bitmap)
{
    // Each row is packed on its own, so no run crosses a row boundary; the bitmap must hold
    // bitmap_bytes bytes.
    std::vector<uint8_t> out(macpaint_header_size, 0); // version 0: the default patterns
    for (unsigned row = 0; row < height_rows; ++row)
        pack_bits(bitmap.data() + row * row_bytes, row_bytes, out);
    return out;
}

void pack_bits(const uint8_t* row, std::size_t count, std::vector<uint8_t>& out)
{
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        // Counts equal bytes from i, at most 128, the longest run one header byte can state.
        while (i + run < count && run < 128 && row[i + run] == row[i])
            ++run;
        // Example: five equal bytes become 0xFC (257 - 5 = 252) and the byte. A pair of equal
        // bytes stays in a literal.
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal: up to the next run of three or 128 bytes.
        std::size_t start = i;
        // The first byte never starts a run of three here, since the run test above would have
        // taken it, so a literal holds at least one byte. Example: five differing bytes give
        // header 4 and then the five bytes.
        while (i < count && i - start < 128) {
            if (i + 2 < count && row[i] == row[i + 1] && row[i] == row[i + 2])
                break;
            ++i;
        }
        out.push_back(uint8_t(i - start - 1));
        out.insert(out.end(), row + start, row + i);
    }
}

// ---- PCX ----

bool pcx_decoder::start(const unsigned char* header)
{
    // Rejects anything but one bit per pixel in one plane, then any frame whose max edge lies
    // before its min edge, or with no bytes per line.
    if (!is_monochrome_pcx(header))
        return false;
    unsigned xmin = get_le16(header, pcx::Xmin), xmax = get_le16(header, pcx::Xmax);
    unsigned ymin = get_le16(header, pcx::Ymin), ymax = get_le16(header, pcx::Ymax);
    bytes_per_line = get_le16(header, pcx::BytesPerLine);
    if (xmax < xmin || ymax < ymin || bytes_per_line == 0)
        return false;
    // Example: a 640 x 480 frame with 80 bytes per line gives width 640 and 480 rows needed; put()
    // crops it to 72 bytes per row.
    width = std::min(xmax - xmin + 1, bytes_per_line * 8);
    rows_needed = std::min(ymax - ymin + 1, height_rows);
    run_length = header[pcx::Encoding] != 0;
    // Monochrome PCX writers put black at entry 0 and white at 1, or leave
    // the palette empty meaning the same; a palette that says otherwise is
    // followed.
    const unsigned char* entry0 = header + pcx::Colormap;
    const unsigned char* entry1 = entry0 + 3;
    // An empty palette (both entries 0) counts as the usual black-then-white; only an entry 0
    // brighter than entry 1 makes a set bit black.
    set_bit_is_white = !(brightness(entry0) > brightness(entry1));
    // Start white: a set bit is black here, so white is all clear.
    image.assign(bitmap_bytes, 0);
    rows_done = column = 0;
    repeat = -1;
    return true;
}

void pcx_decoder::put(unsigned char b)
{
    if (rows_done >= rows_needed)
        return;
    // Columns past the 72 bitmap bytes are decoded but dropped; they still count toward
    // bytes_per_line, so rows stay aligned.
    if (column < row_bytes) {
        unsigned char black = set_bit_is_white ? uint8_t(~b) : b;
        // Bits past the image's width are padding: keep them white.
        unsigned first_pixel = column * 8;
        // Example: width 570 at column 71 (pixels 568 to 575) leaves 2 valid bits; 0xFF00 >> 2 is
        // 0x3FC0, whose low byte 0xC0 keeps the top two bits. A column wholly past the width gets
        // mask 0.
        if (first_pixel + 8 > width) {
            unsigned valid = width > first_pixel ? width - first_pixel : 0;
            black &= uint8_t(0xFF00 >> valid);
        }
        image[rows_done * row_bytes + column] = black;
    }
    if (++column == bytes_per_line) {
        column = 0;
        ++rows_done;
    }
}

bool pcx_decoder::feed(const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count && !complete(); ++i) {
        unsigned char b = bytes[i];
        // With encoding 0, every byte is image data. Otherwise a count byte sets repeat and the
        // next byte is put that often, and a byte without both top bits set is a single data byte.
        // Runs may span rows, because put() wraps at bytes_per_line.
        if (!run_length) {
            put(b);
        } else if (repeat >= 0) {
            // A count of 0 (0xC0) repeats nothing but still takes its byte.
            for (int k = 0; k < repeat && !complete(); ++k)
                put(b);
            repeat = -1;
        } else if ((b & pcx_run_flag) == pcx_run_flag) {
            repeat = b & pcx_count_mask;
        } else {
            put(b);
        }
    }
    return complete();
}

std::vector<uint8_t> encode_pcx(const std::vector<uint8_t>& bitmap)
{
    std::vector<uint8_t> out(pcx::header_size, 0);
    out[pcx::Manufacturer] = pcx::zsoft;
    out[pcx::Version] = 5;
    out[pcx::Encoding] = 1;
    out[pcx::BitsPerPixel] = 1;
    put_le16(out, pcx::Xmax, width_pixels - 1);
    put_le16(out, pcx::Ymax, height_rows - 1);
    put_le16(out, pcx::HDpi, 72);
    put_le16(out, pcx::VDpi, 72);
    // Entry 0 black (all zero already), entry 1 white.
    out[pcx::Colormap + 3] = out[pcx::Colormap + 4] = out[pcx::Colormap + 5] = 0xFF;
    out[pcx::NPlanes] = 1;
    put_le16(out, pcx::BytesPerLine, row_bytes);
    put_le16(out, pcx::PaletteInfo, 1);
    for (unsigned row = 0; row < height_rows; ++row) {
        const uint8_t* p = bitmap.data() + row * row_bytes;
        // Runs stay inside a row, as readers expect.
        unsigned i = 0;
        while (i < row_bytes) {
            // Example: a white bitmap byte 0x00 is written as 0xFF.
            uint8_t value = uint8_t(~p[i]); // white is a set bit in PCX
            unsigned run = 1;
            while (i + run < row_bytes && run < pcx_count_mask && uint8_t(~p[i + run]) == value)
                ++run;
            // A lone byte with both top bits set must go out as a run of one, or a reader would
            // take it as a count: 0xFF alone is written C1 FF. Runs are capped at 63, so a white
            // row of 72 bytes becomes FF FF then C9 FF.
            if (run > 1 || (value & pcx_run_flag) == pcx_run_flag)
                out.push_back(uint8_t(pcx_run_flag | run));
            out.push_back(value);
            i += run;
        }
    }
    return out;
}

} // namespace paint
