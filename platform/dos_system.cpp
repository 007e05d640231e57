// DOS drives, directories and interrupt vectors: int 21h AH=0Eh select
// drive, 19h get drive, 25h set vector, 35h get vector, 3Bh chdir, 47h get
// current directory. Drive letters name host directories.
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_names.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

constexpr unsigned drive_count = 26;
constexpr unsigned max_directory_length = 64; // 47h buffer, with terminator

struct drive_table {
    std::array<std::optional<fs::path>, drive_count> roots;
    // Current directory of each drive as components below its root.
    std::array<std::vector<std::string>, drive_count> current;
    unsigned current_drive = 2;
    bool initialised = false;
};

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The host entry in `dir` named `name` without regard to case: the exact
// name when it exists, else the first entry whose name differs only in
// case, else `name` itself (a file about to be created).
std::string match_entry(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    if (fs::exists(dir / host_path_from_utf8(name), ec))
        return name;
    std::string wanted = upper(name);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = utf8_from_host_path(it->path().filename());
        if (upper(candidate) == wanted)
            return candidate;
    }
    return name;
}

void set_default_layout(drive_table& t)
{
    for (auto& r : t.roots)
        r.reset();
    for (auto& c : t.current)
        c.clear();
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
#if defined(_WIN32)
    // On Windows every letter is the host's own drive.
    for (unsigned d = 0; d < drive_count; ++d)
        t.roots[d] = fs::path(std::string(1, char('A' + d)) + ":\\");
    t.current_drive = 2;
    if (!ec && cwd.has_root_name()) {
        std::string root = cwd.root_name().string();
        if (!root.empty() && std::isalpha(static_cast<unsigned char>(root[0])))
            t.current_drive = unsigned(std::toupper(static_cast<unsigned char>(root[0])) - 'A');
    }
#else
    t.roots[2] = fs::path("/");
    t.current_drive = 2;
#endif
    if (!ec)
        for (const auto& part : cwd.relative_path())
            if (!part.empty())
                t.current[t.current_drive].push_back(utf8_from_host_path(part));
    t.initialised = true;
}

drive_table& drives()
{
    static drive_table t;
    if (!t.initialised)
        set_default_layout(t);
    return t;
}

// Splits a DOS path into its drive (or the current one) and the components
// it names, "." and ".." resolved. false with a DOS error.
bool parse_dos_path(const std::string& dos_path, unsigned& drive, std::vector<std::string>& parts, uint16_t& error)
{
    auto& t = drives();
    std::string rest = dos_path;
    drive = t.current_drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) {
            error = dos_error::invalid_drive;
            return false;
        }
        drive = unsigned(std::toupper(static_cast<unsigned char>(rest[0])) - 'A');
        rest = rest.substr(2);
    }
    if (!t.roots[drive]) {
        error = dos_error::invalid_drive;
        return false;
    }
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    parts = absolute ? std::vector<std::string>{} : t.current[drive];
    std::string part;
    auto flush = [&]() -> bool {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!flush()) {
                error = dos_error::path_not_found;
                return false;
            }
        } else if (static_cast<unsigned char>(c) < 0x20) {
            error = dos_error::path_not_found;
            return false;
        } else {
            part.push_back(c);
        }
    }
    if (!flush()) {
        error = dos_error::path_not_found;
        return false;
    }
    return true;
}

fs::path host_path_of(unsigned drive, std::vector<std::string>& parts)
{
    const fs::path& root = *drives().roots[drive];
    // Most paths name an entry that exists under its exact name, or one
    // about to be made in a folder that does: one look at the whole path
    // (or its folder) then settles every component above it, where going
    // component by component costs a look at each.
    std::vector<std::string> exact;
    exact.reserve(parts.size());
    fs::path p = root;
    for (const auto& part : parts) {
        exact.push_back(dos_name_to_host(part));
        p /= host_path_from_utf8(exact.back());
    }
    std::error_code ec;
    if (parts.empty() || fs::exists(p, ec)) {
        parts = std::move(exact);
        return p;
    }
    if (fs::is_directory(p.parent_path(), ec)) {
        p = p.parent_path();
        exact.back() = match_entry(p, exact.back());
        p /= host_path_from_utf8(exact.back());
        parts = std::move(exact);
        return p;
    }
    p = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i] = match_entry(p, exact[i]);
        p /= host_path_from_utf8(parts[i]);
    }
    return p;
}

