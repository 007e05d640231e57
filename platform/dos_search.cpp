// DOS directory functions over host directories: find first (4Eh) and find
// next (4Fh) through the disk transfer area (1Ah set, 2Fh get), make
// directory (39h), remove directory (3Ah) and rename (56h).
//
// Names are listed as the host has them, not cut to 8.3, in code page 437:
// the name field of the DTA (offset 1Eh) holds the whole name, up to the
// 255 bytes a host name may have, and its zero; the DTA is written only as
// far as that name needs, so a program that gives a DTA of 43 bytes (or the
// default 128) still gets every name that fits there, and one that lists
// long names gives a DTA of 1Eh + 256 bytes (long_dta_size). A name code
// page 437 can't spell is left out rather than shown as another name. Dot
// files count as hidden. Entries come in name order (case ignored), after "." and ".."
// below a drive's root, as DOS lists a subdirectory.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/dos_names.h"
#include "platform/memory.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Disk transfer area layout after find first / find next.
namespace dta {
constexpr unsigned search_id = 0x00;   // reserved area: our search handle
constexpr unsigned search_magic = 0x04;
constexpr unsigned attribute = 0x15;
constexpr unsigned time = 0x16;
constexpr unsigned date = 0x18;
constexpr unsigned size = 0x1A;
constexpr unsigned name = 0x1E;
constexpr unsigned length = long_dta_size; // written only as far as the name needs
} // namespace dta

constexpr uint16_t magic = 0x5346;     // "FS"
constexpr std::size_t max_open_searches = 32;
constexpr std::size_t max_name_bytes = dta::length - dta::name - 1;

namespace attr {
constexpr uint8_t read_only = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t directory = 0x10;
constexpr uint8_t archive = 0x20;
} // namespace attr

namespace dos_error_extra {
constexpr uint16_t not_same_device = 0x11;
constexpr uint16_t general_failure = 0x1F;
} // namespace dos_error_extra

struct found {
    std::string name; // code page 437
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};

struct search_state {
    far_ptr dta{};
    bool dta_set = false;
    uint16_t next_id = 1;
    std::map<uint16_t, std::vector<found>> searches; // remaining entries, reversed
};

search_state& state()
{
    static search_state s;
    return s;
}

far_ptr current_dta()
{
    auto& s = state();
    if (!s.dta_set) {
        // No DTA set yet: DOS's default, 128 bytes of the program's data.
        if (uint8_t* p = static_data(dta::length))
            if (auto f = far_pointer(p))
                s.dta = *f;
        s.dta_set = true;
    }
    return s.dta;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// DOS wildcards without regard to case: '*' any run, '?' any one
// character; a pattern ending in ".*" (like "*.*") also matches names
// without a period, as an empty extension.
bool matches(const std::string& pattern, const std::string& name)
{
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return matches(pattern.substr(0, pattern.size() - 2), name);
    std::string p = upper(pattern), n = upper(name);
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi, ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

void stamp(const fs::directory_entry& e, found& f)
{
    std::error_code ec;
    auto written = e.last_write_time(ec);
    if (ec)
        return;
    // The file clock's epoch is the library's own: go through "now" on both.
    auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm* tm = std::gmtime(&t);
    if (!tm || tm->tm_year < 80 || tm->tm_year > 207)
        return;
    f.time = uint16_t((tm->tm_hour << 11) | (tm->tm_min << 5) | (tm->tm_sec / 2));
    f.date = uint16_t(((tm->tm_year - 80) << 9) | ((tm->tm_mon + 1) << 5) | tm->tm_mday);
}

void fill_dta(uint16_t id, const found& f)
{
    const std::size_t used = dta::name + f.name.size() + 1;
    uint8_t* d = real_pointer(current_dta(), uint32_t(used));
    if (!d)
        return;
    std::memset(d, 0, used);
    d[dta::search_id] = uint8_t(id);
    d[dta::search_id + 1] = uint8_t(id >> 8);
    d[dta::search_magic] = uint8_t(magic);
    d[dta::search_magic + 1] = uint8_t(magic >> 8);
    d[dta::attribute] = f.attributes;
    d[dta::time] = uint8_t(f.time);
    d[dta::time + 1] = uint8_t(f.time >> 8);
    d[dta::date] = uint8_t(f.date);
    d[dta::date + 1] = uint8_t(f.date >> 8);
    for (int i = 0; i < 4; ++i)
        d[dta::size + unsigned(i)] = uint8_t(f.size >> (8 * i));
    std::memcpy(d + dta::name, f.name.data(), f.name.size());
}

unsigned drive_of(const std::string& dos_path)
{
    if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0])))
        return unsigned(std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A');
    return dos_current_drive();
}

