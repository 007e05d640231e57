// Windows device back ends: every path (image file or raw device) goes
// through the Win32 file back end. With no device named, the host's
// diskette drives, CD-ROM drives and physical disks are offered; each that
// can't be opened (no medium, no rights) is skipped by the caller.
#include <windows.h>

#include "platform/host_devices.h"

namespace pc {

std::unique_ptr<block_device> open_device(const std::string& path, device_kind kind, bool read_only,
                                          std::string& error)
{
    // A physical disk found on its own is the host's disk, possibly its
    // system disk: it is only ever read.
    bool physical = path.rfind("\\\\.\\PhysicalDrive", 0) == 0;
    return open_image(path, read_only || physical, error);
}

std::vector<std::pair<std::string, device_kind>> host_drive_candidates()
{
    std::vector<std::pair<std::string, device_kind>> out;
    DWORD letters = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!(letters & (1u << (letter - 'A'))))
            continue;
        char root[] = {letter, ':', '\\', 0};
        UINT type = GetDriveTypeA(root);
        std::string device = std::string("\\\\.\\") + letter + ":";
        if ((letter == 'A' || letter == 'B') && type == DRIVE_REMOVABLE)
            out.emplace_back(device, device_kind::floppy);
        else if (type == DRIVE_CDROM)
            out.emplace_back(device, device_kind::cdrom);
    }
    // Physical disks are numbered from 0 without gaps in practice; stop at
    // the first that does not exist.
    for (int n = 0; n < 16; ++n) {
        std::string device = "\\\\.\\PhysicalDrive" + std::to_string(n);
        HANDLE h = CreateFileA(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            break;
        CloseHandle(h);
        out.emplace_back(device, device_kind::hard_disk);
    }
    return out;
}

} // namespace pc
