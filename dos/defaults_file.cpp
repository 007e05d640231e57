/*
 * Stores the chosen translation as a two-byte little-endian file in the user's settings directory
 * and reads it back. The path is built from XDG_CONFIG_HOME, or else HOME/.config, followed by
 * tarvex/TARVEX.INF. The byte helpers convert between a number and those two bytes, and the read
 * and write functions wrap them in host file I/O.
 */
#include "dos/defaults_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "transfer/translation.h"

namespace {

constexpr const char* file_name = "TARVEX.INF";
constexpr std::size_t file_size = 2;

bool absolute_directory(const char* value) { return value && value[0] == '/'; }

} // namespace

std::string defaults_file_path(const char* xdg_config_home, const char* home)
{
    std::filesystem::path base;
    if (absolute_directory(xdg_config_home))
        base = xdg_config_home;
    else if (absolute_directory(home))
        base = std::filesystem::path(home) / ".config";
    else
        return {};
    return (base / "tarvex" / file_name).string();
}

std::string defaults_file_bytes(int translation)
{
    // Low byte first: translation 5 gives 05 00.
    return std::string{char(translation & 0xFF), char((translation >> 8) & 0xFF)};
}

std::optional<int> defaults_file_value(const std::string& bytes)
{
    if (bytes.size() != file_size)
        return std::nullopt;
    // The bytes are read as a signed 16-bit value, so FF FF becomes -1 and fails the range check.
    int value = int16_t(uint16_t(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8)));
    // Only the program writes this file; anything else is damage.
    if (value < 0 || value >= translation_count)
        return std::nullopt;
    return value;
}

std::optional<int> read_defaults_file(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the file size is asked for, so a longer file reads 3 bytes and is
    // rejected.
    std::string bytes(file_size + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return defaults_file_value(bytes);
}

bool write_defaults_file(const std::string& path, int translation)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // An error here is ignored; the open below then fails and bool(out) is false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes = defaults_file_bytes(translation);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}
