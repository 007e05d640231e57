// tarvex-cli get and put: the transfer module's copy sequences, the same the
// programs run, with the host file reached through the stand-in DOS (a drive
// letter mapped onto the host file's directory).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "cli/common.h"
#include "platform/dos.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

namespace cli {

namespace {

// The drive letter the host file's directory is mapped to.
constexpr char host_drive = 'H';
// Copies of at least this many bytes show progress on a terminal.
constexpr unsigned long long progress_threshold = 1024 * 1024;

// The transfer buffer, taken for one copy and given back after it.
class transfer_buffer {
public:
    transfer_buffer() { copy_buf = volume.get_buffer(copy_buf_size); }
    ~transfer_buffer()
    {
        if (copy_buf)
            volume.free_buffer(copy_buf);
        copy_buf = nullptr;
    }
    transfer_buffer(const transfer_buffer&) = delete;
    transfer_buffer& operator=(const transfer_buffer&) = delete;
    bool ok() const { return copy_buf != nullptr; }
};

// Progress on standard error while a copy runs, when that is a terminal.
class progress_display {
public:
    // `known_total`: the size to show when the transfer does not know its
    // total (a host file brought in).
    explicit progress_display(const std::string& what, unsigned long long known_total = 0)
    {
        if (!isatty(STDERR_FILENO))
            return;
        transfer_progress = [this, what, known_total](unsigned long long done, unsigned long long total) {
            if (total == 0)
                total = known_total;
            if (total < progress_threshold && done < progress_threshold)
                return;
            // Redrawn when the percentage (or, without a total, the MiB
            // count) changes, not after every chunk.
            unsigned long long step = total > 0 ? std::min<unsigned long long>(done, total) * 100 / total
                                                : done / progress_threshold;
            if (shown && step == last_step)
                return;
            shown = true;
            last_step = step;
            if (total > 0)
                std::fprintf(stderr, "\r%s: %3llu%% (%llu of %llu bytes)", what.c_str(), step, done, total);
            else
                std::fprintf(stderr, "\r%s: %llu bytes", what.c_str(), done);
        };
    }
    ~progress_display()
    {
        transfer_progress = nullptr;
        if (shown)
            std::fprintf(stderr, "\n");
    }
    progress_display(const progress_display&) = delete;
    progress_display& operator=(const progress_display&) = delete;

private:
    bool shown = false;
    unsigned long long last_step = 0;
};

// -t: a keyword or an index; false after reporting a bad one.
bool select_translation(const invocation& inv)
{
    std::string word = inv.value("-t").value_or("macbinary");
    int index = translation_index(word.c_str());
    if (index < 0) {
        report("-t " + in_quotes(word) +
               ": not a translation (macbinary, hqx, text, pcx, postscript, eps, mod, excel, tiff, data, or 0 to 9)");
        return false;
    }
    translation = index;
    return true;
}

// The DOS path of a host file, with its directory mapped to a drive letter.
bool host_file_as_dos_path(const std::string& host_path, std::string& dos_path, std::string& base_name)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(host_path, ec);
    if (ec || !p.has_filename())
        return false;
    base_name = p.filename().string();
    std::filesystem::path dir = p.parent_path();
    if (!pc::map_dos_drive(host_drive, dir.string()))
        return false;
    dos_path = std::string(1, host_drive) + ":\\" + base_name;
    return dos_path.size() < dos_path_size;
}

// Splits a Mac path into its folder (made current) and the leaf name.
// exit_ok; exit_usage when the argument can't be a file's path,
// exit_failure when its folder is not there (both reported).
int enter_folder_of(const std::string& utf8_path, std::vector<unsigned char>& leaf)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(utf8_path, path))
        return exit_usage;
    std::string mac(path.begin(), path.end() - 1);
    size_t colon = mac.rfind(':');
    std::string folder = colon == std::string::npos ? "" : mac.substr(0, colon);
    std::string name = colon == std::string::npos ? mac : mac.substr(colon + 1);
    if (name.empty() || name.size() > hfs::max_name_length) {
        report(in_quotes(utf8_path) + ": not a file name");
        return exit_usage;
    }
    if (!folder.empty()) {
        std::vector<unsigned char> folder_bytes(folder.begin(), folder.end());
        folder_bytes.push_back(0);
        if (volume.mac_parse_pathname(folder_bytes.data()) == 0) {
            report(in_quotes(utf8_from_mac(folder)) + ": no such folder");
            return exit_failure;
        }
        volume.mac_chdir(folder_bytes.data());
    }
    leaf.assign(name.begin(), name.end());
    leaf.push_back(0);
    return exit_ok;
}

} // namespace

