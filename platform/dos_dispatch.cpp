// int 21h: one handler per function (AH), looked up in a table.
#include <array>

#include "platform/dos.h"

namespace pc {
namespace {

std::array<service, 256>& dos_functions()
{
    static std::array<service, 256> table;
    return table;
}

} // namespace

void set_dos_function(uint8_t function, service handler) { dos_functions()[function] = std::move(handler); }

void dos_service(registers& r, segment_registers& s)
{
    auto& handler = dos_functions()[r.h.ah];
    if (!handler) {
        dos_fail(r, dos_error::invalid_function);
        return;
    }
    // Only the by-handle file functions (3Fh read, 40h write, 42h seek,
    // 44h IOCTL) work with the open files' buffered bytes; any other
    // function may look at a host file by name, and finds it written out.
    const uint8_t function = r.h.ah;
    if (function != dos_function::read_file && function != dos_function::write_file &&
        function != dos_function::seek_file && function != dos_function::ioctl)
        flush_dos_files();
    handler(r, s);
}

bool read_asciiz(uint16_t segment, uint16_t offset, std::string& out, std::size_t max)
{
    out.clear();
    for (std::size_t i = 0; i <= max; ++i) {
        // Each byte is fetched on its own so a name at the very end of
        // memory is still read up to its terminator.
        const uint8_t* p = real_pointer(segment, uint16_t(offset + i), 1);
        if (!p || uint32_t(offset) + i > 0xFFFF)
            return false;
        if (*p == 0)
            return true;
        out.push_back(char(*p));
    }
    return false;
}

} // namespace pc
