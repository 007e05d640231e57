// disk: units, probes, BIOS sector I/O (grouped by track on diskettes).
// Formatting is in disk_format.cpp, the CD-ROM and ASPI paths in
// disk_scsi.cpp; buffers and the way requests reach the services in
// disk_real_mode.cpp (or disk_dpmi.cpp in the Windows program).
#include "classes/disk.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/interrupts.h"

namespace {

constexpr unsigned sector_bytes = 512;

namespace bios_function = pc::bios_function;

constexpr int status_diskette_changed = 0x06;
// A sector whose cylinder doesn't fit the 10 bits of CH/CL can't be named
// in a request; the BIOS's own answer for a sector it can't find is 04h.
constexpr int status_sector_not_found = 0x04;
// A request the BIOS couldn't be given (geometry unknown, buffer outside
// conventional memory): the BIOS's "bad command".
constexpr int status_bad_command = 0x01;
// Writing to a CD-ROM unit, refused before any request. 33 (21h) is no
// status any path returns for a transfer (the BIOS disk service's codes are
// 00h-20h and 40h and up, MSCDEX's read errors 01h-1Fh, the ASPI path's SRB
// statuses 02h, 04h and 80h-82h), so a caller can tell a refused write from
// a failed one. In DOS's extended error numbering, which MSCDEX's codes
// follow, 21h is "lock violation".
constexpr int status_cdrom_write = 33;

constexpr unsigned first_cdrom_unit = 0x100;
constexpr unsigned last_cdrom_unit = 0x119;
constexpr unsigned first_aspi_unit = 0x200;
constexpr unsigned last_aspi_unit = 0x2FF;

// The first four entries of the IBM diskette parameter table layout, one per
// drive type (1 = 360 KB, 2 = 1.2 MB, 3 = 720 KB, 4 = 1.44 MB).
constexpr unsigned char drive_parms_template[4][11] = {
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},
    {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08},
    {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08},
};

} // namespace

// Zero-initialised before any constructor runs: the global engine object
// may be built before this file's dynamic initialisers, so every static
// member is set up on first use, never by an initialiser here.
pc::registers disk::regs;
pc::segment_registers disk::sregs;
unsigned char* disk::drive_parms;
unsigned disk::aspi_detect_flag;
unsigned disk::num_aspi_host_adapters;
pc::far_ptr* disk::call_aspi;

disk::disk()
{
    if (!drive_parms) {
        drive_parms = pc::static_data(sizeof drive_parms_template);
        if (drive_parms)
            bmove(drive_parms, const_cast<unsigned char*>(&drive_parms_template[0][0]), sizeof drive_parms_template);
    }
    if (!call_aspi)
        call_aspi = reinterpret_cast<pc::far_ptr*>(pc::static_data(sizeof(pc::far_ptr)));
    unit = 0;
    drive_type = 0;
    tracks = 0;
    heads = 0;
    sectors = 0;
    heads_first = -1;
    cd_buffer = get_buffer(2048);
}

disk::~disk() { free_buffer(cd_buffer); }

void disk::look_for_aspi_once()
{
    if (aspi_detect_flag != 0)
        return;
    aspi_detect_flag = 1;
    detect_aspi();
}

unsigned disk::set_unit(unsigned new_unit)
{
    look_for_aspi_once();
    if (new_unit <= 0xFF)
        return probe_bios(new_unit);
    if (new_unit >= first_cdrom_unit && new_unit <= last_cdrom_unit)
        return probe_cdrom(new_unit);
    if (new_unit >= first_aspi_unit && new_unit <= last_aspi_unit)
        return probe_aspi(new_unit);
    drive_type = 0;
    unit = 0;
    return 0;
}

unsigned disk::probe_bios(unsigned new_unit)
{
    regs.h.ah = bios_function::get_parameters;
    regs.h.dl = uint8_t(new_unit);
    real_mode_interrupt(pc::bios_disk_interrupt);
    // The carry flag is not consulted: DL = 0 means no drives of that class,
    // AX other than 0000h or 0011h (corrected ECC data) a failure.
    if (regs.h.dl == 0 || (regs.x.ax != 0x0000 && regs.x.ax != 0x0011)) {
        drive_type = 0;
        unit = 0;
        return 0;
    }
    drive_type = (new_unit & 0x80) ? drive_types::bios_hard_disk : regs.h.bl;
    heads = regs.h.dh + 1u;
    sectors = regs.h.cl & 0x3Fu;
    tracks = (regs.h.ch | ((regs.h.cl & 0xC0u) << 2)) + 1u;
    heads_first = -1;
    unit = new_unit;
    if (drive_type == 0)
        unit = 0;
    return drive_type;
}

int disk::read_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    if (drive_type == drive_types::cdrom)
        return cd_read(sector, count, buffer);
    if (drive_type == drive_types::aspi_disk)
        return aspi_transfer(false, sector, count, buffer);
    return bios_transfer(bios_function::read, sector, count, buffer);
}

int disk::write_sectors(unsigned long sector, unsigned count, unsigned char* buffer)
{
    if (drive_type == drive_types::cdrom)
        return status_cdrom_write;
    if (drive_type == drive_types::aspi_disk)
        return aspi_transfer(true, sector, count, buffer);
    return bios_transfer(bios_function::write, sector, count, buffer);
}

