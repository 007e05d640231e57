// Messages, names and mounting for tarvex-cli's commands.
#include "cli/common.h"
#include "transfer/room_words.h"

#include <charconv>
#include <cstring>
#include <cstdio>

#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "transfer/charset.h"

namespace cli {

void report(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "tarvex-cli: %s\n", message.c_str());
}

int fail(const std::string& message)
{
    report(message);
    return exit_failure;
}

bool mac_from_utf8(std::string_view utf8, std::string& mac)
{
    mac.clear();
    charset::utf8_decoder decoder;
    char32_t points[2];
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (points[i] == charset::invalid_code_point)
                return false;
            int c = charset::unicode_to_macroman(points[i]);
            if (c < 0)
                return false;
            mac += char(c);
        }
        return true;
    };
    for (char c : utf8)
        if (!take(decoder.feed(static_cast<unsigned char>(c), points)))
            return false;
    return take(decoder.finish(points));
}

std::string utf8_from_mac(std::string_view mac) { return charset::macroman_to_utf8(mac); }

std::string utf8_from_mac(const unsigned char* mac, size_t length)
{
    return charset::macroman_to_utf8(std::string_view(reinterpret_cast<const char*>(mac), length));
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

bool mac_path_argument(const std::string& utf8, std::vector<unsigned char>& out)
{
    std::string mac;
    if (!mac_from_utf8(utf8, mac)) {
        report(in_quotes(utf8) + ": not valid UTF-8, or a character a Macintosh name can't hold");
        return false;
    }
    if (mac.find('\0') != std::string::npos) {
        report(in_quotes(utf8) + ": a Macintosh name can't hold a NUL character");
        return false;
    }
    out.assign(mac.begin(), mac.end());
    out.push_back(0);
    return true;
}

bool volume_index(const invocation& inv, int& index)
{
    index = 0;
    auto text = inv.value("-n");
    if (!text)
        return true;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [end, ec] = std::from_chars(first, last, index);
    if (ec != std::errc() || end != last || index < 0) {
        report("-n needs a volume number (0, 1, ...), not " + in_quotes(*text));
        return false;
    }
    return true;
}

bool mount_selected_volume(const invocation& inv)
{
    int index;
    if (!volume_index(inv, index))
        return false;
    const std::string& image = inv.images.front().path;
    volume.get_devices();
    int count = volume.num_volumes();
    if (count == 0) {
        report(image + ": no HFS volume found");
        return false;
    }
    if (index >= count) {
        report(image + ": there is no volume " + std::to_string(index) + " (volumes 0 to " +
               std::to_string(count - 1) + " were found)");
        return false;
    }
    if (volume.set_volume(index) == 0) {
        report(image + ": volume " + std::to_string(index) + " can't be selected");
        return false;
    }
    if (volume.read_vol_info() == 0) {
        report(image + ": volume " + std::to_string(index) + " can't be mounted (no HFS volume there, or unreadable)");
        return false;
    }
    unsigned char root[] = "";
    volume.mac_chdir(root);
    return true;
}

namespace {

unsigned kind_in(unsigned long dir, const unsigned char* name)
{
    if (dir == 0)
        return 0;
    unsigned char bytes[hfs::max_name_length + 1] = {};
    std::memcpy(bytes, name, strnlen(reinterpret_cast<const char*>(name), hfs::max_name_length));
    catalog_copy found;
    if (volume.find_catalog_node(dir, bytes, found.key, found.data) != search_results::found)
        return 0;
    // An empty name finds the folder's thread record, which is no item.
    unsigned type = record_type(found);
    return type == hfs::cdr::folder_type || type == hfs::cdr::file_type ? type : 0;
}

} // namespace

bool names_root(const std::vector<unsigned char>& path)
{
    return path.empty() || path[0] == 0 || (path[0] == ':' && (path.size() == 1 || path[1] == 0));
}

unsigned path_kind(const std::vector<unsigned char>& path)
{
    if (names_root(path))
        return hfs::cdr::folder_type;
    std::vector<unsigned char> copy = path;
    unsigned char name[hfs::max_name_length + 1] = {};
    unsigned long dir = 0;
    volume.filename_to_name_and_dir(copy.data(), name, dir);
    return kind_in(dir, name);
}

unsigned leaf_kind(const std::vector<unsigned char>& name) { return kind_in(volume.mac_get_dir(), name.data()); }

std::string describe_mac_result(int result)
{
    switch (result) {
    case mac_results::ok:
        return "done";
    case mac_results::invalid:
        if (const char* why = catalog_room_words(volume))
            return std::string("refused (") + why + ")";
        return "refused (invalid name or record, or the change is not allowed)";
    case mac_results::not_found:
        return "not found";
    case mac_results::exists:
        return "already exists";
    case mac_results::not_inserted:
        if (const char* why = catalog_room_words(volume))
            return std::string(why) + " (record not inserted)";
        return "record not inserted (the catalog could not be written)";
    case mac_results::not_empty:
        return "folder not empty";
    case mac_results::wrong_mode:
        return "wrong open mode";
    case mac_results::volume_full:
        return "volume full";
    case mac_results::io_error:
        return "a device read or write failed";
    case mac_results::read_only:
        return "the volume is read-only (a CD-ROM, or a locked volume); nothing was written";
    case mac_results::bad_map:
        return "the file's extents are damaged";
    default:
        return "failed (error " + std::to_string(result) + ")";
    }
}

} // namespace cli
