// UTF-8 (the platform's strings) to UTF-16 (Windows' file names) and back.
#pragma once

#include <string>

namespace pc {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

} // namespace pc
