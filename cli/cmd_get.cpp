// tarvex-cli get: Macintosh files and folders to the host, through the
// transfer module's one-file copies.
//
// Forms, as cp and hcopy take them: `get IMAGE MACPATH HOSTFILE` copies one
// file (as before); with several MACPATHs, a wildcard or -r the last
// argument is a host directory, into which each item goes under its host
// name; `get -r IMAGE FOLDER NEWDIR` makes NEWDIR the copy of FOLDER; and
// `get IMAGE MACPATH -` writes the file to standard output.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "cli/common.h"
#include "cli/copy_format.h"
#include "cli/copy_paths.h"
#include "cli/copy_run.h"
#include "cli/std_streams.h"
#include "cli/transfer_buffer.h"
#include "transfer/apple_double.h"
#include "transfer/auto_translation.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/host_names.h"
#include "transfer/translation.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The longest host name most file systems take, in bytes.
constexpr std::size_t host_name_max = 255;

// Copies Macintosh items to the host in the chosen format, reporting each file's start, end and
// failure to the shared copy_run.
class getter {
public:
    getter(const copy_format& format, copy_run& run) : format_(format), run_(run) {}

    // One Macintosh file of `folder` (made current) to the host file `target`.
    void file(const std::string& folder, const mac_item& item, const fs::path& target, const std::string& shown);
    // A file into host directory `dir`, named after it; `claims` are the
    // names given out in `dir`.
    void file_into(const std::string& folder, const mac_item& item, const fs::path& dir, name_claims& claims,
                   const std::string& shown);
    // A folder's whole tree into host directory `dir` (made when missing).
    void folder(const std::string& path, const fs::path& dir, const std::string& shown);

private:
    copy_format format_;
    // Held by reference: the copy_run must outlive the getter, and its stop state and counts are
    // shared by every call.
    copy_run& run_;
};

// The translation that auto takes for one file.
int auto_translation_for(const mac_item& item, const std::string& host_name)
{
    // Auto picks a plain data copy when the data fork alone keeps all of the file's content for
    // that host name, and MacBinary otherwise.
    return data_fork_keeps_everything(host_name, item.record.data()) ? translations::data : translations::macbinary;
}

// Each file first makes its own folder current, since folder() walks several folders and the copy
// routines take a bare name relative to the current folder.
void getter::file(const std::string& folder, const mac_item& item, const fs::path& target, const std::string& shown)
{
    if (run_.stopped())
        return;
    const std::string folder_from_root = mac_from_root(folder);
    std::vector<unsigned char> folder_bytes(folder_from_root.begin(), folder_from_root.end());
    folder_bytes.push_back(0);
    volume.mac_chdir(folder_bytes.data());
    std::vector<unsigned char> name(item.name.begin(), item.name.end());
    name.push_back(0);

    run_.start_file(shown);
    std::string dos_path;
    copy_status status;
    // end_file is still called on this early failure, so that every start_file has its matching
    // end_file.
    if (!host_dos_path(target, dos_path)) {
        run_.failed(target.string(), "the host file can't be reached");
        run_.end_file();
        return;
    }
    // AppleSingle and AppleDouble have their own copy routines; every other format goes through
    // copy_mac_to_pc with the global translation.
    if (format_.kind == copy_kind::apple_single) {
        status = copy_mac_to_apple_single(name.data(), dos_path.c_str());
    } else if (format_.kind == copy_kind::apple_double) {
        std::string header_dos_path;
        // The AppleDouble header sits in the same host directory as the data file, under the
        // header prefix followed by the data file's name.
        fs::path header = target.parent_path() / (apple_double::header_prefix + target.filename().string());
        if (!host_dos_path(header, header_dos_path) || !host_dos_path(target, dos_path))
            status = copy_status::pc_create_failed;
        else
            status = copy_mac_to_apple_double(name.data(), dos_path.c_str(), header_dos_path.c_str());
    } else {
        // The global translation is set for every file, because automatic mode may choose
        // differently from one file to the next.
        translation = format_.kind == copy_kind::automatic ? auto_translation_for(item, target.filename().string())
                                                           : format_.translation;
        status = copy_mac_to_pc(name.data(), dos_path.c_str());
    }
    if (status != copy_status::done) {
        run_.failed(utf8_from_mac(mac_join(folder, item.name)), copy_status_text(status));
    } else {
        // Only on success does the host file take the modification date from the file's catalog
        // record.
        set_host_file_date(target, get_be32(item.record.data(), hfs::fil::filMdDat));
    }
    run_.end_file();
}

