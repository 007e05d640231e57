// disk: CD-ROM drives through MSCDEX (int 2Fh AX=150Bh, 1508h) and SCSI
// disks through an ASPI manager (the "SCSIMGR$" device and SCSI Request
// Blocks).
#include <chrono>

#include "classes/disk.h"
#include "platform/aspi.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/mscdex.h"

namespace {

using pc::srb_size;
namespace srb = pc::srb;
namespace srb_command = pc::srb_command;
namespace srb_status = pc::srb_status;
using pc::mscdex_signature;

constexpr unsigned sector_bytes = 512;
constexpr unsigned cd_sector_bytes = 2048;
constexpr unsigned sectors_per_cd_sector = cd_sector_bytes / sector_bytes;
constexpr unsigned first_cdrom_unit = 0x100;
constexpr unsigned first_aspi_unit = 0x200;
constexpr unsigned end_aspi_units = 0x240;

constexpr uint16_t mscdex_drive_check = 0x150B;
constexpr uint16_t mscdex_absolute_read = 0x1508;
// What a CD-ROM read answers when the destination can't be addressed by
// MSCDEX, or there is no scratch sector: "general failure".
constexpr int mscdex_general_failure = pc::mscdex_error::general_failure;


constexpr unsigned char scsi_read10 = 0x28;
constexpr unsigned char scsi_write10 = 0x2A;
constexpr unsigned char device_direct_access = 0x00;
constexpr unsigned char device_optical = 0x07;
// Bits 0-1 of the drive flags: the disk is under int 13h control.
constexpr unsigned char drive_flags_int13 = 0x03;
constexpr unsigned max_sectors_per_request = 127;

// How long an execute request may stay pending before it is given up.
constexpr auto aspi_timeout = std::chrono::seconds(2);

void put_le16(unsigned char* p, unsigned offset, uint16_t v)
{
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}

void put_far(unsigned char* p, unsigned offset, pc::far_ptr v)
{
    put_le16(p, offset, v.offset);
    put_le16(p, offset + 2, v.segment);
}

} // namespace

// ---- CD-ROM through MSCDEX ----

unsigned disk::probe_cdrom(unsigned new_unit)
{
    regs.x.ax = mscdex_drive_check;
    regs.x.bx = 0;
    regs.x.cx = uint16_t(new_unit - first_cdrom_unit);
    real_mode_interrupt(0x2F);
    if (regs.x.bx != mscdex_signature || regs.x.ax == 0) {
        drive_type = 0;
        unit = 0;
        return 0;
    }
    drive_type = drive_types::cdrom;
    heads = 1;
    tracks = 1;
    sectors = 0xFFFF;
    unit = new_unit;
    return drive_type;
}

// One absolute read: `count` CD sectors from `first` to `dest`. 0 or the
// MSCDEX error code.
int disk::mscdex_read(unsigned drive, uint32_t first, unsigned count, unsigned char* dest)
{
    auto p = real_address(dest);
    if (!p)
        return mscdex_general_failure;
    regs.x.ax = mscdex_absolute_read;
    sregs.es = p->segment;
    regs.x.bx = p->offset;
    regs.x.cx = uint16_t(drive);
    regs.x.dx = uint16_t(count);
    regs.x.si = uint16_t(first >> 16);
    regs.x.di = uint16_t(first);
    real_mode_interrupt(0x2F);
    if (regs.x.cflag)
        return regs.h.al ? regs.h.al : mscdex_general_failure;
    return 0;
}

int disk::cd_read(unsigned long sector, unsigned count, unsigned char* buffer)
{
    if (count == 0)
        return 0;
    if (sector > 0xFFFFFFFFul)
        return mscdex_general_failure;
    unsigned drive = unit - first_cdrom_unit;
    uint32_t s = uint32_t(sector);
    uint32_t k = s / sectors_per_cd_sector;
    unsigned within = s % sectors_per_cd_sector;
    if (within != 0) {
        if (!cd_buffer)
            return mscdex_general_failure;
        int error = mscdex_read(drive, k, 1, cd_buffer);
        if (error)
            return error;
        unsigned n = sectors_per_cd_sector - within;
        if (n > count)
            n = count;
        bmove(buffer, cd_buffer + within * sector_bytes, int(n * sector_bytes));
        buffer += n * sector_bytes;
        count -= n;
        ++k;
    }
    if (count >= sectors_per_cd_sector) {
        unsigned whole = count / sectors_per_cd_sector;
        int error = mscdex_read(drive, k, whole, buffer);
        if (error)
            return error;
        buffer += whole * cd_sector_bytes;
        k += whole;
        count %= sectors_per_cd_sector;
    }
    if (count > 0) {
        if (!cd_buffer)
            return mscdex_general_failure;
        int error = mscdex_read(drive, k, 1, cd_buffer);
        if (error)
            return error;
        bmove(buffer, cd_buffer, int(count * sector_bytes));
    }
    return 0;
}

// ---- SCSI disks through ASPI ----

