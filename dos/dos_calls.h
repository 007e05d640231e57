// The DOS services the text program uses besides the file calls of the
// transfer module: drives and the current directory, directory searches,
// interrupt vectors, make and remove directory, delete and rename (int 21h). Paths and the
// disk transfer area are kept in the program's data in conventional memory,
// where DOS reads and writes them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace dos_calls {

// Function 19h: the current drive, 0 = A:.
unsigned current_drive();
// Function 0Eh: selects `drive` (0 = A:) and returns the number of logical
// drives DOS reports.
unsigned select_drive(unsigned drive);
// Functions 19h and 47h: the current directory of the current drive with
// its letter, "C:\WORK" ("C:\" at a root). false when DOS refuses.
bool current_directory(std::string& path);

// One directory entry from find first / find next (function 4Eh/4Fh), read
// from the disk transfer area (attribute at 15h, name from 1Eh).
struct found_entry {
    uint8_t attributes = 0;
    std::string name;
};
namespace attribute {
constexpr uint8_t read_only = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t directory = 0x10;
} // namespace attribute
// find_first: false when nothing is found, with the DOS error in `error`
// when asked (no_more_files for a folder that has no such entry).
bool find_first(const std::string& pattern, uint8_t attributes, found_entry& entry, unsigned* error = nullptr);
bool find_next(found_entry& entry);

// Functions 35h and 25h.
pc::far_ptr get_vector(uint8_t n);
void set_vector(uint8_t n, pc::far_ptr handler);

// Functions 39h, 3Ah, 41h and 56h: 0 or the DOS error code.
unsigned make_directory(const std::string& path);
unsigned remove_directory(const std::string& path);
unsigned delete_file(const std::string& path);
unsigned rename(const std::string& old_path, const std::string& new_path);

} // namespace dos_calls
