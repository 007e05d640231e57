// Big-endian fields, as Macintosh disks and SCSI commands store them. Each
// mac_* function reverses its argument's bytes: the same call converts disk
// order to host order and back. The get/put functions load and store a
// field at a byte offset of a buffer (memcpy, so any alignment will do).
#pragma once

#include <cstdint>
#include <cstring>

inline int16_t mac_int(int16_t v) { return int16_t(uint16_t((uint16_t(v) >> 8) | (uint16_t(v) << 8))); }
inline uint16_t mac_uint(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t mac_ulong(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
inline int32_t mac_long(int32_t v) { return int32_t(mac_ulong(uint32_t(v))); }

inline uint16_t get_be16(const unsigned char* p, unsigned offset)
{
    uint16_t raw;
    std::memcpy(&raw, p + offset, 2);
    return mac_uint(raw);
}
inline uint32_t get_be32(const unsigned char* p, unsigned offset)
{
    uint32_t raw;
    std::memcpy(&raw, p + offset, 4);
    return mac_ulong(raw);
}
inline void put_be16(unsigned char* p, unsigned offset, uint16_t v)
{
    uint16_t raw = mac_uint(v);
    std::memcpy(p + offset, &raw, 2);
}
inline void put_be32(unsigned char* p, unsigned offset, uint32_t v)
{
    uint32_t raw = mac_ulong(v);
    std::memcpy(p + offset, &raw, 4);
}
