/*
 * Fixture helpers for tests on the emulated PC. They cover the machine reset, attaching images and
 * booting, scoped sanitizer ownership of fixed memory, and temporary directories. There are also
 * writers and readers of raw image files and a shell runner with a private HOME.
 */
#include "support/machine_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/memory_poison.h"

void fresh_machine() { pc::warm_reset(); }

bool attach_image(pc::device_kind kind, const std::string& path, bool read_only)
{
    std::string error;
    if (!pc::attach(kind, path, error, read_only))
        return false;
    // Boots only after a successful attach; on failure the machine is left unbooted.
    pc::boot();
    return true;
}

test_memory::test_memory(uint16_t segment, uint32_t length)
    : bytes_(pc::real_pointer(segment, 0, length)), length_(length)
{
    // Unpoisoned for this object's lifetime; the destructor poisons the same range again.
    pc::unpoison_memory(bytes_, length_);
}

test_memory::~test_memory() { pc::poison_memory(bytes_, length_); }

temp_directory::temp_directory()
{
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // Random names with up to 100 attempts. If all fail, path_ stays empty, nothing is removed
    // later, and file(name) yields "/" + name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("tarvex-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
}

temp_directory::~temp_directory()
{
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string temp_directory::file(const std::string& name) const { return path_ + "/" + name; }

bool write_image_file(const std::string& path, uint64_t size, uint8_t fill, bool pattern)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::vector<char> sector(512);
    // The last sector is cut short when size is not a multiple of 512. With pattern, sector 3 gets
    // bytes 3, 0, 0, 0 and then (21 + i) & 0xFF from byte 4 on.
    for (uint64_t at = 0; at < size; at += 512) {
        uint64_t s = at / 512;
        for (unsigned i = 0; i < 512; ++i)
            sector[i] = char(pattern ? uint8_t((s * 7 + i) & 0xFF) : fill);
        if (pattern)
            for (unsigned i = 0; i < 4; ++i)
                sector[i] = char(uint8_t(s >> (8 * i)));
        out.write(sector.data(), std::streamsize(std::min<uint64_t>(512, size - at)));
    }
    return bool(out);
}

std::vector<uint8_t> read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // Opened at the end, so tellg gives the file's size.
    std::vector<uint8_t> bytes(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

int run_command(const std::string& command, const std::string& home)
{
    // Exported, so that every command of a pipeline or list sees it.
    std::string full = "export HOME='" + home + "'; " + command;
    // Returns std::system's raw status, which is not decoded into an exit code.
    int status = std::system(full.c_str());
    return status;
}