// Lists `dir` (a host directory) for the DOS pattern and attributes. false
// with an error code when the directory can't be read.
bool list_directory(const fs::path& dir, const std::string& pattern, uint8_t wanted, bool below_root,
                    std::vector<found>& out, uint16_t& error)
{
    std::error_code ec;
    if (dos_host_fault_at(utf8_from_host_path(dir))) {
        error = dos_error_extra::general_failure;
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        error = dos_error::path_not_found;
        return false;
    }
    out.clear();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        found f;
        std::string host = utf8_from_host_path(it->path().filename());
        if (!host_name_to_dos(host, f.name) || f.name.size() > max_name_bytes)
            continue;
        std::error_code kind_ec;
        bool is_dir = it->is_directory(kind_ec);
        bool is_file = !is_dir && it->is_regular_file(kind_ec);
        if (!is_dir && !is_file)
            continue; // devices, sockets, dangling links
        f.attributes = is_dir ? attr::directory : attr::archive;
        if (host[0] == '.')
            f.attributes |= attr::hidden;
        auto perms = it->status(kind_ec).permissions();
        if (!kind_ec && (perms & fs::perms::owner_write) == fs::perms::none)
            f.attributes |= attr::read_only;
        // Normal files always; hidden, system and directories when asked.
        if ((f.attributes & (attr::hidden | attr::system | attr::directory)) & ~wanted)
            continue;
        if (!matches(pattern, f.name))
            continue;
        if (is_file) {
            auto size = it->file_size(kind_ec);
            f.size = kind_ec ? 0 : uint32_t(std::min<std::uintmax_t>(size, 0xFFFFFFFFu));
        }
        stamp(*it, f);
        out.push_back(std::move(f));
    }
    if (ec) {
        error = ec == std::errc::io_error ? dos_error_extra::general_failure : dos_error::path_not_found;
        return false;
    }
    std::sort(out.begin(), out.end(), [](const found& a, const found& b) { return upper(a.name) < upper(b.name); });
    if (below_root && (wanted & attr::directory)) {
        for (const char* dots : {"..", "."})
            if (matches(pattern, dots)) {
                found f;
                f.name = dots;
                f.attributes = attr::directory;
                out.insert(out.begin(), f);
            }
    }
    return true;
}

