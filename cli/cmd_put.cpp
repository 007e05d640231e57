// tarvex-cli put: host files and directories onto the volume, through the
// transfer module's one-file copies.
//
// Forms, as cp and hcopy take them: `put IMAGE HOSTFILE` into the root
// folder; with more arguments the last is the Macintosh folder the others
// go into (":" is the root); -r copies directories as folder trees; `put -r
// IMAGE DIR NEWFOLDER` makes NEWFOLDER the copy of DIR; `-` reads standard
// input, named with --name.
#include <algorithm>
#include <cstring>
#include <filesystem>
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

// What the command line sets for every file.
struct put_settings {
    copy_format format;
    bool many = false;                  // a run over many files: names adapt
    const unsigned char* type = nullptr;  // --type, --creator
    const unsigned char* creator = nullptr;
};

// Builds the AppleDouble header name that sits beside a host file: the header prefix followed by
// the file's own name, with no directory part.
std::string apple_double_header_of(const fs::path& p)
{
    return apple_double::header_prefix + p.filename().string();
}

// True only for a name longer than the two-character prefix that starts with it, so the prefix
// alone never counts as a header.
bool is_apple_double_header_name(const std::string& name)
{
    return name.size() > 2 && name.compare(0, 2, apple_double::header_prefix) == 0;
}

// Copies host files and trees into the volume for one run; every report, warning and stop goes
// through the shared copy_run, and the settings stay fixed for the whole run.
class putter {
public:
    putter(const put_settings& settings, copy_run& run) : settings_(settings), run_(run) {}

    // One host file into Macintosh folder `folder`; `claims` are the names
    // given out there in this run. `given_name`: the Macintosh name to use
    // (--name), or empty.
    void file(const fs::path& host, const std::string& shown, const std::string& folder, name_claims& claims,
              const std::string& given_name = "");
    // A host directory's tree into Macintosh folder `folder` (which exists).
    void directory_contents(const fs::path& host, const std::string& shown, const std::string& folder);
    // A host directory as a new (or existing) folder of `parent`.
    void directory(const fs::path& host, const std::string& shown, const std::string& parent, name_claims& claims);

private:
    // The Macintosh name for a host name; reports and returns false when
    // it can't be one (single-file runs keep their names as they are).
    bool mac_name_for(const std::string& host_name, const std::string& shown, std::string& mac);
    void finish(copy_status status, const std::string& shown);

    const put_settings& settings_;
    copy_run& run_;
};

// Each name goes through mac_name_from_host first; how an inexact result is handled depends on
// whether the run is over many files.
bool putter::mac_name_for(const std::string& host_name, const std::string& shown, std::string& mac)
{
    mac_name_result mapped = mac_name_from_host(host_name);
    // A single-file run does not change a name, so an inexact mapping fails the file. A strict
    // conversion then tells which rule the name broke: if it can't convert at all the characters
    // are the cause, otherwise only the length is.
    if (!mapped.exact && !settings_.many) {
        std::string strict;
        if (!mac_from_utf8(host_name, strict))
            run_.failed(shown, "the file's name has characters a Macintosh name can't hold");
        else
            run_.failed(shown, "the name is longer than the 31 characters a Macintosh name can have");
        return false;
    }
    // In a run over many files the adapted name is used and the user is told what it became.
    if (!mapped.exact)
        run_.warn(in_quotes(shown) + ": its name is stored as " + in_quotes(utf8_from_mac(mapped.name)) +
                  " (a Macintosh name has at most 31 MacRoman characters)");
    mac = mapped.name;
    return true;
}

// Turns a copy's result into a report and always closes the file's progress with end_file,
// whatever the status.
void putter::finish(copy_status status, const std::string& shown)
{
    // A full volume ends the whole run, since each later file would fail the same way.
    if (status == copy_status::volume_full) {
        run_.stop(shown, std::string(copy_status_text(status)) +
                             " (the volume is full: the run stops here, and nothing of this file is left on it)");
    } else if (copy_status_advice(status)[0] != 0) {
        // A file that is not in the translation's format can still be
        // copied byte for byte: say how.
        run_.failed(shown, std::string(copy_status_text(status)) + " (put -t data copies the file as it is)");
    } else if (status != copy_status::done) {
        run_.failed(shown, copy_status_text(status));
    }
    run_.end_file();
}

