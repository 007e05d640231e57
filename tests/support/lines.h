// Lines of text for failure messages.
#pragma once

#include <string>
#include <vector>

// The lines, each ended by a newline.
std::string joined(const std::vector<std::string>& lines);
