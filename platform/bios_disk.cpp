// BIOS disk service (int 13h) over the attached diskette images (drives
// 00h, 01h) and hard disk images (80h and up). One handler per function.
#include <array>
#include <cstring>

#include "platform/bios.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "platform/machine_state.h"

namespace pc {
namespace {

using handler = uint8_t (*)(registers&, segment_registers&);

bios_drive* drive_for(uint8_t dl)
{
    auto& m = machine();
    if (dl < 0x80) {
        if (dl >= max_diskette_drives || !m.diskettes[dl].device)
            return nullptr;
        return &m.diskettes[dl];
    }
    unsigned index = dl - 0x80u;
    if (index >= m.hard_disks.size() || !m.hard_disks[index].device)
        return nullptr;
    return &m.hard_disks[index];
}

unsigned count_diskettes()
{
    unsigned n = 0;
    for (const auto& d : machine().diskettes)
        if (d.device)
            ++n;
    return n;
}

// Status for a drive that isn't there: a diskette drive times out, a hard
// disk number the BIOS doesn't know is a bad command.
uint8_t missing_drive_status(uint8_t dl) { return dl < 0x80 ? bios_status::not_ready : bios_status::bad_command; }

unsigned cylinder_of(const registers& r) { return r.h.ch | ((r.h.cl & 0xC0u) << 2); }
unsigned sector_of(const registers& r) { return r.h.cl & 0x3Fu; }

// The 512-byte sector a CHS request starts at, checked against the drive's
// geometry; a diskette request also may not run past the end of the track.
bool request_start(const bios_drive& d, const registers& r, uint64_t& first, uint8_t& status)
{
    const chs_geometry& g = d.geometry;
    unsigned cylinder = cylinder_of(r), head = r.h.dh, sector = sector_of(r), count = r.h.al;
    if (count == 0) {
        status = bios_status::bad_command;
        return false;
    }
    if (sector == 0 || sector > g.sectors || head >= g.heads || cylinder >= g.cylinders) {
        status = bios_status::sector_not_found;
        return false;
    }
    first = (uint64_t(cylinder) * g.heads + head) * g.sectors + (sector - 1);
    uint64_t addressable = uint64_t(g.cylinders) * g.heads * g.sectors;
    bool diskette = r.h.dl < 0x80;
    if ((diskette && sector - 1 + count > g.sectors) || first + count > addressable) {
        status = bios_status::sector_not_found;
        return false;
    }
    return true;
}

// ES:BX for `length` bytes; a buffer that runs past the end of its segment
// is what a DMA boundary error looks like to the program.
uint8_t* transfer_buffer(const segment_registers& s, const registers& r, uint32_t length, uint8_t& status)
{
    if (uint32_t(r.x.bx) + length > 0x10000) {
        status = bios_status::dma_boundary;
        return nullptr;
    }
    uint8_t* p = real_pointer(s.es, r.x.bx, length);
    if (!p)
        status = bios_status::dma_boundary;
    return p;
}

uint8_t transfer(registers& r, segment_registers& s, bool write, bool verify_only)
{
    uint8_t count = r.h.al;
    r.h.al = 0; // sectors moved: all or none
    bios_drive* d = drive_for(r.h.dl);
    if (!d)
        return missing_drive_status(r.h.dl);
    uint64_t first = 0;
    uint8_t status = bios_status::ok;
    registers request = r;
    request.h.al = count;
    if (!request_start(*d, request, first, status))
        return status;
    uint32_t length = uint32_t(count) * 512;
    uint8_t* buffer = nullptr;
    if (!verify_only && !(buffer = transfer_buffer(s, r, length, status)))
        return status;
    if (auto fault = take_fault(r.h.dl, first, count))
        return *fault;
    if (write && d->device->range_read_only(first * 512, length))
        return bios_status::write_protected;
    if (first * 512 + length > d->device->size_bytes())
        return bios_status::sector_not_found;
    bool ok = true;
    if (verify_only) {
        std::array<uint8_t, 512> scratch;
        for (unsigned i = 0; ok && i < count; ++i)
            ok = d->device->read((first + i) * 512, scratch);
    } else if (write) {
        ok = d->device->write(first * 512, std::span<const uint8_t>(buffer, length));
    } else {
        ok = d->device->read(first * 512, std::span<uint8_t>(buffer, length));
    }
    if (!ok)
        return write ? bios_status::controller_failure : bios_status::crc_error;
    r.h.al = count;
    return bios_status::ok;
}

uint8_t reset(registers&, segment_registers&) { return bios_status::ok; }
uint8_t get_status(registers&, segment_registers&) { return machine().last_bios_status; }
uint8_t read(registers& r, segment_registers& s) { return transfer(r, s, false, false); }
uint8_t write(registers& r, segment_registers& s) { return transfer(r, s, true, false); }
uint8_t verify(registers& r, segment_registers& s) { return transfer(r, s, false, true); }

// AH=05h: format the track CH/CL, head DH with the AL address fields at
// ES:BX. The sectors per track and the fill byte come from the parameter
// table int 1Eh points at, as the diskette BIOS takes them.
uint8_t format_track(registers& r, segment_registers& s)
{
    uint8_t dl = r.h.dl;
    if (dl >= 0x80)
        return bios_status::bad_command;
    bios_drive* d = drive_for(dl);
    if (!d)
        return missing_drive_status(dl);
    const chs_geometry& g = d->geometry;
    unsigned cylinder = cylinder_of(r), head = r.h.dh, fields = r.h.al;
    const uint8_t* table = real_pointer(get_vector(diskette_vector), diskette_table::size);
    if (!table || fields == 0)
        return bios_status::bad_command;
    if (cylinder >= g.cylinders || head >= g.heads)
        return bios_status::sector_not_found;
    uint8_t status = bios_status::ok;
    const uint8_t* address_fields = transfer_buffer(s, r, fields * 4u, status);
    if (!address_fields)
        return status;
    // The medium in the drive has the drive's geometry; a table for another
    // sector count does not describe it.
    if (table[diskette_table::sectors_per_track] != g.sectors || fields != g.sectors)
        return bios_status::media_type_not_found;
    for (unsigned i = 0; i < fields; ++i) {
        const uint8_t* f = address_fields + 4 * i;
        if (f[3] != table[diskette_table::size_code] || f[2] == 0 || f[2] > g.sectors)
            return bios_status::bad_command;
    }
    uint64_t first = (uint64_t(cylinder) * g.heads + head) * g.sectors;
    if (auto fault = take_fault(dl, first, g.sectors))
        return *fault;
    if (d->device->range_read_only(first * 512, uint64_t(g.sectors) * 512))
        return bios_status::write_protected;
    if ((first + g.sectors) * 512 > d->device->size_bytes())
        return bios_status::sector_not_found;
    if (!d->device->format_track(cylinder, head, g.sectors, g.heads, table[diskette_table::fill_byte]))
        return bios_status::controller_failure;
    return bios_status::ok;
}

// AH=08h: drive parameters. DL comes back as the number of drives of the
// class asked about; a drive number beyond them fails with 01h.
uint8_t get_parameters(registers& r, segment_registers& s)
{
    uint8_t dl = r.h.dl;
    bios_drive* d = drive_for(dl);
    unsigned drives = dl < 0x80 ? count_diskettes() : unsigned(machine().hard_disks.size());
    if (!d) {
        r.x.bx = r.x.cx = 0;
        r.h.dh = 0;
        r.h.dl = uint8_t(drives);
        return bios_status::bad_command;
    }
    const chs_geometry& g = d->geometry;
    unsigned last_cylinder = g.cylinders - 1;
    r.h.ch = uint8_t(last_cylinder);
    r.h.cl = uint8_t((g.sectors & 0x3F) | ((last_cylinder >> 2) & 0xC0));
    r.h.dh = uint8_t(g.heads - 1);
    r.h.dl = uint8_t(drives);
    r.h.al = 0;
    if (dl < 0x80) {
        r.h.bl = diskette_drive_type;
        r.h.bh = 0;
        s.es = default_diskette_table.segment;
        r.x.di = default_diskette_table.offset;
    }
    return bios_status::ok;
}

// AH=15h: the disk type in AH (not a status): 02h diskette drive with
// change line, 03h fixed disk (CX:DX sectors), 00h no drive.
uint8_t get_disk_type(registers& r, segment_registers&)
{
    bios_drive* d = drive_for(r.h.dl);
    if (!d)
        return 0x00;
    if (r.h.dl < 0x80)
        return 0x02;
    const chs_geometry& g = d->geometry;
    uint32_t total = g.cylinders * g.heads * g.sectors;
    r.x.cx = uint16_t(total >> 16);
    r.x.dx = uint16_t(total);
    return 0x03;
}

// AH=17h: set disk type for format. AL=01h-04h; only the 1.44 MB drive is
// here, so AL=05h (1.44 MB diskette in a 1.44 MB drive) is the one that fits.
uint8_t set_disk_type(registers& r, segment_registers&)
{
    if (r.h.dl >= 0x80)
        return bios_status::bad_command;
    if (!drive_for(r.h.dl))
        return bios_status::not_ready;
    if (r.h.al == 0x05)
        return bios_status::ok;
    if (r.h.al >= 0x01 && r.h.al <= 0x04)
        return bios_status::media_type_not_found;
    return bios_status::bad_command;
}

// AH=18h: set media type for format: CH = last cylinder (low 8 bits), CL =
// sectors per track (and cylinder bits 8-9). Answers ES:DI = the parameter
// table for that medium.
uint8_t set_media_type(registers& r, segment_registers& s)
{
    if (r.h.dl >= 0x80)
        return bios_status::bad_command;
    bios_drive* d = drive_for(r.h.dl);
    if (!d)
        return bios_status::not_ready;
    const chs_geometry& g = d->geometry;
    if (cylinder_of(r) != g.cylinders - 1 || sector_of(r) != g.sectors)
        return bios_status::media_type_not_found;
    s.es = default_diskette_table.segment;
    r.x.di = default_diskette_table.offset;
    return bios_status::ok;
}

const std::array<handler, 0x19>& handlers()
{
    static const std::array<handler, 0x19> table = [] {
        std::array<handler, 0x19> t{};
        t[bios_function::reset] = reset;
        t[bios_function::get_status] = get_status;
        t[bios_function::read] = read;
        t[bios_function::write] = write;
        t[bios_function::verify] = verify;
        t[bios_function::format_track] = format_track;
        t[bios_function::get_parameters] = get_parameters;
        t[bios_function::get_disk_type] = get_disk_type;
        t[bios_function::set_disk_type] = set_disk_type;
        t[bios_function::set_media_type] = set_media_type;
        return t;
    }();
    return table;
}

} // namespace

void bios_disk_service(registers& r, segment_registers& s)
{
    uint8_t function = r.h.ah;
    handler h = function < handlers().size() ? handlers()[function] : nullptr;
    uint8_t status = h ? h(r, s) : bios_status::bad_command;
    if (h && function == bios_function::get_disk_type) {
        // AH carries the disk type, not a status.
        r.h.ah = status;
        r.x.cflag = 0;
        return;
    }
    r.h.ah = status;
    r.x.cflag = status != bios_status::ok;
    if (function != bios_function::get_status)
        machine().last_bios_status = status;
}

} // namespace pc
