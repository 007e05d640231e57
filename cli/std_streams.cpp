/*
 * Moves bytes between the process's standard streams and host files, and makes a temporary file
 * that is removed when its owner is destroyed. spool_standard_input copies stdin into a path, and
 * copy_to_standard_output copies a path onto stdout. Both switch the standard stream to binary
 * mode first, copy through a 64 KiB buffer, and return false when an open, read, write, close or
 * flush fails.
 */
#include "cli/std_streams.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr std::size_t chunk = 65536;

void binary_mode(std::FILE* f)
{
#ifdef _WIN32
    // Windows would turn CR LF into LF on the way.
    _setmode(_fileno(f), _O_BINARY);
#else
    (void)f;
#endif
}

} // namespace

temp_file::temp_file()
{
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        return;
    std::random_device random;
    // Up to 100 random names are tried; if the temporary directory is unknown or every try fails,
    // path_ stays empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = dir / ("tarvex-cli-" + std::to_string(random()) + ".tmp");
        // A random name, so that two runs don't share one.
        if (fs::exists(candidate, ec))
            continue;
        // Creating the file claims the name; the handle is closed at once, leaving an empty file
        // for later writers.
        if (std::FILE* f = std::fopen(candidate.string().c_str(), "wb")) {
            std::fclose(f);
            path_ = candidate;
            return;
        }
    }
}

temp_file::~temp_file()
{
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

bool spool_standard_input(const fs::path& to)
{
    binary_mode(stdin);
    std::FILE* out = std::fopen(to.string().c_str(), "wb");
    if (!out)
        return false;
    std::vector<char> buffer(chunk);
    bool ok = true;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin))
        if (std::fwrite(buffer.data(), 1, n, out) != n) {
            ok = false;
            break;
        }
    // fread returns 0 both at end of file and on error, so ferror tells the two apart.
    if (std::ferror(stdin))
        ok = false;
    // Buffered output may only fail when it is written out at close.
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

bool copy_to_standard_output(const fs::path& from)
{
    binary_mode(stdout);
    std::FILE* in = std::fopen(from.string().c_str(), "rb");
    if (!in)
        return false;
    std::vector<char> buffer(chunk);
    bool ok = true;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in))
        if (std::fwrite(buffer.data(), 1, n, stdout) != n) {
            ok = false;
            break;
        }
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    // stdout stays open, so it is flushed here to catch a late write failure.
    return ok && std::fflush(stdout) == 0;
}

} // namespace cli
