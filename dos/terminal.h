// The terminal that stands in for the PC's monitor and keyboard: shows the
// stand-in BIOS text screen (80 x 25 cells of code page 437 characters and
// colour attributes) with ncurses, and turns the terminal's keys into the
// BIOS key codes (scan code and character) that int 16h hands out.
//
// start() takes over the terminal and hooks itself into the video service
// (to show progress while the program works) and the keyboard service (as
// its key source). stop() gives the terminal back as it was; it is safe to
// call more than once, and it also runs at exit, on std::terminate and on
// the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which
// also finish the attached images (DiskCopy checksums) where that is safe.
#pragma once

#include <string>

namespace terminal {

bool start(std::string& error);
void stop();
bool active();

} // namespace terminal
