// tarvex-cli ls and cat.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "cli/common.h"

namespace cli {

namespace {

// The copies a listing step hands back belong to us.
using listing_entry = catalog_copy;

// A type or creator as 4 characters, '?' for a byte that doesn't print.
std::string four_chars(const unsigned char* p)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
    return s;
}

std::string key_name(const cat_key* key)
{
    unsigned length = std::min<unsigned>(key->bytes[hfs::catkey::name_length], hfs::max_name_length);
    return utf8_from_mac(key->bytes + hfs::catkey::ckrCName, length);
}

void print_entry(const listing_entry& entry, bool long_form)
{
    if (!entry.data)
        return; // a record of a kind a folder listing doesn't show
    std::string name = key_name(entry.key);
    uint8_t type = entry.data[hfs::cdr::cdrType];
    if (type != hfs::cdr::folder_type && type != hfs::cdr::file_type)
        return;
    if (!long_form) {
        std::printf("%s\n", name.c_str());
    } else if (type == hfs::cdr::folder_type) {
        std::printf("d\t%u\t%s\n", get_be16(entry.data, hfs::dir::dirVal), name.c_str());
    } else {
        const unsigned char* d = entry.data;
        std::printf("f\t%s\t%s\t%lu\t%lu\t%s\n", four_chars(d + hfs::fil::file_type).c_str(),
                    four_chars(d + hfs::fil::file_creator).c_str(), (unsigned long)get_be32(d, hfs::fil::filLgLen),
                    (unsigned long)get_be32(d, hfs::fil::filRLgLen), name.c_str());
    }
}

} // namespace

int run_ls(const invocation& inv)
{
    std::vector<unsigned char> path{0};
    if (!inv.args.empty() && !mac_path_argument(inv.args[0], path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    if (path[0] != 0) {
        if (volume.mac_parse_pathname(path.data()) == 0)
            return fail(in_quotes(inv.args[0]) + ": no such folder");
        volume.mac_chdir(path.data());
    }
    const bool long_form = inv.has_flag("-l");
    // The walk shares the engine's search position: nothing but the listing
    // calls may come between them.
    listing_entry entry;
    if (!volume.mac_first_dir(entry.key, entry.data))
        return fail("the folder's thread record can't be read");
    entry.clear(); // the folder's own thread record, not shown
    while (volume.mac_next_dir(entry.key, entry.data)) {
        print_entry(entry, long_form);
        entry.clear();
    }
    return exit_ok;
}

int run_cat(const invocation& inv)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(inv.args[0], path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    if (unsigned kind = path_kind(path); kind != hfs::cdr::file_type)
        return fail(in_quotes(inv.args[0]) + (kind == 0 ? ": no such file" : ": is a folder; cat writes a file's fork"));
    mac_file_info* file = nullptr;
    int opened = volume.mac_open(path.data(), open_flags::read, file);
    if (opened != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + ": " + describe_mac_result(opened));

    const bool resource = inv.has_flag("--rsrc");
    unsigned long length = get_be32(file->rec, resource ? hfs::fil::filRLgLen : hfs::fil::filLgLen);
    constexpr unsigned long chunk_size = 16384;
    auto free_buffer = [](unsigned char* p) { volume.free_buffer(p); };
    std::unique_ptr<unsigned char, decltype(free_buffer)> buffer(volume.get_buffer(chunk_size), free_buffer);
    int status = exit_ok;
    if (!buffer) {
        status = fail("out of memory");
    } else {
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
    volume.mac_close(file);
    return status;
}

} // namespace cli
