/*
 * Raises int 24h by filling one static frame with the drive, a write flag and an error code,
 * far-calling the routine at vector 24h, and taking back the action it left in AL. A host-path
 * hook separately decides which paths act as failing.
 */
#include "platform/dos_critical.h"

#include "platform/interrupts.h"
#include "platform/memory.h"

namespace pc {
namespace {

// Disk errors (AH bit 7 clear) in the files area (bits 1-2 = 2).
constexpr uint8_t area_files = 0x04;
constexpr uint8_t write_bit = 0x01;

std::string& host_fault()
{
    static std::string path;
    return path;
}

uint8_t* frame()
{
    // The frame is obtained once and reused; if it or its far address is missing, the caller gets
    // Fail.
    static uint8_t* f = static_data(critical_frame_size);
    return f;
}

} // namespace

uint8_t raise_critical_error(unsigned drive, bool write, uint8_t error_code)
{
    uint8_t* f = frame();
    auto where = f ? far_pointer(f) : std::nullopt;
    if (!where)
        return critical_action::fail;
    f[critical_frame_ax] = uint8_t(drive);
    // A write on drive A: gives AH = 0x04 | 0x01 = 0x05.
    f[critical_frame_ax + 1] = uint8_t(area_files | (write ? write_bit : 0));
    f[critical_frame_di] = error_code;
    f[critical_frame_di + 1] = 0;
    if (!far_call(get_vector(0x24), *where))
        return critical_action::fail;
    uint8_t action = f[critical_frame_ax];
    // Any answer above 3, such as 7, is treated as Fail.
    return action <= critical_action::fail ? action : critical_action::fail;
}

void set_dos_host_fault(const std::string& host_path) { host_fault() = host_path; }

bool dos_host_fault_at(const std::string& host_path)
{
    const std::string& fault = host_fault();
    if (fault.empty() || host_path.compare(0, fault.size(), fault) != 0)
        return false;
    // Windows paths separate with a backslash as well.
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // A fault at "/tmp/a" matches "/tmp/a" and "/tmp/a/b" but not "/tmp/ab".
    return host_path.size() == fault.size() || separator(host_path[fault.size()]) || separator(fault.back());
}

} // namespace pc
