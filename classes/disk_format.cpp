// disk: low-level formatting of diskettes through the BIOS (int 13h AH=05h
// format track, AH=18h / AH=17h set media type, the int 1Eh parameter
// table).
#include "classes/disk.h"

#include "platform/bios.h"

namespace {

namespace bios_function = pc::bios_function;
using pc::diskette_vector;
// AL for AH=17h: a 1.44 MB diskette in a 1.44 MB drive.
constexpr uint8_t disk_type_1440k = 0x05;

// The address-field buffer has room for 18 entries (C, H, R, N), the
// sectors of a 1.44 MB track.
constexpr unsigned max_address_fields = 18;
constexpr unsigned address_field_size = 4;
constexpr unsigned char size_code_512 = 2;

// Result of a refused request: nothing was issued.
constexpr int not_formatted = 1;

} // namespace

int disk::format_track(unsigned head, unsigned track)
{
    if (drive_type == drive_types::bios_hard_disk || drive_type == drive_types::cdrom ||
        drive_type == drive_types::aspi_disk)
        return not_formatted;
    // More sectors than the address-field buffer holds are refused rather
    // than written past its end; none at all is no track to format.
    if (sectors == 0 || sectors > max_address_fields)
        return not_formatted;
    unsigned char* fields = get_buffer(max_address_fields * address_field_size);
    if (!fields)
        return not_formatted;
    for (unsigned i = 0; i < sectors; ++i) {
        unsigned char* f = fields + i * address_field_size;
        f[0] = uint8_t(track);
        f[1] = uint8_t(head);
        f[2] = uint8_t(i + 1);
        f[3] = size_code_512;
    }
    int status = call_bios(bios_function::format_track, uint8_t(unit), uint8_t(head), track, 1, uint8_t(sectors), fields);
    free_buffer(fields);
    return status;
}

int disk::format_disk(unsigned type)
{
    // Only the four tables exist; anything else would point int 1Eh past them.
    if (type < 1 || type > 4 || !drive_parms)
        return not_formatted;

    regs.h.ah = bios_function::set_media_type;
    regs.h.dl = uint8_t(unit);
    regs.h.ch = uint8_t(tracks - 1);
    regs.h.cl = uint8_t(sectors);
    regs.h.dh = uint8_t(unit); // ignored by the BIOS
    real_mode_interrupt(pc::bios_disk_interrupt);
    int result = regs.h.ah;
    if (result >= 2) {
        // An older BIOS without AH=18h: set the disk type instead. A BIOS
        // that answers 1 (function not supported) keeps that answer.
        regs.x.ax = uint16_t((bios_function::set_disk_type << 8) | disk_type_1440k);
        regs.h.dl = uint8_t(unit);
        real_mode_interrupt(pc::bios_disk_interrupt);
        result = regs.h.ah;
    }

    // Point int 1Eh at our table for this drive type, and put the old vector
    // back on every path.
    pc::far_ptr saved = get_real_vector(diskette_vector);
    unsigned char* table = diskette_table_for_bios(type);
    auto table_address = table ? real_address(table) : std::nullopt;
    if (table_address)
        set_real_vector(diskette_vector, *table_address);
    else if (result == 0)
        result = not_formatted;

    for (unsigned cylinder = 0; result == 0 && cylinder < tracks; ++cylinder)
        for (unsigned head = 0; result == 0 && head < heads; ++head)
            result = format_track(head, cylinder);

    set_real_vector(diskette_vector, saved);
    release_diskette_table(table);
    return result;
}
