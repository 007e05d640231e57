// HFS on-disk records. Records stay in memory exactly as they lie on disk
// (big-endian); every numeric field is converted with the byte-order
// functions below when read and again when stored. Offsets of each record
// live here and nowhere else (Inside Macintosh: Files, "Data Organization on
// Volumes").
#pragma once

#include <cstdint>
#include <cstring>

// Byte order: each reverses its argument's bytes; the same call converts disk
// order to host order and back.
inline int16_t mac_int(int16_t v) { return int16_t(uint16_t((uint16_t(v) >> 8) | (uint16_t(v) << 8))); }
inline uint16_t mac_uint(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t mac_ulong(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
inline int32_t mac_long(int32_t v) { return int32_t(mac_ulong(uint32_t(v))); }

// Field access in a byte buffer: the raw (disk-order) value is loaded with
// memcpy and converted with the function of the field's width.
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

namespace hfs {

constexpr unsigned sector_size = 512;
constexpr unsigned node_size = 512;
constexpr unsigned max_name_length = 31;
constexpr unsigned max_volume_name_length = 27;

constexpr uint16_t signature_ddm = 0x4552;      // "ER"
constexpr uint16_t signature_pm = 0x504D;       // "PM"
constexpr uint16_t signature_ts = 0x5453;       // "TS"
constexpr uint16_t signature_hfs = 0x4244;      // "BD"

constexpr uint32_t root_parent_id = 1;
constexpr uint32_t root_folder_id = 2;
constexpr uint32_t extents_file_id = 3;
constexpr uint32_t catalog_file_id = 4;
constexpr uint32_t first_user_id = 17;

constexpr unsigned mdb_sector = 2;

// Driver Descriptor Map (sector 0) and partition maps (sector 1 on).
namespace ddm {
constexpr unsigned sbSig = 0;
constexpr unsigned sbBlkSize = 2;
constexpr unsigned sbBlkCount = 4;
} // namespace ddm
namespace pm {
constexpr unsigned pmSig = 0;
constexpr unsigned pmMapBlkCnt = 4;
constexpr unsigned pmPyPartStart = 8;
constexpr unsigned pmPartBlkCnt = 12;
constexpr unsigned pmPartName = 16;   // 32 bytes
constexpr unsigned pmParType = 48;    // 32 bytes
constexpr unsigned pmLgDataStart = 80;
constexpr unsigned pmDataCnt = 84;
constexpr unsigned pmPartStatus = 88;
} // namespace pm
namespace ts {
constexpr unsigned pdSig = 0;
constexpr unsigned first_entry = 2;
constexpr unsigned entry_size = 12;
constexpr unsigned pdStart = 0;
constexpr unsigned pdSize = 4;
constexpr unsigned pdFSID = 8;
constexpr unsigned max_entries = 42; // offsets 2 to 505
} // namespace ts

// Master Directory Block, sector 2 of the volume.
namespace mdb {
constexpr unsigned drSigWord = 0;
constexpr unsigned drCrDate = 2;
constexpr unsigned drLsMod = 6;
constexpr unsigned drAtrb = 10;
constexpr unsigned drNmFls = 12;
constexpr unsigned drVBMSt = 14;
constexpr unsigned drAllocPtr = 16;
constexpr unsigned drNmAlBlks = 18;
constexpr unsigned drAlBlkSiz = 20;
constexpr unsigned drClpSiz = 24;
constexpr unsigned drAlBlSt = 28;
constexpr unsigned drNxtCNID = 30;
constexpr unsigned drFreeBks = 34;
constexpr unsigned drVN = 36;          // length byte + 27 characters
constexpr unsigned drVolBkUp = 64;
constexpr unsigned drVSeqNum = 68;
constexpr unsigned drWrCnt = 70;
constexpr unsigned drXTClpSiz = 74;
constexpr unsigned drCTClpSiz = 78;
constexpr unsigned drNmRtDirs = 82;
constexpr unsigned drFilCnt = 84;
constexpr unsigned drDirCnt = 88;
constexpr unsigned drFndrInfo = 92;    // 32 bytes
constexpr unsigned drVCSize = 124;
constexpr unsigned drVBMCSize = 126;
constexpr unsigned drCtlCSize = 128;
constexpr unsigned drXTFlSize = 130;
constexpr unsigned drXTExtRec = 134;   // ext_rec
constexpr unsigned drCTFlSize = 146;
constexpr unsigned drCTExtRec = 150;   // ext_rec
// drAtrb bits: the volume is locked by hardware (a read-only medium) or by
// software (set by the tool that made it, as for a CD).
constexpr uint16_t attr_hardware_lock = 0x0080;
constexpr uint16_t attr_software_lock = 0x8000;
} // namespace mdb

// Extent record: three (start block, block count) descriptors.
namespace ext {
constexpr unsigned record_size = 12;
constexpr unsigned descriptors = 3;
constexpr unsigned descriptor_size = 4;
constexpr unsigned xdrStABN = 0;       // within a descriptor
constexpr unsigned xdrNumABlks = 2;
} // namespace ext

// B*-tree node descriptor.
namespace node {
constexpr unsigned ndFLink = 0;
constexpr unsigned ndBLink = 4;
constexpr unsigned ndType = 8;
constexpr unsigned ndNHeight = 9;
constexpr unsigned ndNRecs = 10;
constexpr unsigned ndResv2 = 12;
constexpr unsigned first_record = 14;
constexpr uint8_t type_index = 0x00;
constexpr uint8_t type_header = 0x01;
constexpr uint8_t type_map = 0x02;
constexpr uint8_t type_leaf = 0xFF;
// Offset-table word of record i.
constexpr unsigned offset_slot(unsigned i) { return node_size - 2 - 2 * i; }
} // namespace node

// Header node (node 0): header record, user data record, map record.
namespace header {
constexpr unsigned bthDepth = 14;
constexpr unsigned bthRoot = 16;
constexpr unsigned bthNRecs = 20;
constexpr unsigned bthFNode = 24;
constexpr unsigned bthLNode = 28;
constexpr unsigned bthNodeSize = 32;
constexpr unsigned bthKeyLen = 34;
constexpr unsigned bthNNodes = 36;
constexpr unsigned bthFree = 40;
constexpr unsigned bthResv = 44;
constexpr unsigned user_record = 120;  // 128 bytes
constexpr unsigned map_record = 248;   // 256 bytes
constexpr unsigned map_record_size = 256;
constexpr unsigned map_nodes = map_record_size * 8; // 2048
} // namespace header

// Catalog key (cat_key): 38 bytes in memory.
namespace catkey {
constexpr unsigned ckrKeyLen = 0;
constexpr unsigned ckrResrv1 = 1;
constexpr unsigned ckrParID = 2;
constexpr unsigned name_length = 6;
constexpr unsigned ckrCName = 7;
constexpr unsigned size = 38;
constexpr unsigned index_key_length = 37;
constexpr unsigned index_record_size = 42; // key + child
constexpr unsigned index_child = 38;
} // namespace catkey

// Catalog data records.
namespace cdr {
constexpr unsigned cdrType = 0;
constexpr unsigned cdrResrv2 = 1;
constexpr uint8_t folder_type = 1;
constexpr uint8_t file_type = 2;
constexpr uint8_t folder_thread_type = 3;
constexpr uint8_t file_thread_type = 4;
constexpr unsigned folder_size = 70;
constexpr unsigned file_size = 102;
constexpr unsigned thread_area_size = 46;
} // namespace cdr

namespace dir {
constexpr unsigned dirFlags = 2;
constexpr unsigned dirVal = 4;
constexpr unsigned dirDirID = 6;
constexpr unsigned dirCrDat = 10;
constexpr unsigned dirMdDat = 14;
constexpr unsigned dirBkDat = 18;
constexpr unsigned dirUsrInfo = 22;
constexpr unsigned dirFndrInfo = 38;
constexpr unsigned dirResrv = 54;
} // namespace dir

namespace fil {
constexpr unsigned filFlags = 2;
constexpr unsigned filTyp = 3;
constexpr unsigned filUsrWds = 4;
constexpr unsigned file_type = 4;      // inside filUsrWds
constexpr unsigned file_creator = 8;
constexpr unsigned finder_flags = 12;
constexpr unsigned filFlNum = 20;
constexpr unsigned filStBlk = 24;
constexpr unsigned filLgLen = 26;
constexpr unsigned filPyLen = 30;
constexpr unsigned filRStBlk = 34;
constexpr unsigned filRLgLen = 36;
constexpr unsigned filRPyLen = 40;
constexpr unsigned filCrDat = 44;
constexpr unsigned filMdDat = 48;
constexpr unsigned filBkDat = 52;
constexpr unsigned filFndrInfo = 56;
constexpr unsigned filClpSize = 72;
constexpr unsigned filExtRec = 74;
constexpr unsigned filRExtRec = 86;
constexpr unsigned filResrv = 98;
} // namespace fil

namespace thd {
constexpr unsigned thdResrv = 2;
constexpr unsigned thdParID = 10;
constexpr unsigned name_length = 14;
constexpr unsigned thdCName = 15;
constexpr unsigned fixed_size = 15;    // stored length is 15 + name length
} // namespace thd

// Extents key (ext_key): 8 bytes.
namespace extkey {
constexpr unsigned xkrKeyLen = 0;
constexpr unsigned xkrFkType = 1;
constexpr unsigned xkrFNum = 2;
constexpr unsigned xkrFABN = 6;
constexpr unsigned size = 8;
constexpr unsigned index_record_size = 12;
constexpr unsigned index_child = 8;
constexpr uint8_t data_fork = 0x00;
constexpr uint8_t resource_fork = 0xFF;
} // namespace extkey

} // namespace hfs

// In-memory key and record types, laid out as on disk.
struct cat_key {
    unsigned char bytes[hfs::catkey::size];
};
struct ext_key {
    unsigned char bytes[hfs::extkey::size];
};
struct ext_rec {
    unsigned char bytes[hfs::ext::record_size];
};
static_assert(sizeof(cat_key) == 38 && sizeof(ext_key) == 8 && sizeof(ext_rec) == 12);
