// The text program's defaults file: the translation last chosen, 2 bytes
// (a little-endian 16-bit number), read at start and written at every
// normal end. It lives where Linux programs keep their settings,
// $XDG_CONFIG_HOME/tarvex/TARVEX.INF, or ~/.config/tarvex/TARVEX.INF when
// XDG_CONFIG_HOME is unset; a TARVEX.INF left in the start directory by
// earlier versions is still read when there is none there, but never
// written.
#pragma once

#include <optional>
#include <string>

// The file's host path from the two environment values (either may be
// null); empty when neither names an absolute directory (the XDG base
// directory rules ignore a relative one), and then no file is written.
std::string defaults_file_path(const char* xdg_config_home, const char* home);

// The translation saved in the host file `path`, when it holds one the
// program can have written (0 to 9).
std::optional<int> read_defaults_file(const std::string& path);

// Writes `translation` to the host file `path`, making its directory when
// needed; false when it can't (nothing is said: the translation is only
// not remembered).
bool write_defaults_file(const std::string& path, int translation);

// The two bytes of the file, and the value they hold, if the program can
// have written it.
std::string defaults_file_bytes(int translation);
std::optional<int> defaults_file_value(const std::string& bytes);
