/*
 * Keeps the global engine `volume` and an hfsutils-managed image in step. Every hfsutils step
 * (hfs, list, data_fork, hfs_put, and peek through hfs) calls release() first, which puts the
 * machine back with fresh_machine and maps T: again. It then runs the host tool and calls
 * remount(), which attaches the image as a hard disk, enters volume 0 and makes its root folder
 * current. remount dereferences `image`, so mount_new_volume must have run before any of these.
 * copy_buf is taken once, by the first bench whose constructor finds it null, and kept after that.
 */
#include "support/transfer_bench.h"

#include <cstdlib>

#include "classes/macfile.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"
#include "transfer/fork_transfer.h"

transfer_bench::transfer_bench()
{
    fresh_machine();
    pc::map_dos_drive('T', dir.path());
    // The transfer buffer is taken once for the test program, as a front
    // end takes it once at start-up.
    if (!copy_buf)
        copy_buf = volume.get_buffer(copy_buf_size);
}

transfer_bench::~transfer_bench() { fresh_machine(); }

bool transfer_bench::mount_new_volume(uint64_t size_bytes, const std::string& label)
{
    // A volume mounted before (a case that wants another size) lets go of
    // its image first: hformat locks the image it writes.
    release();
    image = std::make_unique<hfs_tools::hfs_image>(dir, "volume.hfs");
    if (!image->create(size_bytes, label))
        return false;
    return remount();
}

bool transfer_bench::remount()
{
    fresh_machine();
    // T: is mapped again after every fresh_machine, as in the constructor and release().
    pc::map_dos_drive('T', dir.path());
    if (!attach_image(pc::device_kind::hard_disk, image->path()))
        return false;
    volume.get_devices();
    if (volume.num_volumes() < 1)
        return false;
    // A zero from either set_volume or read_vol_info counts as failure here.
    if (volume.set_volume(0) == 0 || volume.read_vol_info() == 0)
        return false;
    unsigned char root[] = "";
    volume.mac_chdir(root);
    return true;
}

void transfer_bench::release()
{
    fresh_machine();
    pc::map_dos_drive('T', dir.path());
}

hfs_tools::command_result transfer_bench::hfs(const std::string& command_line)
{
    // The unit holds the image locked, and hfsutils locks it too: the
    // machine lets go of it for the command, then mounts it again.
    release();
    auto result = image->hfs(command_line);
    // The command's result is returned whatever remount gives.
    remount();
    return result;
}

std::vector<std::string> transfer_bench::list(const std::string& folder)
{
    release();
    auto names = image->list(folder);
    remount();
    return names;
}

std::string transfer_bench::data_fork(const std::string& mac_path, bool& ok)
{
    release();
    std::string data = image->data_fork(mac_path, ok);
    remount();
    return data;
}

transfer_bench::mac_file_view transfer_bench::peek(const std::string& mac_path)
{
    mac_file_view v;
    std::string out = host("peek.bin");
    // hcopy -m writes the file out as MacBinary: a 128-byte header, the data fork and the resource
    // fork, each fork padded to 128 bytes.
    auto r = hfs("hcopy -m " + hfs_tools::quote(mac_path) + " " + hfs_tools::quote(out));
    if (r.status != 0)
        return v;
    std::string mb = hfs_tools::read_file(out);
    std::remove(out.c_str());
    // Anything shorter than the header leaves v.ok false.
    if (mb.size() < 128)
        return v;
    auto be32 = [&](std::size_t at) {
        return (uint32_t(uint8_t(mb[at])) << 24) | (uint32_t(uint8_t(mb[at + 1])) << 16) |
               (uint32_t(uint8_t(mb[at + 2])) << 8) | uint8_t(mb[at + 3]);
    };
    // The data and resource fork lengths are big-endian at offsets 83 and 87. The resource fork
    // starts after the data fork rounded up to 128. For example, d = 200 gives rstart = 128 + 256
    // = 384.
    uint32_t d = be32(83), rl = be32(87);
    std::size_t rstart = 128 + ((d + 127) / 128) * 128;
    // A file too short for both forks is treated like a failed copy.
    if (mb.size() < rstart + rl)
        return v;
    // Type and creator are the four bytes at offsets 65 and 69 of the header.
    v.type = mb.substr(65, 4);
    v.creator = mb.substr(69, 4);
    v.data = mb.substr(128, d);
    v.rsrc = mb.substr(rstart, rl);
    v.ok = true;
    return v;
}

bool transfer_bench::hfs_put(const std::string& mac_name, const std::string& type, const std::string& creator,
                             const std::string& data, const std::string& rsrc)
{
    std::string file = host("put.bin");
    if (!hfs_tools::write_file(file, hfs_tools::macbinary(mac_name, type, creator, data, rsrc)))
        return false;
    release();
    bool ok = image->copy_in_macbinary(file, ":" + mac_name);
    std::remove(file.c_str());
    // When the copy fails, remount is skipped, so the machine stays released.
    return ok && remount();
}

bool have_tool(const std::string& name)
{
    // The shell's `command -v` succeeds only when the tool is found. Its output is discarded, so
    // only the exit status matters.
    std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