void putter::file(const fs::path& host, const std::string& shown, const std::string& folder, name_claims& claims,
                  const std::string& given_name)
{
    // A stopped run takes no more files, and no progress entry is opened for this one.
    if (run_.stopped())
        return;
    // The copy routines take a bare name, so the volume's current folder decides where the file
    // lands; it is set again on each call because directory() and other files may have moved it.
    const std::string folder_from_root = mac_from_root(folder);
    std::vector<unsigned char> folder_bytes(folder_from_root.begin(), folder_from_root.end());
    folder_bytes.push_back(0);
    volume.mac_chdir(folder_bytes.data());
    std::error_code ec;
    run_.start_file(shown, (unsigned long long)fs::file_size(host, ec));

    // The copy routines open host files by this path; a file that can't get one is reported and
    // its progress closed here.
    std::string dos_path;
    if (!host_dos_path(host, dos_path)) {
        run_.failed(shown, "the host file can't be reached");
        run_.end_file();
        return;
    }
    const std::string host_name = host.filename().string();
    const copy_kind kind = settings_.format.kind;

    // What the file is, and so how it goes in.
    host_file_kind found = host_file_kind::plain;
    // Only automatic mode looks inside the file. An explicit AppleSingle, MacBinary or BinHex
    // format is taken as stated, and any other setting leaves the file plain.
    if (kind == copy_kind::automatic)
        found = identify_host_file(dos_path.c_str());
    else if (kind == copy_kind::apple_single)
        found = host_file_kind::apple_single;
    else if (kind == copy_kind::translation && settings_.format.translation == translations::macbinary)
        found = host_file_kind::macbinary;
    else if (kind == copy_kind::translation && settings_.format.translation == translations::hqx)
        found = host_file_kind::binhex;
    // An AppleDouble header beside the file carries its resource fork and
    // Finder information.
    std::string header_dos_path;
    // Only automatic and AppleDouble modes pair a plain file with a "._NAME" header; a header that
    // is not an AppleDouble file is ignored and its path cleared, so the file goes in alone.
    const bool pairs = kind == copy_kind::automatic || kind == copy_kind::apple_double;
    if (pairs && found == host_file_kind::plain) {
        fs::path header = host.parent_path() / apple_double_header_of(host);
        if (fs::is_regular_file(header, ec) && host_dos_path(header, header_dos_path) &&
            identify_host_file(header_dos_path.c_str()) == host_file_kind::apple_double)
            found = host_file_kind::apple_double;
        else
            header_dos_path.clear();
        host_dos_path(host, dos_path); // H: back on the file's directory
    }

    // The name: from inside the file, or from the host name.
    std::string wanted = given_name;
    // MacBinary, BinHex and AppleSingle files carry their own Macintosh name, which is used unless
    // --name was given. A stored name longer than hfs::max_name_length is cut to that length, so a
    // 40-character name keeps its first 31 characters.
    if (wanted.empty() && (found == host_file_kind::macbinary || found == host_file_kind::binhex ||
                           found == host_file_kind::apple_single)) {
        name_in_host_file(dos_path.c_str(), found, wanted);
        wanted = wanted.substr(0, std::min<std::size_t>(wanted.size(), hfs::max_name_length));
    }
    // With no name from --name or from inside the file, the host name is mapped; a failed mapping
    // ends the file before anything is written.
    if (wanted.empty() && !mac_name_for(host_name, shown, wanted)) {
        run_.end_file();
        return;
    }
    // Only runs over many files claim names, so two host names that map to the same Macintosh name
    // get different ones. A single-file run uses the wanted name unchanged.
    std::string mac_name = settings_.many ? claims.claim(wanted) : wanted;
    if (mac_name != wanted)
        run_.warn(in_quotes(shown) + " stored as " + in_quotes(utf8_from_mac(mac_join(folder, mac_name))) + ": " +
                  in_quotes(utf8_from_mac(wanted)) + " is another item's name in that folder");
    std::vector<unsigned char> name_bytes(mac_name.begin(), mac_name.end());
    name_bytes.push_back(0);

    pc_to_mac_options options;
    options.mac_name = name_bytes.data();
    options.host_date = host_file_hfs_date(host);
    options.type = settings_.type;
    options.creator = settings_.creator;
    // A plain file under auto or AppleDouble: its bytes, with the type and
    // creator of its extension.
    const int table = translation_for_extension(host_name);
    // When --type is not given, a plain file outside a translation gets both its type and its
    // creator from its extension's table entry, overriding --creator.
    if (kind != copy_kind::translation && !options.type) {
        options.type = reinterpret_cast<const unsigned char*>(translation_type[table]);
        options.creator = reinterpret_cast<const unsigned char*>(translation_creator[table]);
    }
    const std::vector<unsigned char> dos_name = name_bytes;

    copy_status status;
    switch (found) {
    case host_file_kind::apple_single:
        status = copy_apple_single_to_mac(dos_path.c_str(), dos_name.data(), options);
        break;
    case host_file_kind::apple_double:
        status = copy_apple_double_to_mac(header_dos_path.c_str(), dos_path.c_str(), dos_name.data(), options);
        break;
    case host_file_kind::macbinary:
    case host_file_kind::binhex:
        // copy_pc_to_mac takes no translation argument, so the shared `translation` setting is
        // chosen just before the call: MacBinary or BinHex from what the file is.
        translation = found == host_file_kind::macbinary ? translations::macbinary : translations::hqx;
        status = copy_pc_to_mac(dos_path.c_str(), dos_name.data(), options);
        break;
    default:
        // A plain file uses the chosen translation under -t, and a byte-for-byte data copy
        // otherwise.
        translation = kind == copy_kind::translation ? settings_.format.translation : translations::data;
        status = copy_pc_to_mac(dos_path.c_str(), dos_name.data(), options);
        break;
    }
    finish(status, shown);
}

