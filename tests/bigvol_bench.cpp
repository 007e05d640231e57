// The engine at scale, for tools/bench_big.sh (not a test): on an HFS
// image attached to the stand-in PC as a hard disk, through the engine's
// own operations, as the front ends call them:
//   bigvol_bench IMAGE fill    20,000 files in one folder, 20,000 in 200
//                              folders, the big folder listed, every file
//                              read back, the volume checked at 20,000 and
//                              (after 60,000 more, empty) at 100,000 files
//   bigvol_bench IMAGE delete  every file and folder deleted
// Prints one "NAME SECONDS [COUNT]" line a step, and the process's resident
// memory after each ("rss_kib NAME KIB").
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "classes/volume_check.h"
#include "support/machine_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Seconds elapsed since start on the steady clock, as a fraction.
double since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Resident set from the second field of /proc/self/statm, in pages, times 4 to count pages as 4
// KiB. Gives 0 when the file can't be opened or parsed.
long rss_kib()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Count is 0 when a step doesn't give one. stdout is flushed so each line appears as soon as its
// step ends.
void report(const char* name, double seconds, long count = 0)
{
    std::printf("%s %.3f %ld\n", name, seconds, count);
    std::printf("rss_kib %s %ld\n", name, rss_kib());
    std::fflush(stdout);
}

// Each file's data is its own name, a newline, then the name repeated, cut to exactly 1000 bytes,
// so a read-back can tell one file's data from another's. For Big:file100000 (14 characters) that
// is 15 bytes, then the name again until 1000.
std::string contents(const std::string& name)
{
    std::string bytes = name + "\n";
    while (bytes.size() < 1000)
        bytes += name;
    return bytes.substr(0, 1000);
}

// Creates or opens path for writing and writes data in one call. The buffer asks for one byte more
// than the data so an empty file still gets a buffer, and the write is skipped for empty data. The
// file is closed even after a failed write. Success needs a buffer, a full-length write and a
// clean close.
bool put_file(mac_file& vol, std::string path, const std::string& data)
{
    mac_file_info* file = nullptr;
    // path is taken by value because mac_open needs a non-const pointer to its bytes.
    if (vol.mac_open(reinterpret_cast<unsigned char*>(path.data()), open_flags::write | open_flags::create, file) != 0)
        return false;
    unsigned char* buffer = vol.get_buffer(data.size() + 1);
    bool ok = buffer != nullptr;
    if (ok && !data.empty()) {
        std::memcpy(buffer, data.data(), data.size());
        ok = vol.mac_data_write(file, buffer, data.size()) == long(data.size());
    }
    if (buffer)
        vol.free_buffer(buffer);
    return vol.mac_close(file) == 0 && ok;
}

// One read of up to 2048 bytes must return exactly the expected length and bytes. With 1000-byte
// files, a longer file shows up as a wrong count.
bool read_file(mac_file& vol, std::string path, const std::string& want)
{
    mac_file_info* file = nullptr;
    if (vol.mac_open(reinterpret_cast<unsigned char*>(path.data()), open_flags::read, file) != 0)
        return false;
    unsigned char* buffer = vol.get_buffer(2048);
    const long got = buffer ? vol.mac_data_read(file, buffer, 2048) : -1;
    const bool ok = got == long(want.size()) && std::memcmp(buffer, want.data(), want.size()) == 0;
    if (buffer)
        vol.free_buffer(buffer);
    vol.mac_close(file);
    return ok;
}

// Calls any mac_file operation that takes only a path, on a copy of it, and returns its result; 0
// means success throughout this file.
int op(mac_file& vol, int (mac_file::*operation)(unsigned char*), std::string path)
{
    return (vol.*operation)(reinterpret_cast<unsigned char*>(path.data()));
}

// Numbers start at 100000 so every name has six digits and the same length; i = 0 gives file100000
// and i = 19999 gives file119999.
std::string big_name(int i) { return "Big:file" + std::to_string(100000 + i); }
std::string spread_name(int folder, int i)
{
    return "Dir" + std::to_string(folder) + ":file" + std::to_string(100000 + i);
}
std::string extra_name(int folder, int i)
{
    return "Extra" + std::to_string(folder) + ":empty" + std::to_string(100000 + i);
}

// Times a full list_volume_problems pass and reports it. The number of problems goes to stderr,
// and only a volume with none passes.
bool check_clean(mac_file& vol, const char* name)
{
    const auto start = clock_type::now();
    const std::vector<volume_problem> problems = list_volume_problems(vol);
    report(name, since(start));
    if (!problems.empty())
        std::fprintf(stderr, "%s: %zu problems\n", name, problems.size());
    return problems.empty();
}

