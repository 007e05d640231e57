// Names between the mounted volume and the tools that use the mount.
//
// A Macintosh name is 1 to 31 MacRoman characters, any of them but ':'; the
// mount shows it in UTF-8, with '/' (which no Linux name can hold) as ':',
// as macOS shows it, and takes ':' back as '/'. A host name that can't be a
// Macintosh name is refused, never changed: a tool that asked for one name
// must not find its file under another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mount {

// The UTF-8 name shown for a Macintosh name (MacRoman bytes).
std::string host_name_from_mac(std::string_view mac);

// The Macintosh name for one host name: 0, or ENAMETOOLONG (over 31
// characters), EILSEQ (not UTF-8, or a character MacRoman lacks), EINVAL
// (empty, or a NUL).
int mac_name_from_host(std::string_view host, std::string& mac);

// The Macintosh names along a host path ("/Folder/File" -> "Folder",
// "File"; "/" -> none): 0 or the first name's errno.
int mac_names_from_host_path(std::string_view host_path, std::vector<std::string>& names);

} // namespace mount
