// The `auto` way of copying whole trees: each host file is taken for what
// it is, and each Macintosh file comes out in the simplest form that loses
// nothing.
//
// Into the volume: a valid MacBinary II, BinHex 4.0 or AppleSingle file goes
// in as the file it encodes; any other file goes in as its bytes, unchanged,
// with the type and creator the translation table gives its extension
// (".txt" the Text translation's, ".ps", ".eps", ".mod", ".xls", ".tif"
// theirs), else the Data translation's. Out of the volume: a file whose
// type and creator are what its name's extension would give back, with no
// resource fork, no Finder flags worth keeping and not locked, comes out as
// its data fork alone; any other as MacBinary II.
#pragma once

#include <string>
#include <string_view>

// The translation whose type and creator a plain host file of this name
// gets; translations::data when the extension is none of the table's.
// Bytes are never converted for it: a converting translation (text, pcx)
// must be named to convert.
int translation_for_extension(std::string_view host_name);

// What a host file holds, told from its first bytes and its size.
enum class host_file_kind { plain, macbinary, binhex, apple_single, apple_double };

// Opens the DOS file, reads its head into copy_buf and closes it. A file
// that can't be read is plain (the copy then reports why).
host_file_kind identify_host_file(const char* dos_path);

// The stricter test `auto` needs (a plain file must not pass for MacBinary
// by chance): bytes 0, 74 and 82 zero, a name of 1 to 63 characters, fork
// lengths that fit the file, and either a CRC that matches (MacBinary II)
// or no version bytes and no CRC at all (MacBinary I).
bool is_valid_macbinary(const unsigned char* header, unsigned long long file_size);

// Whether a Macintosh file (its catalog record) can come out as its data
// fork alone under the name `host_name` and go back in under `auto` as the
// same file.
bool data_fork_keeps_everything(std::string_view host_name, const unsigned char* rec);

// The Macintosh name a MacBinary II, BinHex or AppleSingle file carries
// (MacRoman, made safe as the copy makes it); false when the file is not
// of that kind or has no name in it. Leaves `translation` as it was.
bool name_in_host_file(const char* dos_path, host_file_kind kind, std::string& name);
