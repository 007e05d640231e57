// The text program's name prompts on the status line, beside the DOS file
// name prompt of get_filename (mac_read.h): Macintosh names, which may hold
// every character MacRoman has (blanks, accents, punctuation), typed as
// the terminal sends them; and host names for the DOS pane's rename and new
// directory, which may hold blanks and punctuation too.
#pragma once

#include <string>

// Edits `name` (MacRoman; the proposal on entry) at the "Filename:" prompt.
// Every printable character a key types that MacRoman holds is taken (the
// Unicode character the keyboard reports, or the code page 437 one); what
// MacRoman can't hold is not. Nothing about the length or a ':' is refused
// here: the caller checks the name and says what is wrong. Empty after
// Escape or when everything was erased.
void get_mac_name(std::string& name);

// Edits `name` (code page 437) at the "Filename:" prompt for a host file or
// directory name: printable characters except those no host name may hold
// or DOS takes for path and wildcard syntax (\ / : * ? " < > |).
void get_host_name(std::string& name);

// Whether a Macintosh name can name an item: 1 to `max_length` characters
// (31 for files and folders, 27 for volumes), no ':'.
bool valid_mac_name(const std::string& name, unsigned max_length);
