/*
 * Drives the host's hfsutils through /bin/sh and writes the byte structures those tools need
 * around them. run is the only path to the shell: it sets HOME for the command, reads standard
 * output through a pipe and standard error through a file. Every hfs_image method goes through run
 * with that image's own HOME, so hformat or hmount has to run before commands that work on the
 * current volume. Partition maps, MacBinary headers and filler bytes are assembled here in
 * big-endian order, and the file helpers write them into images or patch them in.
 */
#include "support/hfs_tools.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hfs_tools {

namespace {

// Big-endian: 0x1234 becomes bytes 0x12, 0x34.
void put16(std::string& bytes, std::size_t offset, uint16_t value)
{
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value & 0xFF);
}

void put32(std::string& bytes, std::size_t offset, uint32_t value)
{
    put16(bytes, offset, uint16_t(value >> 16));
    put16(bytes, offset + 2, uint16_t(value & 0xFFFF));
}

// Copies at most `width` bytes and adds no terminator; a shorter text leaves the rest of the field
// as it was.
void put_text(std::string& bytes, std::size_t offset, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width && i < text.size(); ++i)
        bytes[offset + i] = text[i];
}

// getline drops each '\n', so a final newline adds no empty line and empty text gives none.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// CRC-16/XMODEM (polynomial 0x1021, initial 0), the MacBinary II header CRC.
uint16_t crc16_xmodem(const std::string& bytes, std::size_t length)
{
    // Each byte is XORed into the high byte, then shifted out bit by bit with 0x1021 fed back on a
    // carry; "123456789" gives 0x31C3.
    uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(uint8_t(bytes[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::string read_all(std::FILE* file)
{
    std::string text;
    char chunk[4096];
    std::size_t got;
    // Reads until fread returns 0, at end of file or on an error alike.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

} // namespace

temp_dir::temp_dir()
{
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the XXXXXX in a writable copy,
    // and on failure path_ stays empty.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarvex-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
        path_ = buffer.data();
}

temp_dir::~temp_dir()
{
    // An empty path means there is nothing to remove; the error code form keeps the destructor
    // from throwing.
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string temp_dir::file(const std::string& name) const { return path_ + "/" + name; }

std::string quote(const std::string& argument)
{
    // Each ' becomes '\'' (close quote, escaped quote, reopen): it's gives 'it'\''s'.
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

command_result run(const std::string& command, const std::string& home)
{
    command_result result;
    // Standard error goes to a file next to HOME, read back afterwards.
    const std::string errors_path = home + "/.stderr";
    // HOME is created before the shell runs, so the redirection target's folder exists.
    std::filesystem::create_directories(home);
    // HOME is set for this shell only, and standard error goes to a file so it never mixes with
    // the piped output.
    const std::string full = "HOME=" + quote(home) + " /bin/sh -c " + quote(command) + " 2>" + quote(errors_path);
    std::FILE* pipe = popen(full.c_str(), "r");
    // When popen fails, the result has status -1 and empty output.
    if (pipe == nullptr)
        return result;
    result.output = read_all(pipe);
    const int status = pclose(pipe);
    // Death by signal or a failed pclose also give -1.
    result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    result.errors = read_file(errors_path);
    std::remove(errors_path.c_str());
    return result;
}

bool hfsutils_available()
{
    // Static: the tools are looked up once for each process, and later calls reuse the answer.
    static const bool available =
        std::system("command -v hformat >/dev/null 2>&1 && command -v hmount >/dev/null 2>&1 && "
                    "command -v hcopy >/dev/null 2>&1 && command -v hls >/dev/null 2>&1") == 0;
    return available;
}

bool make_blank_file(const std::string& path, uint64_t size_bytes)
{
    // Creates or truncates the file, then resize_file extends it with zero bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.close();
    std::error_code error;
    std::filesystem::resize_file(path, size_bytes, error);
    return !error;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool patch_file(const std::string& path, uint64_t offset, const std::string& bytes)
{
    // Opening for in and out does not truncate and needs the file to exist already.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file)
        return false;
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

namespace {

std::string driver_descriptor_map(uint64_t file_size)
{
    std::string sector(512, '\0');
    put16(sector, 0, 0x4552);                              // sbSig "ER"
    put16(sector, 2, 512);                                 // sbBlkSize
    // The block count rounds down: 10485760 bytes give 20480.
    put32(sector, 4, uint32_t(file_size / 512));           // sbBlkCount
    return sector;
}

} // namespace

bool write_partition_map(const std::string& path, const std::vector<partition>& partitions)
{
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    std::vector<partition> entries;
    // The map's own entry is counted: two partitions give 3.
    const uint32_t map_entries = uint32_t(partitions.size() + 1);
    // The map's entry starts at sector 1 and covers at least 63 sectors.
    entries.push_back({1, map_entries < 63 ? 63 : map_entries, "Apple_partition_map", "Apple"});
    entries.insert(entries.end(), partitions.begin(), partitions.end());
    std::string bytes = driver_descriptor_map(size);
    // Sector 0 holds the descriptor map, so entry k lands in sector k + 1.
    for (const partition& p : entries) {
        std::string sector(512, '\0');
        put16(sector, 0, 0x504D);                          // pmSig "PM"
        put32(sector, 4, map_entries);                     // pmMapBlkCnt
        put32(sector, 8, p.start_sector);                  // pmPyPartStart
        put32(sector, 12, p.sector_count);                 // pmPartBlkCnt
        put_text(sector, 16, p.name, 32);                  // pmPartName
        put_text(sector, 48, p.type, 32);                  // pmParType
        put32(sector, 84, p.sector_count);                 // pmDataCnt
        put32(sector, 88, 0x37);                           // pmPartStatus: valid, allocated, in use, R/W
        bytes += sector;
    }
    return patch_file(path, 0, bytes);
}

bool write_old_partition_map(const std::string& path, const std::vector<partition>& partitions)
{
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    std::string sector(512, '\0');
    put16(sector, 0, 0x5453);                              // pdSig "TS"
    std::size_t offset = 2;
    for (const partition& p : partitions) {
        // Entries go at offsets 2, 14, … up to 494, at most 42; the zeroed bytes after the last
        // one read as an entry of size 0.
        if (offset + 12 > 506)
            break;
        put32(sector, offset, p.start_sector);             // pdStart
        put32(sector, offset + 4, p.sector_count);         // pdSize
        put_text(sector, offset + 8, "TFS1", 4);           // pdFSID
        offset += 12;
    }
    // Exactly 1024 bytes: the descriptor map, then the "TS" sector.
    return patch_file(path, 0, driver_descriptor_map(size) + sector);
}

hfs_image::hfs_image(const temp_dir& dir, const std::string& name)
    : path_(dir.file(name)), home_(dir.file(name + ".home"))
{
    // The image is `name` and its HOME is `name.home`, both in `dir`; HOME exists from
    // construction.
    std::filesystem::create_directories(home_);
}

bool hfs_image::create(uint64_t size_bytes, const std::string& label, int partition)
{
    // hformat runs only when the blank file was made.
    return make_blank_file(path_, size_bytes) && format(label, partition);
}

bool hfs_image::format(const std::string& label, int partition)
{
    std::string command = "hformat -l " + quote(label) + " " + quote(path_);
    if (partition >= 0)
        command += " " + std::to_string(partition);
    return run(command, home_).status == 0;
}

bool hfs_image::mount(int partition)
{
    std::string command = "hmount " + quote(path_);
    if (partition >= 0)
        command += " " + std::to_string(partition);
    return run(command, home_).status == 0;
}

command_result hfs_image::hfs(const std::string& command_line) { return run(command_line, home_); }

bool hfs_image::mkdir(const std::string& mac_path) { return hfs("hmkdir " + quote(mac_path)).status == 0; }

bool hfs_image::copy_in(const std::string& host_path, const std::string& mac_path)
{
    return hfs("hcopy -r " + quote(host_path) + " " + quote(mac_path)).status == 0;
}

bool hfs_image::put_file(const std::string& mac_path, const std::string& bytes)
{
    // A scratch host file in HOME, removed whether the copy worked or not.
    const std::string host = home_ + "/.put";
    if (!write_file(host, bytes))
        return false;
    const bool ok = copy_in(host, mac_path);
    std::remove(host.c_str());
    return ok;
}

bool hfs_image::copy_in_macbinary(const std::string& host_path, const std::string& mac_path)
{
    return hfs("hcopy -m " + quote(host_path) + " " + quote(mac_path)).status == 0;
}

bool hfs_image::remove(const std::string& mac_path) { return hfs("hdel " + quote(mac_path)).status == 0; }

std::string hfs_image::data_fork(const std::string& mac_path, bool& ok)
{
    // With "-" as destination, hcopy writes to standard output, which is returned even when `ok`
    // is false.
    const command_result result = hfs("hcopy -r " + quote(mac_path) + " -");
    ok = result.status == 0;
    return result.output;
}

std::vector<std::string> hfs_image::list(const std::string& mac_path)
{
    return split_lines(hfs("hls -1 -a -f -N " + quote(mac_path)).output);
}

std::vector<std::string> hfs_image::list_long(const std::string& mac_path)
{
    return split_lines(hfs("hls -1 -a -l -N " + quote(mac_path)).output);
}

void hfs_image::unmount() { hfs("humount"); }

std::string macbinary(const std::string& name, const std::string& type, const std::string& creator,
                      const std::string& data_fork, const std::string& resource_fork)
{
    std::string header(128, '\0');
    // Byte 0 stays zero; the name length, capped at 63, goes in byte 1 and the name from byte 2.
    header[1] = char(name.size() > 63 ? 63 : name.size());
    put_text(header, 2, name, 63);
    put_text(header, 65, type, 4);
    put_text(header, 69, creator, 4);
    put32(header, 83, uint32_t(data_fork.size()));
    put32(header, 87, uint32_t(resource_fork.size()));
    put32(header, 91, 0xB0000000u);                        // creation date
    put32(header, 95, 0xB0000000u);                        // modification date
    // Version bytes 129 at 122 and 123, then the CRC of the first 124 bytes stored at 124.
    header[122] = char(129);                                // MacBinary II
    header[123] = char(129);
    put16(header, 124, crc16_xmodem(header, 124));
    auto padded = [](const std::string& fork) {
        std::string bytes = fork;
        // Each fork is padded with zeros to a multiple of 128: 200 bytes give 256, and an empty
        // fork stays empty.
        bytes.resize((fork.size() + 127) / 128 * 128, '\0');
        return bytes;
    };
    return header + padded(data_fork) + padded(resource_fork);
}

std::string pattern_bytes(std::size_t length, uint32_t seed)
{
    std::string bytes(length, '\0');
    // The seed is mixed once, then each step of a linear congruential generator yields its top
    // byte, so one seed always gives the same bytes.
    uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

} // namespace hfs_tools