// ---- int 21h handlers ----

void select_drive(registers& r, segment_registers&)
{
    auto& t = drives();
    if (r.h.dl < drive_count && t.roots[r.h.dl])
        t.current_drive = r.h.dl;
    // The logical drives: every letter up to the last one in use, as DOS
    // counts them (letters below it without a directory are drives that
    // answer "invalid drive").
    unsigned count = 1;
    for (unsigned d = 0; d < drive_count; ++d)
        if (t.roots[d])
            count = d + 1;
    r.h.al = uint8_t(count);
}

void get_drive(registers& r, segment_registers&) { r.h.al = uint8_t(drives().current_drive); }

void set_vector_fn(registers& r, segment_registers& s) { set_vector(r.h.al, far_ptr{r.x.dx, s.ds}); }

void get_vector_fn(registers& r, segment_registers& s)
{
    far_ptr v = get_vector(r.h.al);
    s.es = v.segment;
    r.x.bx = v.offset;
}

void change_directory(registers& r, segment_registers& s)
{
    std::string path;
    if (!read_asciiz(s.ds, r.x.dx, path)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    unsigned drive;
    std::vector<std::string> parts;
    uint16_t error = 0;
    if (!parse_dos_path(path, drive, parts, error)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    fs::path host = host_path_of(drive, parts);
    std::error_code ec;
    if (!fs::is_directory(host, ec)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    drives().current[drive] = parts;
    dos_ok(r);
}

void get_current_directory(registers& r, segment_registers& s)
{
    auto& t = drives();
    unsigned drive = r.h.dl == 0 ? t.current_drive : unsigned(r.h.dl - 1);
    if (drive >= drive_count || !t.roots[drive]) {
        dos_fail(r, dos_error::invalid_drive);
        return;
    }
    std::string dir = dos_current_directory(drive);
    uint8_t* out = real_pointer(s.ds, r.x.si, max_directory_length);
    if (!out || dir.size() >= max_directory_length) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    for (std::size_t i = 0; i < dir.size(); ++i)
        out[i] = uint8_t(dir[i]);
    out[dir.size()] = 0;
    r.x.ax = 0x0100; // as MS-DOS leaves it
    dos_ok(r);
}

} // namespace

bool map_dos_drive(char letter, const std::string& host_dir)
{
    if (!std::isalpha(static_cast<unsigned char>(letter)))
        return false;
    std::error_code ec;
    fs::path dir = fs::absolute(host_path_from_utf8(host_dir), ec);
    if (ec || !fs::is_directory(dir, ec))
        return false;
    unsigned drive = unsigned(std::toupper(static_cast<unsigned char>(letter)) - 'A');
    auto& t = drives();
    t.roots[drive] = dir;
    t.current[drive].clear();
    return true;
}

void reset_dos_drives() { set_default_layout(drives()); }

bool dos_to_host_path(const std::string& dos_path, fs::path& host_path, uint16_t& error)
{
    unsigned drive;
    std::vector<std::string> parts;
    if (!parse_dos_path(dos_path, drive, parts, error))
        return false;
    host_path = host_path_of(drive, parts);
    return true;
}

unsigned dos_current_drive() { return drives().current_drive; }

std::string dos_current_directory(unsigned drive)
{
    auto& t = drives();
    if (drive >= drive_count)
        return {};
    std::string out;
    for (const auto& part : t.current[drive]) {
        if (!out.empty())
            out += '\\';
        out += part;
    }
    return out;
}

void install_dos_system_functions()
{
    set_dos_function(dos_function::select_drive, select_drive);
    set_dos_function(dos_function::get_drive, get_drive);
    set_dos_function(dos_function::set_vector, set_vector_fn);
    set_dos_function(dos_function::get_vector, get_vector_fn);
    set_dos_function(dos_function::change_directory, change_directory);
    set_dos_function(dos_function::get_current_directory, get_current_directory);
}

} // namespace pc
