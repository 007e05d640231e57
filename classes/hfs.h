// HFS on-disk records. Records stay in memory exactly as they lie on disk
// (big-endian); every numeric field is converted with the byte-order
// functions below when read and again when stored. Offsets of each record
// live here and nowhere else (Inside Macintosh: Files, "Data Organization on
// Volumes").
#pragma once

#include <cstdint>

// Byte order (mac_uint, get_be16, ...) and the partition map layout are
// shared with the stand-in PC, which synthesizes maps.
#include "platform/apple_partition_map.h"
#include "platform/byte_order.h"

namespace hfs {

constexpr unsigned sector_size = 512;
constexpr unsigned node_size = 512;
constexpr unsigned max_name_length = 31;
constexpr unsigned max_volume_name_length = 27;

using apple_disk::signature_ddm;
using apple_disk::signature_hfs;
using apple_disk::signature_pm;
using apple_disk::signature_ts;

constexpr uint32_t root_parent_id = 1;
constexpr uint32_t root_folder_id = 2;
constexpr uint32_t extents_file_id = 3;
constexpr uint32_t catalog_file_id = 4;
constexpr uint32_t first_user_id = 17;

using apple_disk::mdb_sector;

// Driver Descriptor Map (sector 0) and partition maps (sector 1 on).
namespace ddm = apple_disk::ddm;
namespace pm = apple_disk::pm;
namespace ts = apple_disk::ts;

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
