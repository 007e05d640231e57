// HFS keeps allocation state in bit strings, highest bit first: bit n is
// 0x80 >> (n % 8) of byte n / 8, set while the thing it stands for is in
// use. The volume bitmap (one bit per allocation block) and the map records
// of the B*-trees (one bit per node) are both laid out so. Inside
// Macintosh: Files, "Volume Bitmap" and "B*-Trees".
#pragma once

#include <cstdint>

namespace bit_map {

inline bool in_use(const unsigned char* bits, uint32_t n) { return (bits[n / 8] & (0x80u >> (n % 8))) != 0; }
inline void mark(unsigned char* bits, uint32_t n) { bits[n / 8] |= uint8_t(0x80u >> (n % 8)); }
inline void clear(unsigned char* bits, uint32_t n) { bits[n / 8] &= uint8_t(~(0x80u >> (n % 8))); }

} // namespace bit_map
