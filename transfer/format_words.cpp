/*
 * Turns the BIOS status of a failed diskette format into a message the user can act on, grouping
 * statuses by cause: the diskette (protected, missing, changed, damaged) or the drive (wrong
 * medium, cannot format, failing hardware). Any other status is shown as bare hex.
 */
#include "transfer/format_words.h"

#include <cstdio>

#include "platform/bios.h"

std::string format_failure(int status)
{
    namespace bios_status = pc::bios_status;
    switch (status) {
    case bios_status::write_protected: return "Format failed: the diskette is write-protected!";
    case bios_status::not_ready: return "Format failed: no diskette in the drive!";
    case bios_status::diskette_changed: return "Format failed: the diskette was changed!";
    case bios_status::media_type_not_found: return "Format failed: the drive can't format this diskette!";
    case bios_status::bad_command: return "Format failed: the drive can't format!";
    case bios_status::address_mark_not_found:
    case bios_status::sector_not_found:
    case bios_status::crc_error: return "Format failed: the diskette is damaged!";
    case bios_status::dma_overrun:
    case bios_status::dma_boundary:
    case bios_status::controller_failure:
    case bios_status::seek_failure: return "Format failed: the drive is not working!";
    default: {
        char text[64];
        // Only the low byte is shown, so 0x1AB prints as ABh.
        std::snprintf(text, sizeof text, "Format failed! (BIOS status %02Xh)", unsigned(status & 0xFF));
        return text;
    }
    }
}
