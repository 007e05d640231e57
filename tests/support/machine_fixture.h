// Test helpers for the stand-in PC: a fresh machine per test and images
// attached in a temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

// Detaches all devices, removes faults, DOS drive mappings and open DOS
// files, reinstalls the power-on services and clears the request log.
// Conventional memory (the DOS arena, fixed program data) is left alone:
// engine objects may hold buffers there.
void fresh_machine();

// Attaches an image of the given kind and boots (installs MSCDEX and the
// ASPI manager when a CD-ROM or SCSI target is attached).
bool attach_image(pc::device_kind kind, const std::string& path, bool read_only = false);

// Memory at a fixed address that a test hands to the services as a
// program would hand its own data (a path, a sector buffer). The DOS arena
// is poisoned where nothing is allocated in the sanitizer build; this lets
// the sanitizer know the test owns these bytes, and poisons them again when
// it goes. Only for tests of the services themselves, with no engine
// allocating beside them.
class test_memory {
public:
    test_memory(uint16_t segment, uint32_t length);
    ~test_memory();
    test_memory(const test_memory&) = delete;
    test_memory& operator=(const test_memory&) = delete;
    uint8_t* bytes() const { return bytes_; }

private:
    uint8_t* bytes_;
    uint32_t length_;
};

// A temporary directory, removed with everything in it by the destructor.
class temp_directory {
public:
    temp_directory();
    ~temp_directory();
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Writes `size` bytes of `fill` to `path`, or a pattern when `pattern` is
// true: bytes 0-3 of sector s hold s (little-endian), byte i >= 4 holds
// (s * 7 + i) & 0xFF, so every sector differs.
bool write_image_file(const std::string& path, uint64_t size, uint8_t fill = 0, bool pattern = false);
std::vector<uint8_t> read_whole_file(const std::string& path);

// Runs a shell command with HOME set to a private directory (hfsutils keeps
// its state there); returns the exit status.
int run_command(const std::string& command, const std::string& home);