int fill(mac_file& vol)
{
    // 20,000 files in one folder; the first and the last thousand timed.
    if (op(vol, &mac_file::mac_mkdir, "Big") != 0)
        return 1;
    auto start = clock_type::now();
    auto block = start;
    // block is reset at i = 19000 so the last report covers files 19000 to 19999, for comparison
    // with the first thousand as the folder grows.
    for (int i = 0; i < 20000; ++i) {
        if (i == 19000)
            block = clock_type::now();
        if (!put_file(vol, big_name(i), contents(big_name(i)))) {
            std::fprintf(stderr, "create %s failed\n", big_name(i).c_str());
            return 1;
        }
        if (i == 999)
            report("create_first_1000", since(start), 1000);
    }
    report("create_last_1000", since(block), 1000);
    report("create_one_folder", since(start), 20000);
    if (!check_clean(vol, "check_20000"))
        return 1;

    start = clock_type::now();
    for (int d = 0; d < 200; ++d) {
        if (op(vol, &mac_file::mac_mkdir, "Dir" + std::to_string(d)) != 0)
            return 1;
        for (int i = 0; i < 100; ++i)
            if (!put_file(vol, spread_name(d, i), contents(spread_name(d, i))))
                return 1;
    }
    report("create_200_folders", since(start), 20000);

    start = clock_type::now();
    std::string big = "Big";
    // The listing runs inside Big. entry is cleared after each step, before the next mac_next_dir
    // fills it.
    vol.mac_chdir(reinterpret_cast<unsigned char*>(big.data()));
    long listed = 0;
    {
        catalog_copy entry;
        for (int more = vol.mac_first_dir(entry.key, entry.data); more != 0;
             more = vol.mac_next_dir(entry.key, entry.data)) {
            ++listed;
            entry.clear();
        }
    }
    std::string root = "";
    // Back to the folder main starts in, so the later paths beginning with Big: and Dir resolve
    // from there.
    vol.mac_chdir(reinterpret_cast<unsigned char*>(root.data()));
    report("list_big_folder", since(start), listed);

    start = clock_type::now();
    for (int i = 0; i < 20000; ++i)
        if (!read_file(vol, big_name(i), contents(big_name(i))))
            return 1;
    for (int d = 0; d < 200; ++d)
        for (int i = 0; i < 100; ++i)
            if (!read_file(vol, spread_name(d, i), contents(spread_name(d, i))))
                return 1;
    report("read_all", since(start), 40000);

    start = clock_type::now();
    // 60 folders of 1000 empty files bring the total to 100,000 files, which is checked
    // afterwards.
    for (int d = 0; d < 60; ++d) {
        if (op(vol, &mac_file::mac_mkdir, "Extra" + std::to_string(d)) != 0)
            return 1;
        for (int i = 0; i < 1000; ++i)
            if (!put_file(vol, extra_name(d, i), ""))
                return 1;
    }
    report("create_60000_empty", since(start), 60000);
    return check_clean(vol, "check_100000") ? 0 : 1;
}

// Deletes in the order fill creates: Big's files, then each Dir and each Extra emptied and removed
// in turn, then Big itself, and finally checks the whole volume. Any failing operation stops the
// run with 1.
int remove_all(mac_file& vol)
{
    // The big folder; the first and the last thousand timed.
    auto start = clock_type::now();
    auto block = start;
    for (int i = 0; i < 20000; ++i) {
        if (i == 19000)
            block = clock_type::now();
        if (op(vol, &mac_file::mac_delete, big_name(i)) != 0)
            return 1;
        if (i == 999)
            report("delete_first_1000", since(start), 1000);
    }
    report("delete_last_1000", since(block), 1000);
    report("delete_one_folder", since(start), 20000);
    start = clock_type::now();
    for (int d = 0; d < 200; ++d) {
        for (int i = 0; i < 100; ++i)
            if (op(vol, &mac_file::mac_delete, spread_name(d, i)) != 0)
                return 1;
        if (op(vol, &mac_file::mac_rmdir, "Dir" + std::to_string(d)) != 0)
            return 1;
    }
    report("delete_200_folders", since(start), 20000);
    start = clock_type::now();
    for (int d = 0; d < 60; ++d) {
        for (int i = 0; i < 1000; ++i)
            if (op(vol, &mac_file::mac_delete, extra_name(d, i)) != 0)
                return 1;
        if (op(vol, &mac_file::mac_rmdir, "Extra" + std::to_string(d)) != 0)
            return 1;
    }
    report("delete_60000_empty", since(start), 60000);
    return op(vol, &mac_file::mac_rmdir, "Big") == 0 && check_clean(vol, "check_empty") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 for bad usage, 1 for any failure, 0 when every step succeeds.
    if (argc != 3 || (std::strcmp(argv[2], "fill") != 0 && std::strcmp(argv[2], "delete") != 0)) {
        std::fprintf(stderr, "usage: bigvol_bench IMAGE fill|delete\n");
        return 2;
    }
    // Starts from a fresh machine with the image attached as its hard disk. The engine then finds
    // the volume through its own device scan.
    fresh_machine();
    if (!attach_image(pc::device_kind::hard_disk, argv[1])) {
        std::fprintf(stderr, "%s: can't attach\n", argv[1]);
        return 1;
    }
    auto vol = std::make_unique<mac_file>();
    vol->get_devices();
    // Only the first volume found is used; set_volume and read_vol_info report failure as 0.
    if (vol->num_volumes() < 1 || vol->set_volume(0) == 0 || vol->read_vol_info() == 0) {
        std::fprintf(stderr, "%s: no volume\n", argv[1]);
        return 1;
    }
    std::string root = "";
    // Every path in fill and remove_all is taken relative to this folder.
    vol->mac_chdir(reinterpret_cast<unsigned char*>(root.data()));
    return std::strcmp(argv[2], "fill") == 0 ? fill(*vol) : remove_all(*vol);
}