int run_get(const invocation& inv)
{
    if (!select_translation(inv))
        return exit_usage;
    const std::string& mac_path = inv.args[0];
    const std::string& host_path = inv.args[1];
    std::string dos_path, base_name;
    if (!host_file_as_dos_path(host_path, dos_path, base_name))
        return fail(host_path + ": the host file can't be reached");
    if (!mount_selected_volume(inv))
        return exit_failure;
    std::vector<unsigned char> leaf;
    if (int entered = enter_folder_of(mac_path, leaf); entered != exit_ok)
        return entered;
    if (unsigned kind = leaf_kind(leaf); kind != hfs::cdr::file_type)
        return fail(in_quotes(mac_path) + (kind == 0 ? ": no such file" : ": is a folder; get copies a file"));
    transfer_buffer buffer;
    if (!buffer.ok())
        return fail("out of memory for the transfer buffer");
    copy_status status;
    {
        progress_display progress(mac_path);
        status = copy_mac_to_pc(leaf.data(), dos_path.c_str());
    }
    if (status != copy_status::done)
        return fail(mac_path + ": " + copy_status_text(status));
    return exit_ok;
}

int run_put(const invocation& inv)
{
    if (!select_translation(inv))
        return exit_usage;
    unsigned char type[4], creator[4];
    const unsigned char* type_given = nullptr;
    const unsigned char* creator_given = nullptr;
    for (auto [option, out, given] : {std::tuple{"--type", type, &type_given}, {"--creator", creator, &creator_given}}) {
        auto text = inv.value(option);
        if (!text)
            continue;
        std::string mac;
        if (!mac_from_utf8(*text, mac) || mac.size() != 4) {
            report(std::string(option) + " " + in_quotes(*text) + ": give exactly 4 Macintosh characters");
            return exit_usage;
        }
        if (translation == translations::macbinary || translation == translations::hqx) {
            report(std::string(option) + ": MacBinary II and BinHex files carry their own type and creator");
            return exit_usage;
        }
        std::memcpy(out, mac.data(), 4);
        *given = out;
    }

    const std::string& host_path = inv.args[0];
    std::string dos_path, base_name;
    if (std::filesystem::is_directory(host_path))
        return fail(host_path + ": is a directory; put copies a file");
    if (!std::filesystem::is_regular_file(host_path))
        return fail(host_path + ": no such file");
    if (!host_file_as_dos_path(host_path, dos_path, base_name))
        return fail(host_path + ": the host file can't be reached");
    // The Macintosh name under translations 2 to 9: the host file's name.
    std::string mac_name;
    if (!mac_from_utf8(base_name, mac_name))
        return fail(host_path + ": the file's name has characters a Macintosh name can't hold");
    if (translation != translations::macbinary && translation != translations::hqx) {
        if (mac_name.find(':') != std::string::npos)
            return fail(host_path + ": a Macintosh name can't hold ':'");
        if (mac_name.size() > hfs::max_name_length)
            return fail(host_path + ": the name is longer than the 31 characters a Macintosh name can have");
    }
    std::vector<unsigned char> dos_name(mac_name.begin(), mac_name.end());
    dos_name.push_back(0);

    if (!mount_selected_volume(inv))
        return exit_failure;
    if (inv.args.size() > 1) {
        std::vector<unsigned char> folder;
        if (!mac_path_argument(inv.args[1], folder))
            return exit_usage;
        if (folder[0] != 0) {
            if (volume.mac_parse_pathname(folder.data()) == 0)
                return fail(in_quotes(inv.args[1]) + ": no such folder");
            volume.mac_chdir(folder.data());
        }
    }
    transfer_buffer buffer;
    if (!buffer.ok())
        return fail("out of memory for the transfer buffer");
    unsigned char given_name[64] = {};
    copy_status status;
    {
        std::error_code ec;
        auto size = std::filesystem::file_size(host_path, ec);
        progress_display progress(host_path, ec ? 0 : (unsigned long long)size);
        status = copy_pc_to_mac(dos_path.c_str(), dos_name.data(), type_given, creator_given, given_name);
    }
    // A file that is not in the translation's format can still be copied
    // byte for byte: say how.
    if (copy_status_advice(status)[0] != 0)
        return fail(host_path + ": " + copy_status_text(status) + " (put -t data copies the file as it is)");
    if (status != copy_status::done)
        return fail(host_path + ": " + copy_status_text(status));
    return exit_ok;
}

} // namespace cli