// Files of a directory go in first and its subdirectories after them, all claiming names from one
// set for this folder, so a file and a folder can't end up with the same Macintosh name.
void putter::directory_contents(const fs::path& host, const std::string& shown, const std::string& folder)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A failed read is only seen after the loop ends, and it drops the whole directory, so no
    // partial listing is copied.
    for (const auto& entry : fs::directory_iterator(host, ec))
        entries.push_back(entry);
    if (ec) {
        run_.failed(shown, "the directory can't be read");
        return;
    }
    // Sorting by path makes the order of copies, and so which item keeps a clashing name and which
    // is renamed, the same on every run.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    const bool pairs = settings_.format.kind == copy_kind::automatic || settings_.format.kind == copy_kind::apple_double;
    name_claims claims(name_claims::folding::mac_catalog, hfs::max_name_length);
    std::vector<fs::path> directories;
    for (const fs::directory_entry& entry : entries) {
        if (run_.stopped())
            return;
        const std::string name = entry.path().filename().string();
        const std::string entry_shown = (fs::path(shown) / name).string();
        // Links to directories are not followed, so a link that points back up the tree can't make
        // the walk loop.
        if (entry.is_directory(ec)) {
            if (entry.is_symlink(ec))
                run_.warn(in_quotes(entry_shown) + ": a link to a directory, not followed");
            else
                directories.push_back(entry.path());
            continue;
        }
        if (!entry.is_regular_file(ec)) {
            run_.warn(in_quotes(entry_shown) + ": not a regular file, left out");
            continue;
        }
        // A header whose data file exists is skipped here, because file() picks it up with that
        // file. A lone header that is a real AppleDouble file goes in as a file with no data fork,
        // passing nullptr as the data path.
        if (pairs && is_apple_double_header_name(name)) {
            // "._NAME" goes in with NAME; alone it is a file without data.
            fs::path data = entry.path().parent_path() / name.substr(2);
            std::string header_dos_path;
            if (fs::exists(data, ec))
                continue;
            if (host_dos_path(entry.path(), header_dos_path) &&
                identify_host_file(header_dos_path.c_str()) == host_file_kind::apple_double) {
                run_.start_file(entry_shown);
                std::string wanted;
                // The Macintosh name comes from the name after the "._" prefix, so "._Notes" goes
                // in as "Notes".
                if (!mac_name_for(name.substr(2), entry_shown, wanted)) {
                    run_.end_file();
                    continue;
                }
                std::string mac_name = claims.claim(wanted);
                std::vector<unsigned char> name_bytes(mac_name.begin(), mac_name.end());
                name_bytes.push_back(0);
                // The folder is set here too, because this path calls the copy routine directly
                // instead of going through file().
                const std::string folder_from_root = mac_from_root(folder);
                std::vector<unsigned char> folder_bytes(folder_from_root.begin(), folder_from_root.end());
                folder_bytes.push_back(0);
                volume.mac_chdir(folder_bytes.data());
                pc_to_mac_options options;
                options.mac_name = name_bytes.data();
                options.host_date = host_file_hfs_date(entry.path());
                finish(copy_apple_double_to_mac(header_dos_path.c_str(), nullptr, name_bytes.data(), options),
                       entry_shown);
                continue;
            }
        }
        file(entry.path(), entry_shown, folder, claims);
    }
    // Subdirectories go in only after every file of this folder, so the files have already claimed
    // their names.
    for (const fs::path& dir : directories) {
        if (run_.stopped())
            return;
        directory(dir, (fs::path(shown) / dir.filename()).string(), folder, claims);
    }
}

