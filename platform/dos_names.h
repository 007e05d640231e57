// Names between the stand-in DOS and the host. DOS names are in the PC's OEM
// code page 437 (what the text screen shows); host names are UTF-8 (Linux
// names as they are; Windows names, UTF-16 on the disk, converted).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace pc {

// A name component from a DOS path as the host spells it: a name that is
// plain ASCII or valid UTF-8 is kept as it is (host tools hand such names
// through DOS calls), any other is taken as code page 437 and converted.
std::string dos_name_to_host(const std::string& name);

// The code page 437 form of a host name; false when a character has no
// code page 437 equivalent or the name is not valid UTF-8 (such a name can't
// be shown or typed on the PC, and a look-alike would open another file).
bool host_name_to_dos(const std::string& host, std::string& dos);

// A host path from UTF-8, and back. std::filesystem on Windows reads a
// plain std::string in the C library's code page, not as UTF-8, so every
// host path the stand-in DOS makes from a name goes through here. An
// ill-formed name gives an empty path, which names nothing.
std::filesystem::path host_path_from_utf8(const std::string& utf8);
std::string utf8_from_host_path(const std::filesystem::path& path);

// Opens a host file as std::fopen does, by its whole name on every host
// (the wide form on Windows, where fopen takes the ANSI code page).
std::FILE* open_host_file(const std::filesystem::path& path, const char* mode);

} // namespace pc
