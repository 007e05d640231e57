// A failed diskette format in words, for the front ends that format: the
// BIOS status the format ended with, told as the user can act on it.
#pragma once

#include <string>

// "Format failed: ...!" for a BIOS disk status (int 13h AH), or the bare
// status in hex for one no words fit.
std::string format_failure(int status);