// The folder's name is claimed in the parent's set, the same set the parent's files use, so it
// can't take a file's name.
void putter::directory(const fs::path& host, const std::string& shown, const std::string& parent, name_claims& claims)
{
    std::string wanted;
    if (!mac_name_for(host.filename().string(), shown, wanted))
        return;
    std::string name = claims.claim(wanted);
    if (name != wanted)
        run_.warn(in_quotes(shown) + " stored as " + in_quotes(utf8_from_mac(mac_join(parent, name))) + ": " +
                  in_quotes(utf8_from_mac(wanted)) + " is another item's name in that folder");
    std::string path = mac_join(parent, name);
    std::vector<unsigned char> bytes(path.begin(), path.end());
    bytes.push_back(0);
    // A zero from the parse means no item has this path, so the folder is made; an existing folder
    // is reused and its contents are added to it.
    if (volume.mac_parse_pathname(bytes.data()) == 0) {
        int made = volume.mac_mkdir(bytes.data());
        if (made != mac_results::ok) {
            // Every later item would fail the same way on a full volume.
            if (get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks) == 0)
                run_.stop(shown, "the folder can't be made: the volume is full");
            else
                run_.failed(shown, "the folder can't be made (an item of that name exists, or the catalog is full)");
            return;
        }
    }
    directory_contents(host, shown, path);
}

// Counts regular files and their bytes only to size the progress display. A single file counts
// itself; a directory is walked recursively, and the walk ends quietly at the first error.
void count_host_tree(const fs::path& p, run_totals& totals)
{
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
        ++totals.files;
        totals.bytes += fs::file_size(p, ec);
        return;
    }
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            ++totals.files;
            totals.bytes += it->file_size(ec);
        }
    }
}

// --type and --creator: 4 Macintosh characters each. exit_ok or exit_usage.
int read_type_options(const invocation& inv, const copy_format& format, unsigned char* type, unsigned char* creator,
                      put_settings& settings)
{
    // Each option writes into the caller's 4-byte array and points the settings at that array, so
    // the arrays must live as long as the settings do.
    struct option {
        const char* name;
        unsigned char* out;
        const unsigned char** given;
    };
    for (option o : {option{"--type", type, &settings.type}, option{"--creator", creator, &settings.creator}}) {
        auto text = inv.value(o.name);
        if (!text)
            continue;
        std::string mac;
        // The text is checked first: "TEXT" becomes 4 MacRoman bytes and passes, while "TXT" or
        // anything that can't convert is a usage error.
        if (!mac_from_utf8(*text, mac) || mac.size() != 4) {
            report(std::string(o.name) + " " + in_quotes(*text) + ": give exactly 4 Macintosh characters");
            return exit_usage;
        }
        // MacBinary and BinHex set their own type and creator, so setting them by option under
        // those formats is refused.
        if (format.kind == copy_kind::translation &&
            (format.translation == translations::macbinary || format.translation == translations::hqx)) {
            report(std::string(o.name) + ": MacBinary II and BinHex files carry their own type and creator");
            return exit_usage;
        }
        std::memcpy(o.out, mac.data(), 4);
        *o.given = o.out;
    }
    return exit_ok;
}

} // namespace