void find_first(registers& r, segment_registers& s)
{
    std::string path;
    if (!read_asciiz(s.ds, r.x.dx, path)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    // Directory part and pattern.
    std::size_t cut = path.find_last_of("\\/:");
    std::string dir_part = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
    if (pattern.empty()) {
        dos_fail(r, dos_error::no_more_files);
        return;
    }
    std::string dos_dir = dir_part;
    // "C:\" and "\" stay as they are; "C:\WORK\" loses its last backslash.
    if (dos_dir.size() > 1 && (dos_dir.back() == '\\' || dos_dir.back() == '/') &&
        !(dos_dir.size() == 3 && dos_dir[1] == ':'))
        dos_dir.pop_back();
    if (dos_dir.empty())
        dos_dir.push_back('.'); // the current directory
    fs::path host;
    uint16_t error = 0;
    if (!dos_to_host_path(dos_dir, host, error)) {
        dos_fail(r, error == dos_error::invalid_drive ? dos_error::path_not_found : error);
        return;
    }
    // Below the root when the resolved host path is deeper than the drive's.
    fs::path root;
    uint16_t ignored = 0;
    std::string drive_root = dos_dir.size() >= 2 && dos_dir[1] == ':' ? dos_dir.substr(0, 2) + "\\" : "\\";
    bool below_root = dos_to_host_path(drive_root, root, ignored) && root.lexically_normal() != host.lexically_normal();

    std::vector<found> entries;
    unsigned drive = drive_of(dos_dir);
    bool listed = list_directory(host, pattern, uint8_t(r.x.cx), below_root, entries, error);
    // A device error goes to the critical-error handler, which may ask for
    // the step to be repeated.
    for (int attempt = 0; !listed && error == dos_error_extra::general_failure; ++attempt) {
        uint8_t action = raise_critical_error(drive, false, critical_error_code::read_fault);
        if (action != critical_action::retry || attempt >= 3)
            break;
        listed = list_directory(host, pattern, uint8_t(r.x.cx), below_root, entries, error);
    }
    if (!listed) {
        dos_fail(r, error);
        return;
    }
    if (entries.empty()) {
        dos_fail(r, dos_error::no_more_files);
        return;
    }
    auto& st = state();
    if (st.searches.size() >= max_open_searches)
        st.searches.erase(st.searches.begin()); // the oldest search is forgotten
    uint16_t id = st.next_id++;
    if (st.next_id == 0)
        st.next_id = 1;
    std::reverse(entries.begin(), entries.end());
    found first = entries.back();
    entries.pop_back();
    st.searches[id] = std::move(entries);
    fill_dta(id, first);
    r.x.ax = 0;
    dos_ok(r);
}

void find_next(registers& r, segment_registers&)
{
    auto& st = state();
    const uint8_t* d = real_pointer(current_dta(), dta::attribute);
    if (!d || uint16_t(d[dta::search_magic] | (d[dta::search_magic + 1] << 8)) != magic) {
        dos_fail(r, dos_error::no_more_files);
        return;
    }
    uint16_t id = uint16_t(d[dta::search_id] | (d[dta::search_id + 1] << 8));
    auto it = st.searches.find(id);
    if (it == st.searches.end() || it->second.empty()) {
        if (it != st.searches.end())
            st.searches.erase(it);
        dos_fail(r, dos_error::no_more_files);
        return;
    }
    found next = it->second.back();
    it->second.pop_back();
    fill_dta(id, next);
    r.x.ax = 0;
    dos_ok(r);
}

void set_dta(registers& r, segment_registers& s)
{
    auto& st = state();
    st.dta = far_ptr{r.x.dx, s.ds};
    st.dta_set = true;
}

void get_dta(registers& r, segment_registers& s)
{
    far_ptr d = current_dta();
    s.es = d.segment;
    r.x.bx = d.offset;
}

bool host_path_for(registers& r, uint16_t segment, uint16_t offset, fs::path& host)
{
    std::string path;
    uint16_t error = 0;
    if (!read_asciiz(segment, offset, path)) {
        dos_fail(r, dos_error::path_not_found);
        return false;
    }
    if (!dos_to_host_path(path, host, error)) {
        dos_fail(r, dos_error::path_not_found);
        return false;
    }
    return true;
}

void make_directory(registers& r, segment_registers& s)
{
    fs::path p;
    if (!host_path_for(r, s.ds, r.x.dx, p))
        return;
    std::error_code ec;
    if (!fs::is_directory(p.parent_path(), ec)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    if (fs::exists(p, ec) || !fs::create_directory(p, ec) || ec) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

// 3Ah: removes the empty directory DS:DX. A directory that holds anything,
// a drive's root and a file are refused (access denied), as DOS refuses
// them.
void remove_directory(registers& r, segment_registers& s)
{
    std::string dos_path;
    fs::path p, root;
    if (!read_asciiz(s.ds, r.x.dx, dos_path) || !host_path_for(r, s.ds, r.x.dx, p))
        return;
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    uint16_t ignored = 0;
    std::string drive_root = std::string(1, char('A' + drive_of(dos_path))) + ":\\";
    bool is_root = !dos_to_host_path(drive_root, root, ignored) || fs::equivalent(root, p, ec);
    if (is_root || !fs::is_directory(fs::symlink_status(p, ec)) || !fs::is_empty(p, ec) || !fs::remove(p, ec) ||
        ec) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

void rename_entry(registers& r, segment_registers& s)
{
    std::string from_dos, to_dos;
    if (!read_asciiz(s.ds, r.x.dx, from_dos) || !read_asciiz(s.es, r.x.di, to_dos)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    if (drive_of(from_dos) != drive_of(to_dos)) {
        dos_fail(r, dos_error_extra::not_same_device);
        return;
    }
    fs::path from, to;
    if (!host_path_for(r, s.ds, r.x.dx, from) || !host_path_for(r, s.es, r.x.di, to))
        return;
    std::error_code ec;
    if (!fs::exists(from, ec)) {
        dos_fail(r, dos_error::file_not_found);
        return;
    }
    // DOS never replaces: an existing target, or a target in a missing
    // directory, is refused.
    if (fs::exists(to, ec) && !fs::equivalent(from, to, ec)) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    if (!fs::is_directory(to.parent_path(), ec)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    fs::rename(from, to, ec);
    if (ec) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

} // namespace

void install_dos_directory_functions()
{
    set_dos_function(dos_function::set_dta, set_dta);
    set_dos_function(dos_function::get_dta, get_dta);
    set_dos_function(dos_function::make_directory, make_directory);
    set_dos_function(dos_function::remove_directory, remove_directory);
    set_dos_function(dos_function::find_first, find_first);
    set_dos_function(dos_function::find_next, find_next);
    set_dos_function(dos_function::rename_entry, rename_entry);
}

} // namespace pc