void disk::detect_aspi()
{
    num_aspi_host_adapters = 0;
    if (!call_aspi)
        return;
    // The name must be addressable as DS:DX.
    unsigned char* name = get_buffer(16);
    if (!name)
        return;
    const char device[] = "SCSIMGR$";
    zero(name, 16);
    bmove(name, reinterpret_cast<unsigned char*>(const_cast<char*>(device)), int(sizeof device));
    auto name_address = real_address(name);
    regs.h.ah = pc::dos_function::open_file;
    regs.h.al = pc::dos_open_read_only;
    sregs.ds = name_address->segment;
    regs.x.dx = name_address->offset;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);
    bool opened = regs.x.cflag == 0;
    uint16_t handle = regs.x.ax;
    free_buffer(name);
    if (!opened)
        return;

    auto entry_address = pc::far_pointer(call_aspi);
    regs.h.ah = pc::dos_function::ioctl;
    regs.h.al = pc::dos_ioctl_read_control;
    regs.x.bx = handle;
    regs.x.cx = 4;
    sregs.ds = entry_address->segment;
    regs.x.dx = entry_address->offset;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);

    regs.h.ah = pc::dos_function::close_file;
    regs.x.bx = handle;
    pc::int86x(pc::dos_interrupt, regs, regs, sregs);

    unsigned char* block = get_buffer(srb_size);
    if (!block)
        return;
    zero(block, srb_size);
    block[srb::command] = srb_command::inquiry;
    // The status byte is not examined: a manager that doesn't answer leaves
    // the count at 0.
    real_mode_call(aspi_entry(), *real_address(block));
    num_aspi_host_adapters = block[srb::adapter_count];
    free_buffer(block);
}

pc::far_ptr disk::aspi_entry() const
{
    auto address = pc::far_pointer(call_aspi);
    return address ? pc::peek_far(pc::linear_address(*address)) : pc::far_ptr{};
}

unsigned disk::probe_aspi(unsigned new_unit)
{
    drive_type = 0;
    unit = 0;
    if (new_unit >= end_aspi_units || (new_unit & 7) >= num_aspi_host_adapters)
        return 0;
    unsigned char* block = get_buffer(srb_size);
    if (!block)
        return 0;
    auto address = *real_address(block);
    auto ask = [&](unsigned char command) {
        zero(block, srb_size);
        block[srb::command] = command;
        block[srb::host_adapter] = uint8_t(new_unit & 7);
        block[srb::target] = uint8_t((new_unit >> 3) & 7);
        block[srb::lun] = 0;
        real_mode_call(aspi_entry(), address);
        return block[srb::status] == srb_status::completed;
    };
    bool qualifies = ask(srb_command::get_device_type) &&
                     (block[srb::device_type] == device_direct_access || block[srb::device_type] == device_optical);
    // A disk the BIOS already serves (drive flags 01b or 10b) is found as a
    // BIOS hard disk and not listed twice.
    qualifies = qualifies && ask(srb_command::get_disk_info) && (block[srb::drive_flags] & drive_flags_int13) == 0;
    free_buffer(block);
    if (!qualifies)
        return 0;
    drive_type = drive_types::aspi_disk;
    heads = 1;
    tracks = 1;
    sectors = 0xFFFF;
    unit = new_unit;
    return drive_type;
}

int disk::aspi_transfer(bool write, unsigned long sector, unsigned count, unsigned char* buffer)
{
    if (count == 0)
        return 0;
    // The data length is a 16-bit count of bytes: 127 sectors at most.
    if (count > max_sectors_per_request || sector > 0xFFFFFFFFul)
        return srb_status::aborted;
    auto data = real_address(buffer);
    unsigned char* block = get_buffer(srb_size);
    if (!data || !block) {
        free_buffer(block);
        return srb_status::aborted;
    }
    zero(block, srb_size);
    block[srb::command] = srb_command::execute;
    block[srb::host_adapter] = uint8_t(unit & 7);
    block[srb::flags] = write ? pc::srb_flag_data_out : pc::srb_flag_data_in;
    block[srb::target] = uint8_t((unit >> 3) & 7);
    block[srb::lun] = 0;
    put_le16(block, srb::data_length, uint16_t(count * sector_bytes));
    put_le16(block, srb::data_length + 2, 0);
    block[srb::sense_length] = 14;
    put_far(block, srb::data_pointer, *data);
    put_far(block, srb::link_pointer, pc::far_ptr{});
    block[srb::cdb_length] = 10;
    unsigned char* cdb = block + srb::cdb;
    uint32_t lba = uint32_t(sector);
    cdb[0] = write ? scsi_write10 : scsi_read10;
    cdb[2] = uint8_t(lba >> 24);
    cdb[3] = uint8_t(lba >> 16);
    cdb[4] = uint8_t(lba >> 8);
    cdb[5] = uint8_t(lba);
    cdb[7] = uint8_t(count >> 8);
    cdb[8] = uint8_t(count);

    auto address = *real_address(block);
    real_mode_call(aspi_entry(), address);
    // The manager sets the status byte when it is done; read it from memory
    // on every turn, and give up after a while rather than hang.
    volatile unsigned char* status = block + srb::status;
    auto deadline = std::chrono::steady_clock::now() + aspi_timeout;
    while (*status == srb_status::pending && std::chrono::steady_clock::now() < deadline) {
    }
    int result = *status;
    if (result == srb_status::pending) {
        // Ask the manager to drop the request before its block is freed.
        unsigned char* abort = get_buffer(srb_size);
        if (abort) {
            zero(abort, srb_size);
            abort[srb::command] = srb_command::abort;
            abort[srb::host_adapter] = uint8_t(unit & 7);
            put_far(abort, srb::target, address);
            real_mode_call(aspi_entry(), *real_address(abort));
            free_buffer(abort);
        }
        result = srb_status::aborted;
    }
    free_buffer(block);
    // Completed without error is success; any other final status is the
    // failure it reports.
    return result == srb_status::completed ? 0 : result;
}