// Arguments are expanded and checked, and settings are read and validated, before any volume is
// mounted. Each source is then copied in the order given, with all top-level names claimed in one
// shared set.
int run_put(const invocation& inv)
{
    const bool recursive = inv.has_flag("-r");
    // With two or more arguments the last one is the destination: `put IMG a b Docs` copies a and
    // b into Docs. With a single argument that argument is the source, and the empty destination
    // means the root folder.
    std::vector<std::string> arguments(inv.args.begin(), inv.args.size() > 1 ? inv.args.end() - 1 : inv.args.end());
    const std::string destination = inv.args.size() > 1 ? inv.args.back() : "";
    std::vector<std::string> sources;
    bool wildcards = false;
    int status = exit_ok;
    for (const std::string& a : arguments) {
        if (a == "-") {
            sources.push_back(a);
            continue;
        }
        std::vector<std::string> found = expand_host_argument(a);
        // A pattern that matched no file, or more than one, or that changed the argument counts as
        // a wildcard run. An argument that matches nothing is reported and fails the exit status,
        // but the other sources still go in.
        wildcards = wildcards || found.size() != 1 || found[0] != a;
        if (found.empty()) {
            report(a + ": no such file");
            status = exit_failure;
        }
        sources.insert(sources.end(), found.begin(), found.end());
    }
    put_settings settings;
    // Many files, recursion or wildcards make names adapt and clash-free; a single named file
    // keeps its name exactly or fails.
    settings.many = recursive || sources.size() > 1 || wildcards;
    if (!select_format(inv, settings.many, settings.format))
        return exit_usage;
    // These arrays hold the option bytes that settings.type and settings.creator point to for the
    // rest of the run.
    unsigned char type[4], creator[4];
    if (int r = read_type_options(inv, settings.format, type, creator, settings); r != exit_ok)
        return r;
    const std::string given_name = inv.value("--name").value_or("");
    std::string mac_given;
    if (!given_name.empty()) {
        // --name names exactly one source; zero or several sources is a usage error.
        if (sources.size() != 1) {
            report("--name names one file; " + std::to_string(sources.size()) + " are given");
            return exit_usage;
        }
        if (!mac_from_utf8(given_name, mac_given) || mac_given.empty() || mac_given.size() > hfs::max_name_length ||
            mac_given.find(':') != std::string::npos) {
            report("--name " + in_quotes(given_name) + ": a Macintosh name has 1 to 31 characters and no ':'");
            return exit_usage;
        }
    }
    // With nothing left to copy, the status from argument expansion is returned without mounting
    // the volume.
    if (sources.empty())
        return status;

    std::vector<unsigned char> folder;
    if (!mac_path_argument(destination, folder))
        return exit_failure;
    if (!mount_selected_volume(inv))
        return exit_failure;
    transfer_buffer buffer;
    if (!buffer.ok())
        return fail("out of memory for the transfer buffer");

    std::error_code ec;
    // The folder from mac_path_argument ends in a terminating zero byte, which is dropped here for
    // the path string.
    std::string folder_path(folder.begin(), folder.end() - 1);
    bool into_new_folder = false;
    // A first byte of zero means no destination was given, so the root is used. A destination that
    // does not exist is made only in the `put -r IMAGE DIR NEWFOLDER` form, and then DIR's
    // contents go straight into it.
    if (folder[0] != 0 && volume.mac_parse_pathname(folder.data()) == 0) {
        // cp -r DIR NEW: NEW becomes the copy of DIR when its parent exists.
        if (recursive && sources.size() == 1 && fs::is_directory(sources[0], ec) &&
            volume.mac_mkdir(folder.data()) == mac_results::ok) {
            into_new_folder = true;
        } else {
            return fail(in_quotes(destination) + ": no such folder");
        }
    }

    copy_run run(inv.has_flag("-v"), false, !settings.many);
    // Totals are counted only when progress is shown for a run over many files. Standard input has
    // no size ahead of time, so it is left out of the count.
    if (run.shows_progress() && settings.many) {
        run_totals totals;
        for (const std::string& s : sources)
            if (s != "-")
                count_host_tree(s, totals);
        run.set_totals(totals);
    }
    putter put(settings, run);
    name_claims claims(name_claims::folding::mac_catalog, hfs::max_name_length);
    for (const std::string& s : sources) {
        if (run.stopped())
            break;
        if (s == "-") {
            // AppleSingle, MacBinary and BinHex carry a Macintosh name inside the data; any other
            // format needs --name for standard input.
            const bool named_inside = settings.format.kind == copy_kind::apple_single ||
                                      (settings.format.kind == copy_kind::translation &&
                                       (settings.format.translation == translations::macbinary ||
                                        settings.format.translation == translations::hqx));
            if (mac_given.empty() && !named_inside) {
                run.failed("-", "standard input needs a name: give it with --name");
                continue;
            }
            // Standard input is spooled to a temporary host file, because file() works from a host
            // path: it needs the size and reads the file more than once.
            temp_file spool;
            if (spool.path().empty() || !spool_standard_input(spool.path())) {
                run.failed("-", "standard input can't be read into a temporary file");
                continue;
            }
            put.file(spool.path(), "-", folder_path, claims, mac_given);
            continue;
        }
        fs::path p(s);
        if (fs::is_directory(p, ec)) {
            if (!recursive)
                run.failed(s, "is a directory; put copies a file (put -r copies directories)");
            else if (into_new_folder || p.filename() == ".")
                // "DIR/." is what is in DIR, as cp takes it.
                put.directory_contents(p, s, folder_path);
            else
                put.directory(p.filename().empty() ? p.parent_path() : p, s, folder_path, claims);
        } else if (fs::is_regular_file(p, ec)) {
            put.file(p, s, folder_path, claims, mac_given);
        } else {
            run.failed(s, "no such file");
        }
    }
    // The larger code wins, so a failed argument expansion still shows in the exit status after
    // the copies themselves succeed.
    return std::max(status, run.exit_status());
}

} // namespace cli