void getter::file_into(const std::string& folder, const mac_item& item, const fs::path& dir, name_claims& claims,
                       const std::string& shown)
{
    // The host name is the Macintosh name turned into a host name plus the suffix that the format
    // and translation add; automatic mode uses the suffix of the translation that
    // auto_translation_for picks for this file.
    std::string base = host_name_from_mac(item.name);
    int t = format_.kind == copy_kind::automatic ? auto_translation_for(item, base) : format_.translation;
    copy_kind kind = format_.kind == copy_kind::automatic ? copy_kind::translation : format_.kind;
    std::string wanted = base + host_suffix(kind, t, base);
    std::string host_name = claims.claim(wanted);
    // With AppleDouble the prefixed header name must also be unused, so claim is called again for
    // another name until the header name is free, and that header name is then recorded.
    if (format_.kind == copy_kind::apple_double) {
        // The header file beside it must be free too.
        while (claims.taken(apple_double::header_prefix + host_name))
            host_name = claims.claim(wanted);
        claims.add(apple_double::header_prefix + host_name);
    }
    // A renamed item is still copied, but with a warning that names both the wanted name and the
    // one used.
    if (host_name != wanted)
        run_.warn(in_quotes(utf8_from_mac(mac_join(folder, item.name))) + " saved as " +
                  in_quotes((dir / host_name).string()) + ": " + in_quotes(wanted) + " is another item's name there");
    file(folder, item, dir / host_name, shown);
}

void getter::folder(const std::string& path, const fs::path& dir, const std::string& shown)
{
    if (run_.stopped())
        return;
    std::error_code ec;
    // Errors from making the directory are ignored; what counts is whether a directory is there
    // afterwards, so one that already exists is fine.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        run_.failed(dir.string(), "the host directory can't be made");
        return;
    }
    std::vector<mac_item> items;
    if (!list_mac_folder(path, items)) {
        run_.failed(utf8_from_mac(path), "the folder can't be read");
        return;
    }
    // A fresh set of claims for each host directory, matched without regard to ASCII case, so that
    // "A" and "a" cannot both be used on a case-insensitive host.
    name_claims claims(name_claims::folding::ascii_case, host_name_max);
    // Files first, then the folders below (so that only one folder's list
    // is held at each level).
    std::vector<std::pair<std::string, fs::path>> folders;
    // Files are copied as they are met; subfolders only get their host name claimed here, so file
    // and folder names share one set of claims.
    for (const mac_item& item : items) {
        if (run_.stopped())
            return;
        std::string item_shown = shown.empty() ? utf8_from_mac(item.name) : shown + ":" + utf8_from_mac(item.name);
        if (item.folder) {
            std::string wanted = host_name_from_mac(item.name);
            std::string host_name = claims.claim(wanted);
            if (host_name != wanted)
                run_.warn(in_quotes(item_shown) + " saved as " + in_quotes((dir / host_name).string()) + ": " +
                          in_quotes(wanted) + " is another item's name there");
            folders.emplace_back(item.name, dir / host_name);
        } else {
            file_into(path, item, dir, claims, item_shown);
        }
    }
    // Subfolders are copied after all files, depth first, each with its own items list and its own
    // claims.
    for (const auto& [name, sub] : folders)
        folder(mac_join(path, name), sub, shown.empty() ? utf8_from_mac(name) : shown + ":" + utf8_from_mac(name));
}

// What a MACPATH argument names: items with their folder.
struct source {
    // Kept for messages, as the user typed it.
    std::string argument;
    std::string folder;            // the folder holding the items ("" root)
    std::vector<mac_item> items;
    // Set for a path that ends at a folder, such as "", ":" or "Docs:"; then only whole_path is
    // filled, and folder and items stay empty.
    bool whole_folder = false;     // the argument names a folder by its path
    std::string whole_path;
};

// Turns one MACPATH argument into either a whole folder or the items that it (or its wildcards)
// names, reporting the reason when it resolves to nothing.
bool resolve_source(const std::string& argument, source& out)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(argument, path))
        return false;
    std::string mac(path.begin(), path.end() - 1);
    out.argument = argument;
    // A path that ends at a folder (the root "", ":", "Folder:") is that
    // folder.
    if (mac.empty() || mac.back() == ':') {
        if (volume.mac_parse_pathname(path.data()) == 0) {
            report(in_quotes(argument) + ": no such folder");
            return false;
        }
        out.whole_folder = true;
        out.whole_path = mac;
        return true;
    }
    if (!expand_mac_argument(mac, out.folder, out.items)) {
        report(in_quotes(argument) + ": no such folder");
        return false;
    }
    // An empty match is reported as "no item matches" for a pattern, and as "no such file" for a
    // plain name.
    if (out.items.empty() && has_wildcards(mac)) {
        report(in_quotes(argument) + ": no item matches");
        return false;
    }
    if (out.items.empty()) {
        report(in_quotes(argument) + ": no such file");
        return false;
    }
    return true;
}

// `get IMAGE MACPATH -`.
int get_to_stdout(const source& src, const copy_format& format)
{
    // Exactly one file is allowed: no whole folder, no several matches and no folder item.
    if (src.whole_folder || src.items.size() != 1 || src.items[0].folder)
        return fail(in_quotes(src.argument) + ": only one file can go to standard output");
    if (format.kind == copy_kind::apple_double)
        return fail("AppleDouble makes two files; standard output takes one");
    // The file is first copied to a temporary host file and then copied to standard output, since
    // the copy routines write to a host path.
    temp_file spool;
    if (spool.path().empty())
        return fail("no temporary file for standard output");
    copy_run run(false, true);
    getter(format, run).file(src.folder, src.items[0], spool.path(), utf8_from_mac(src.items[0].name));
    if (run.exit_status() != exit_ok)
        return exit_failure;
    if (!copy_to_standard_output(spool.path()))
        return fail("error writing standard output");
    return exit_ok;
}

} // namespace

