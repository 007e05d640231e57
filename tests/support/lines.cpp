/*
 * Joins lines into one string, each followed by a newline.
 */
#include "support/lines.h"

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}
