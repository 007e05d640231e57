/*
 * Supports get and put on both sides of a copy. On the host side it maps a file's directory to
 * drive H:, expands wildcards and converts modification times to and from HFS dates. On the
 * Macintosh side it lists a folder through the engine's search position, resolves a path argument
 * to items and counts the files and bytes of a tree. Each listing changes the current folder,
 * which is why paths are kept from the root with mac_from_root and mac_join. wildcard_match is
 * shared by both sides, each with its own letter comparison.
 */
#include "cli/copy_paths.h"

#include <algorithm>
#include <chrono>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "platform/dos.h"
#include "transfer/mac_metadata.h"
#include "transfer/mac_misc.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The drive letter a host file's directory is mapped to.
constexpr char host_drive = 'H';

bool same_catalog_letter(char a, char b)
{
    // Each character is compared as a one-byte catalog name. A wildcard letter therefore matches
    // exactly when the catalog would treat the two one-letter names as equal.
    auto x = static_cast<unsigned char>(a), y = static_cast<unsigned char>(b);
    return compare_catalog_names(&x, 1, &y, 1) == 0;
}

} // namespace

bool host_dos_path(const fs::path& host_path, std::string& dos_path)
{
    std::error_code ec;
    // A relative argument is made absolute so that its parent directory can be mapped. A path with
    // no filename part, such as one ending in a separator, is refused.
    fs::path p = fs::absolute(host_path, ec);
    if (ec || !p.has_filename())
        return false;
    if (!pc::map_dos_drive(host_drive, p.parent_path().string()))
        return false;
    // The DOS path is always the mapped drive, a backslash and the bare file name, for example
    // "H:\report.txt".
    dos_path = std::string(1, host_drive) + ":\\" + p.filename().string();
    // The finished path must be strictly shorter than dos_path_size.
    return dos_path.size() < dos_path_size;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> expand_host_argument(const std::string& argument)
{
    std::error_code ec;
    fs::path p(argument);
    std::string pattern = p.filename().string();
    // symlink_status counts a dangling symlink as existing. Such an argument, or one with no '*'
    // or '?' in its last component, comes back unchanged.
    if (fs::exists(fs::symlink_status(p, ec)) || !has_wildcards(pattern))
        return {argument};
    fs::path dir = p.parent_path();
    std::vector<std::string> found;
    // An empty parent means the current directory. An unreadable directory yields no entries,
    // because the error goes into `ec`.
    for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
        std::string name = entry.path().filename().string();
        // As shells do: a leading '.' is matched only by a '.' in the pattern.
        if (name[0] == '.' && pattern[0] != '.')
            continue;
        if (wildcard_match(pattern, name, [](char a, char b) { return a == b; }))
            found.push_back((dir / name).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

uint32_t host_file_hfs_date(const fs::path& path)
{
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    // 0 is the "unknown" date that set_host_file_date ignores.
    if (ec)
        return 0;
    auto system = std::chrono::file_clock::to_sys(t);
    return hfs_date_from_host(std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
}

void set_host_file_date(const fs::path& path, uint32_t hfs_date)
{
    if (hfs_date == 0)
        return;
    auto system = std::chrono::system_clock::from_time_t(host_time_from_hfs(hfs_date));
    std::error_code ec;
    // Not being able to set the time loses nothing of the file.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(system), ec);
}

unsigned long long mac_item::size() const
{
    // A folder, or a record too short to hold the file fields, counts as 0 bytes.
    if (folder || record.size() < hfs::cdr::file_size)
        return 0;
    // The first addend is widened before the addition, so two 32-bit lengths such as 3 GiB of data
    // and 2 GiB of resource sum without wrapping.
    return (unsigned long long)get_be32(record.data(), hfs::fil::filLgLen) +
           get_be32(record.data(), hfs::fil::filRLgLen);
}

std::string mac_from_root(const std::string& path)
{
    // All leading colons are dropped. When the path is nothing but colons, find_first_not_of gives
    // npos, which min clamps to the size, so ":" and "::" both become "".
    return path.substr(std::min(path.find_first_not_of(':'), path.size()));
}

// For example, "" and "A" give "A", "Disk:Docs:" and "A" give "Disk:Docs:A", and "Disk" and "A"
// give "Disk:A".
std::string mac_join(const std::string& folder, const std::string& name)
{
    const std::string from_root = mac_from_root(folder);
    if (from_root.empty())
        return name;
    if (from_root.back() == ':')
        return from_root + name;
    return from_root + ":" + name;
}

bool list_mac_folder(const std::string& path, std::vector<mac_item>& items)
{
    items.clear();
    const std::string from_root = mac_from_root(path);
    std::vector<unsigned char> bytes(from_root.begin(), from_root.end());
    bytes.push_back(0);
    // The root needs no parsing. A zero from mac_parse_pathname means the path names no folder,
    // and the current folder is then left as it was.
    if (!from_root.empty() && volume.mac_parse_pathname(bytes.data()) == 0)
        return false;
    volume.mac_chdir(bytes.data());
    // The walk shares the engine's search position: nothing but the listing
    // calls may come between them.
    catalog_copy entry;
    if (!volume.mac_first_dir(entry.key, entry.data))
        return false;
    // Data of a non-folder or non-file record (such as a thread) is never kept.
    entry.clear(); // the folder's own thread record
    while (volume.mac_next_dir(entry.key, entry.data)) {
        if (entry.data) {
            uint8_t type = entry.data[hfs::cdr::cdrType];
            if (type == hfs::cdr::folder_type || type == hfs::cdr::file_type) {
                mac_item item;
                // The name length is clamped to max_name_length so that a damaged key can't make
                // the copy run past the name field.
                unsigned length = std::min<unsigned>(entry.key->bytes[hfs::catkey::name_length], hfs::max_name_length);
                item.name.assign(reinterpret_cast<const char*>(entry.key->bytes + hfs::catkey::ckrCName), length);
                item.folder = type == hfs::cdr::folder_type;
                unsigned size = item.folder ? hfs::cdr::folder_size : hfs::cdr::file_size;
                // Only the fixed size of the record's type is copied, which is what mac_item::size
                // reads.
                item.record.assign(entry.data, entry.data + size);
                items.push_back(std::move(item));
            }
        }
        entry.clear();
    }
    return true;
}

bool expand_mac_argument(const std::string& path, std::string& folder_path, std::vector<mac_item>& items)
{
    items.clear();
    std::size_t colon = path.rfind(':');
    // Both parts split at the last colon, and the folder part keeps its colon. "Disk:Docs:*.txt"
    // gives folder "Disk:Docs:" and leaf "*.txt", while "*.txt" gives folder "" and the same leaf.
    folder_path = colon == std::string::npos ? "" : path.substr(0, colon + 1);
    std::string leaf = colon == std::string::npos ? path : path.substr(colon + 1);
    std::vector<mac_item> listed;
    if (!list_mac_folder(folder_path, listed))
        return false;
    auto literal = std::find_if(listed.begin(), listed.end(), [&](const mac_item& item) {
        return compare_catalog_names(reinterpret_cast<const unsigned char*>(item.name.data()), unsigned(item.name.size()),
                                     reinterpret_cast<const unsigned char*>(leaf.data()), unsigned(leaf.size())) == 0;
    });
    // A name that exists as written is that item, wildcard characters or not
    // (a Macintosh name may hold '*' and '?').
    if (literal != listed.end()) {
        items.push_back(*literal);
        return true;
    }
    // A plain name that isn't found leaves `items` empty and still returns true. Only a folder
    // part that names no folder returns false.
    if (!has_wildcards(leaf))
        return true;
    // The matched items are moved out of `listed`, which is not read again.
    for (mac_item& item : listed)
        if (wildcard_match(leaf, item.name, same_catalog_letter))
            items.push_back(std::move(item));
    return true;
}

void count_mac_tree(const std::string& path, unsigned long long& files, unsigned long long& bytes)
{
    std::vector<mac_item> items;
    // A folder that can't be listed adds nothing, and the count goes on with its siblings.
    if (!list_mac_folder(path, items))
        return;
    for (const mac_item& item : items) {
        if (item.folder) {
            // The recursion uses a path built from the root because each listing changes the
            // current folder.
            count_mac_tree(mac_join(path, item.name), files, bytes);
        } else {
            ++files;
            bytes += item.size();
        }
    }
}

} // namespace cli