// The last argument is always the destination. Several sources, a wildcard or -r make this a
// many-item copy, and format selection is told so.
int run_get(const invocation& inv)
{
    const bool recursive = inv.has_flag("-r");
    const std::vector<std::string> sources(inv.args.begin(), inv.args.end() - 1);
    const std::string& destination = inv.args.back();
    bool wildcards = false;
    for (const std::string& s : sources)
        wildcards = wildcards || has_wildcards(s);
    const bool many = recursive || sources.size() > 1 || wildcards;
    copy_format format;
    if (!select_format(inv, many, format))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    transfer_buffer buffer;
    if (!buffer.ok())
        return fail("out of memory for the transfer buffer");

    std::vector<source> resolved;
    int status = exit_ok;
    for (const std::string& s : sources) {
        source src;
        if (resolve_source(s, src))
            resolved.push_back(std::move(src));
        else
            status = exit_failure;
    }
    // Arguments that fail to resolve were already reported; the others still run, and the result
    // stays a failure.
    if (resolved.empty())
        return status;
    // Standard output takes one source argument, and get_to_stdout then checks that it names
    // exactly one file.
    if (destination == "-") {
        if (sources.size() != 1)
            return fail("only one file can go to standard output");
        return get_to_stdout(resolved[0], format);
    }

    std::error_code ec;
    const fs::path dest(destination);
    const bool dest_is_dir = fs::is_directory(dest, ec);
    std::size_t count = 0;
    // A whole folder counts as one item, so "get -r IMAGE Docs: NEWDIR" may go to a directory that
    // does not exist yet.
    for (const source& src : resolved)
        count += src.whole_folder ? 1 : src.items.size();
    if (count > 1 && !dest_is_dir)
        return fail(destination + ": not a directory (several items go into a directory)");

    // Totals for progress are gathered only when the run will show progress, which means walking
    // the trees to be copied in advance.
    copy_run run(inv.has_flag("-v"), false, !many);
    if (run.shows_progress()) {
        run_totals totals;
        for (const source& src : resolved) {
            // A whole folder adds to the totals only under -r, since without -r it is refused
            // below.
            if (src.whole_folder) {
                if (recursive)
                    count_mac_tree(src.whole_path, totals.files, totals.bytes);
                continue;
            }
            for (const mac_item& item : src.items) {
                if (item.folder && recursive) {
                    count_mac_tree(mac_join(src.folder, item.name), totals.files, totals.bytes);
                } else if (!item.folder) {
                    ++totals.files;
                    totals.bytes += item.size();
                }
            }
        }
        run.set_totals(totals);
    }

    getter get(format, run);
    name_claims claims(name_claims::folding::ascii_case, host_name_max);
    for (const source& src : resolved) {
        if (src.whole_folder) {
            if (!recursive) {
                run.failed(in_quotes(src.argument), "is a folder; get copies a file (get -r copies folders)");
                continue;
            }
            // The root or "Folder:" given as a path: its contents go into
            // the destination, or into a directory named after it there.
            fs::path target = dest;
            // The root and ":" pour their contents straight into the destination; "Disk:Docs:"
            // becomes trimmed "Disk:Docs", whose last part "Docs" is the name of the new directory
            // inside the destination.
            if (dest_is_dir && !src.whole_path.empty() && src.whole_path != ":") {
                std::string trimmed = src.whole_path.substr(0, src.whole_path.size() - 1);
                std::size_t colon = trimmed.rfind(':');
                target = dest / host_name_from_mac(colon == std::string::npos ? trimmed : trimmed.substr(colon + 1));
            }
            get.folder(src.whole_path, target, "");
            continue;
        }
        for (const mac_item& item : src.items) {
            if (run.stopped())
                break;
            std::string shown = utf8_from_mac(mac_join(src.folder, item.name));
            if (item.folder) {
                if (!recursive) {
                    run.failed(in_quotes(shown), "is a folder; get copies a file (get -r copies folders)");
                    continue;
                }
                // Into an existing directory the folder takes a claimed name there; otherwise the
                // destination itself becomes the copy of the folder.
                fs::path target = dest_is_dir ? dest / claims.claim(host_name_from_mac(item.name)) : dest;
                get.folder(mac_join(src.folder, item.name), target, shown);
            } else if (dest_is_dir) {
                get.file_into(src.folder, item, dest, claims, shown);
            } else {
                get.file(src.folder, item, dest, shown);
            }
        }
    }
    // Takes the larger of the two codes, so a failure in resolving sources or in the copy is not
    // lost.
    return std::max(status, run.exit_status());
}

} // namespace cli
