// MSCDEX (int 2Fh, function group 15h) over the attached CD-ROM images:
// 1500h installation check, 150Bh drive check, 1508h absolute read of
// 2048-byte CD sectors.
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "platform/machine_state.h"
#include "platform/mscdex.h"

namespace pc {
namespace {

constexpr uint32_t cd_sector_bytes = 2048;

block_device* cdrom_for(uint16_t drive)
{
    auto& m = machine();
    return drive < m.cdroms.size() ? m.cdroms[drive].get() : nullptr;
}

void installation_check(registers& r)
{
    auto& m = machine();
    uint16_t count = 0, first = 0;
    for (uint16_t letter = 0; letter < m.cdroms.size(); ++letter) {
        if (m.cdroms[letter]) {
            if (count == 0)
                first = letter;
            ++count;
        }
    }
    r.x.bx = count;
    r.x.cx = first;
}

void drive_check(registers& r)
{
    r.x.ax = cdrom_for(r.x.cx) ? 0xFFFF : 0x0000;
    r.x.bx = mscdex_signature;
}

// ES:BX destination, CX drive, SI:DI first CD sector, DX count.
uint8_t absolute_read(registers& r, segment_registers& s)
{
    block_device* d = cdrom_for(r.x.cx);
    if (!d)
        return mscdex_error::invalid_drive;
    uint32_t first = (uint32_t(r.x.si) << 16) | r.x.di;
    uint32_t count = r.x.dx;
    uint32_t length = count * cd_sector_bytes;
    uint8_t* dest = real_pointer(s.es, r.x.bx, length);
    if (!dest)
        return mscdex_error::general_failure;
    uint16_t unit = uint16_t(0x100 + r.x.cx);
    if (auto fault = take_fault(unit, uint64_t(first) * 4, uint64_t(count) * 4))
        return *fault;
    uint64_t offset = uint64_t(first) * cd_sector_bytes;
    if (offset > d->size_bytes() || length > d->size_bytes() - offset)
        return mscdex_error::sector_not_found;
    if (!d->read(offset, std::span<uint8_t>(dest, length)))
        return mscdex_error::read_fault;
    return 0;
}

} // namespace

void mscdex_service(registers& r, segment_registers& s)
{
    if (r.h.ah != 0x15)
        return; // not ours: the multiplex chain passes it on unchanged
    switch (r.h.al) {
    case 0x00:
        installation_check(r);
        return;
    case 0x0B:
        drive_check(r);
        return;
    case 0x08: {
        uint8_t error = absolute_read(r, s);
        if (error) {
            r.x.ax = error;
            r.x.cflag = 1;
        }
        return;
    }
    default:
        r.x.ax = mscdex_error::invalid_function;
        r.x.cflag = 1;
        return;
    }
}

void install_mscdex(bool present) { install_service(0x2F, present ? service(mscdex_service) : service()); }

} // namespace pc
