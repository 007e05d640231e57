// tarvex-cli ls and cat.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "cli/common.h"
#include "cli/copy_paths.h"
#include "cli/mac_display.h"
#include "transfer/mac_metadata.h"

namespace cli {

namespace {

// A type or creator as 4 characters, '?' for a byte that doesn't print.
std::string four_chars(const unsigned char* p)
{
    // Only printable ASCII bytes, 0x20 to 0x7E, appear as themselves; every other byte prints as
    // '?'.
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
    return s;
}

enum class listing_form { names, long_form, long_dates };

// Tab-separated columns. A folder row gives "d", its valence from dirVal, then with --long-dates
// its created and modified dates and Finder flags, then its name. A file row gives "f", type,
// creator, data-fork length and resource-fork length before the same optional columns.
void print_item(const mac_item& item, listing_form form)
{
    std::string name = utf8_from_mac(item.name);
    const unsigned char* d = item.record.data();
    if (form == listing_form::names) {
        std::printf("%s\n", name.c_str());
    } else if (item.folder) {
        std::printf("d\t%u", get_be16(d, hfs::dir::dirVal));
        if (form == listing_form::long_dates)
            std::printf("\t%s\t%s\t%s", hfs_date_text(get_be32(d, hfs::dir::dirCrDat)).c_str(),
                        hfs_date_text(get_be32(d, hfs::dir::dirMdDat)).c_str(),
                        flag_names(get_be16(d, hfs::dir::dirUsrInfo + finfo::fdFlags), false).c_str());
        std::printf("\t%s\n", name.c_str());
    } else {
        std::printf("f\t%s\t%s\t%lu\t%lu", four_chars(d + hfs::fil::file_type).c_str(),
                    four_chars(d + hfs::fil::file_creator).c_str(), (unsigned long)get_be32(d, hfs::fil::filLgLen),
                    (unsigned long)get_be32(d, hfs::fil::filRLgLen));
        if (form == listing_form::long_dates)
            std::printf("\t%s\t%s\t%s", hfs_date_text(get_be32(d, hfs::fil::filCrDat)).c_str(),
                        hfs_date_text(get_be32(d, hfs::fil::filMdDat)).c_str(),
                        flag_names(get_be16(d, hfs::fil::filUsrWds + finfo::fdFlags),
                                   (d[hfs::fil::filFlags] & file_flag::locked) != 0)
                            .c_str());
        std::printf("\t%s\n", name.c_str());
    }
}

// -R: each folder below `path` with a "PATH:" line before its items and a
// blank line between folders, as ls -R shows directories.
bool list_below(const std::string& path, const std::vector<mac_item>& items, listing_form form)
{
    // A folder that can't be read is reported and marks the result as failed, but its sibling
    // folders are still listed.
    bool ok = true;
    for (const mac_item& item : items) {
        if (!item.folder)
            continue;
        std::string sub = mac_join(path, item.name);
        std::vector<mac_item> inside;
        if (!list_mac_folder(sub, inside)) {
            report(in_quotes(utf8_from_mac(sub)) + ": the folder can't be read");
            ok = false;
            continue;
        }
        std::printf("\n%s:\n", utf8_from_mac(sub).c_str());
        for (const mac_item& i : inside)
            print_item(i, form);
        // The recursive call comes before `&& ok`, so the subtree is still listed after an earlier
        // folder has failed.
        ok = list_below(sub, inside, form) && ok;
    }
    return ok;
}

} // namespace

int run_ls(const invocation& inv)
{
    // A path holding only the terminating zero is the root folder, used when no argument is given.
    std::vector<unsigned char> path{0};
    if (!inv.args.empty() && !mac_path_argument(inv.args[0], path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    const listing_form form = inv.has_flag("--long-dates") ? listing_form::long_dates
                              : inv.has_flag("-l")         ? listing_form::long_form
                                                           : listing_form::names;
    const bool recursive = inv.has_flag("-R");
    std::string mac(path.begin(), path.end() - 1);
    std::vector<mac_item> items;
    std::string folder = mac;
    // Wildcards count only in the last path component. A pattern that does not itself name an
    // item, such as "Docs:*.txt", lists the matching items of its folder.
    if (has_wildcards(mac.substr(mac.rfind(':') == std::string::npos ? 0 : mac.rfind(':') + 1)) &&
        volume.mac_parse_pathname(path.data()) == 0) {
        // Items of a folder that match: shown as its listing would show them.
        if (!expand_mac_argument(mac, folder, items))
            return fail(in_quotes(inv.args[0]) + ": no such folder");
        if (items.empty())
            return fail(in_quotes(inv.args[0]) + ": no item matches");
    } else {
        // An empty path is the root and is always listed; any other path must already exist.
        if (!mac.empty() && volume.mac_parse_pathname(path.data()) == 0)
            return fail(in_quotes(inv.args[0]) + ": no such folder");
        if (!list_mac_folder(mac, items))
            return fail("the folder's thread record can't be read");
        // The -R header names the starting folder: ":" for the root, the path as given when it
        // already ends in ':', and otherwise the path with ':' added.
        if (recursive)
            std::printf("%s\n", mac.empty() || mac.back() == ':' ? (mac.empty() ? ":" : utf8_from_mac(mac).c_str())
                                                                : (utf8_from_mac(mac) + ":").c_str());
    }
    for (const mac_item& item : items)
        print_item(item, form);
    // In the wildcard case `folder` is the folder holding the matches, so matched folders are
    // listed below it.
    if (recursive && !list_below(folder, items, form))
        return exit_failure;
    return exit_ok;
}

int run_cat(const invocation& inv)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(inv.args[0], path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    // A kind of 0 means no item has that path; any other kind that is not a file record is a
    // folder.
    if (unsigned kind = path_kind(path); kind != hfs::cdr::file_type)
        return fail(in_quotes(inv.args[0]) + (kind == 0 ? ": no such file" : ": is a folder; cat writes a file's fork"));
    mac_file_info* file = nullptr;
    int opened = volume.mac_open(path.data(), open_flags::read, file);
    if (opened != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + ": " + describe_mac_result(opened));

    const bool resource = inv.has_flag("--rsrc");
    // The fork's logical length from the catalog record decides how many bytes are read.
    unsigned long length = get_be32(file->rec, resource ? hfs::fil::filRLgLen : hfs::fil::filLgLen);
    constexpr unsigned long chunk_size = 16384;
    auto free_buffer = [](unsigned char* p) { volume.free_buffer(p); };
    // The buffer comes from the volume and goes back through volume.free_buffer when this function
    // returns, on every path.
    std::unique_ptr<unsigned char, decltype(free_buffer)> buffer(volume.get_buffer(chunk_size), free_buffer);
    int status = exit_ok;
    if (!buffer) {
        status = fail("out of memory");
    } else {
        // The fork is read in 16 KiB pieces: a 40000-byte fork is read as 16384, 16384 and 7232
        // bytes. A short read or a failed write ends the loop with a failure.
        while (length > 0) {
            unsigned long chunk = std::min(length, chunk_size);
            long got = resource ? volume.mac_res_read(file, buffer.get(), chunk)
                                : volume.mac_data_read(file, buffer.get(), chunk);
            if (got > 0 && std::fwrite(buffer.get(), 1, size_t(got), stdout) != size_t(got)) {
                status = fail("error writing standard output");
                break;
            }
            if (got != long(chunk)) {
                status = fail(in_quotes(inv.args[0]) + ": Error reading Macintosh file!");
                break;
            }
            length -= chunk;
        }
    }
    // The file is closed on every path once it has opened, including after an error.
    volume.mac_close(file);
    return status;
}

} // namespace cli