int disk::bios_transfer(unsigned char command, unsigned long sector, unsigned count, unsigned char* buffer)
{
    if (count == 0)
        return 0;
    // Sector numbers are 32-bit.
    if (sector > 0xFFFFFFFFul)
        return status_sector_not_found;
    // A BIOS geometry has 1 to 63 sectors and at most 256 heads; anything
    // else (no unit probed, or a CD-ROM's geometry left from an earlier
    // probe) can't be put into a request.
    if (sectors == 0 || sectors > 63 || heads == 0 || heads > 256 || tracks == 0)
        return status_bad_command;
    uint32_t s = uint32_t(sector);
    uint32_t per_track = sectors;
    uint32_t cylinder, head;
    if (heads_first) {
        uint32_t per_cylinder = uint32_t(heads) * per_track;
        cylinder = s / per_cylinder;
        head = (s % per_cylinder) / per_track;
    } else {
        uint32_t per_head = uint32_t(tracks) * per_track;
        head = s / per_head;
        cylinder = (s % per_head) / per_track;
    }
    uint32_t sector_on_track = s % per_track + 1;

    auto next_track = [&] {
        if (heads_first) {
            if (++head == heads) {
                head = 0;
                ++cylinder;
            }
        } else if (++cylinder == tracks) {
            cylinder = 0;
            ++head;
        }
    };
    // One request; the first is repeated once when the diskette was changed.
    auto request = [&](uint32_t n, bool first) {
        if (cylinder > 1023 || head > 0xFF)
            return status_sector_not_found;
        int status = call_bios(command, uint8_t(unit), uint8_t(head), cylinder, uint8_t(sector_on_track),
                               uint8_t(n), buffer);
        if (first && status == status_diskette_changed)
            status = call_bios(command, uint8_t(unit), uint8_t(head), cylinder, uint8_t(sector_on_track),
                               uint8_t(n), buffer);
        return status;
    };

    if (drive_type == drive_types::bios_hard_disk && heads_first)
        return fixed_disk_transfer(command, s, count, buffer);

    uint32_t n = per_track + 1 - sector_on_track;
    if (n > count)
        n = count;
    int status = request(n, true);
    if (status != 0)
        return status;
    buffer += n * sector_bytes;
    count -= n;
    sector_on_track = 1;
    next_track();
    while (count >= per_track) {
        status = request(per_track, false);
        if (status != 0)
            return status;
        buffer += per_track * sector_bytes;
        count -= per_track;
        next_track();
    }
    if (count > 0)
        return request(count, false);
    return 0;
}

// A fixed disk's controller steps on to the next head and cylinder by
// itself, so its BIOS moves a request across track ends; only a diskette
// request must stay within one track. Requests of up to 127 sectors: the
// most every BIOS takes in AL for a fixed disk, and with a buffer at offset
// 0 to 15 of its segment (get_buffer's, as real_address gives it) they stay
// inside the segment, below a 64 KiB boundary.
int disk::fixed_disk_transfer(unsigned char command, uint32_t sector, unsigned count, unsigned char* buffer)
{
    constexpr unsigned max_fixed_disk_request = 127;
    const uint32_t per_track = sectors;
    const uint32_t per_cylinder = uint32_t(heads) * per_track;
    while (count > 0) {
        const unsigned n = count < max_fixed_disk_request ? count : max_fixed_disk_request;
        const uint32_t cylinder = sector / per_cylinder;
        const uint32_t head = (sector % per_cylinder) / per_track;
        if (cylinder > 1023)
            return status_sector_not_found;
        int status = call_bios(command, uint8_t(unit), uint8_t(head), cylinder, uint8_t(sector % per_track + 1),
                               uint8_t(n), buffer);
        if (status != 0)
            return status;
        sector += n;
        buffer += n * sector_bytes;
        count -= n;
    }
    return 0;
}

int disk::call_bios(unsigned char command, unsigned char drive, unsigned char head, unsigned cylinder,
                    unsigned char sector, unsigned char count, unsigned char* buffer)
{
    pc::far_ptr address{};
    if (buffer) {
        auto p = real_address(buffer);
        // A buffer the BIOS can't address is refused rather than passed as
        // 0000:0000, where the transfer would land on the vector table.
        if (!p)
            return status_bad_command;
        address = *p;
    }
    regs.h.ah = command;
    regs.h.al = count;
    regs.h.dl = drive;
    regs.h.dh = head;
    regs.h.ch = uint8_t(cylinder & 0xFF);
    regs.h.cl = uint8_t((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    sregs.es = address.segment;
    regs.x.bx = address.offset;
    real_mode_interrupt(pc::bios_disk_interrupt);
    return regs.h.ah;
}

void disk::get_info(unsigned& type, unsigned& tracks_out, unsigned& heads_out, unsigned& sectors_out)
{
    type = drive_type;
    tracks_out = tracks;
    heads_out = heads;
    sectors_out = sectors;
}

void disk::bmove(unsigned char* dest, unsigned char* src, int count)
{
    for (int i = 0; i < count; ++i)
        dest[i] = src[i];
}

void disk::zero(unsigned char* buffer, int count)
{
    for (int i = 0; i < count; ++i)
        buffer[i] = 0;
}
