#include "dos/dos_calls.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/interrupts.h"

namespace dos_calls {
namespace {

namespace dos_function = pc::dos_function;

// Path arguments (two for rename) and the disk transfer area, in the
// program's data. The DTA is larger than a program's default 128 bytes (PSP
// offset 80h): it takes the long names the stand-in DOS lists.
constexpr std::size_t path_bytes = pc::max_dos_path_length + 1;
constexpr std::size_t dta_bytes = pc::long_dta_size;

// Offsets in the DTA after find first / find next.
constexpr std::size_t dta_attribute = 0x15;
constexpr std::size_t dta_name = 0x1E;

struct program_data {
    uint8_t* path_a = nullptr;
    uint8_t* path_b = nullptr;
    uint8_t* dta = nullptr;
    bool dta_set = false;
};

program_data& data()
{
    static program_data d;
    if (!d.path_a) {
        d.path_a = pc::static_data(path_bytes);
        d.path_b = pc::static_data(path_bytes);
        d.dta = pc::static_data(dta_bytes);
    }
    return d;
}

pc::registers dos(pc::registers r, pc::segment_registers& s)
{
    pc::int86x(pc::dos_interrupt, r, s);
    return r;
}

pc::registers dos(pc::registers r)
{
    pc::segment_registers s{};
    return dos(r, s);
}

// Copies `path` into `buffer` as ASCIIZ and returns its far address; false
// when it does not fit.
bool put_path(uint8_t* buffer, const std::string& path, pc::far_ptr& where)
{
    if (!buffer || path.size() >= path_bytes)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    auto p = pc::far_pointer(buffer);
    if (!p)
        return false;
    where = *p;
    return true;
}

void set_dta()
{
    auto& d = data();
    auto p = d.dta ? pc::far_pointer(d.dta) : std::nullopt;
    if (!p)
        return;
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::set_dta;
    s.ds = p->segment;
    r.x.dx = p->offset;
    dos(r, s);
}

void read_dta(found_entry& entry)
{
    const uint8_t* dta = data().dta;
    entry.attributes = dta[dta_attribute];
    // The name is ASCIIZ; it never runs past the DTA.
    std::size_t length = 0;
    while (dta_name + length < dta_bytes && dta[dta_name + length])
        ++length;
    entry.name.assign(reinterpret_cast<const char*>(dta + dta_name), length);
}

} // namespace

unsigned current_drive()
{
    pc::registers r{};
    r.h.ah = dos_function::get_drive;
    return dos(r).h.al;
}

unsigned select_drive(unsigned drive)
{
    pc::registers r{};
    r.h.ah = dos_function::select_drive;
    r.h.dl = uint8_t(drive);
    return dos(r).h.al;
}

bool current_directory(std::string& path)
{
    auto& d = data();
    unsigned drive = current_drive();
    auto p = d.path_a ? pc::far_pointer(d.path_a) : std::nullopt;
    if (!p)
        return false;
    // Function 47h fills 64 bytes at DS:SI with the path below the root,
    // without drive and leading backslash.
    std::memset(d.path_a, 0, path_bytes);
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::get_current_directory;
    r.h.dl = 0; // the current drive
    s.ds = p->segment;
    r.x.si = p->offset;
    r = dos(r, s);
    if (r.x.cflag)
        return false;
    d.path_a[path_bytes - 1] = 0;
    path = std::string(1, char('A' + drive)) + ":\\" + reinterpret_cast<const char*>(d.path_a);
    return true;
}

bool find_first(const std::string& pattern, uint8_t attributes, found_entry& entry, unsigned* error)
{
    auto& d = data();
    pc::far_ptr where;
    if (error)
        *error = pc::dos_error::path_not_found;
    if (!put_path(d.path_a, pattern, where))
        return false;
    set_dta();
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::find_first;
    r.x.cx = attributes;
    s.ds = where.segment;
    r.x.dx = where.offset;
    r = dos(r, s);
    if (r.x.cflag) {
        if (error)
            *error = r.x.ax;
        return false;
    }
    read_dta(entry);
    return true;
}

bool find_next(found_entry& entry)
{
    set_dta();
    pc::registers r{};
    r.h.ah = dos_function::find_next;
    r = dos(r);
    if (r.x.cflag)
        return false;
    read_dta(entry);
    return true;
}

pc::far_ptr get_vector(uint8_t n)
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::get_vector;
    r.h.al = n;
    r = dos(r, s);
    return pc::far_ptr{r.x.bx, s.es};
}

void set_vector(uint8_t n, pc::far_ptr handler)
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::set_vector;
    r.h.al = n;
    s.ds = handler.segment;
    r.x.dx = handler.offset;
    dos(r, s);
}

namespace {

// A function that takes one path at DS:DX: 0 or the DOS error code.
unsigned path_function(uint8_t function, const std::string& path)
{
    pc::far_ptr where;
    if (!put_path(data().path_a, path, where))
        return pc::dos_error::path_not_found;
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = function;
    s.ds = where.segment;
    r.x.dx = where.offset;
    r = dos(r, s);
    return r.x.cflag ? r.x.ax : 0;
}

} // namespace

unsigned make_directory(const std::string& path) { return path_function(dos_function::make_directory, path); }
unsigned remove_directory(const std::string& path) { return path_function(dos_function::remove_directory, path); }
unsigned delete_file(const std::string& path) { return path_function(dos_function::delete_file, path); }

unsigned rename(const std::string& old_path, const std::string& new_path)
{
    auto& d = data();
    pc::far_ptr from, to;
    if (!put_path(d.path_a, old_path, from) || !put_path(d.path_b, new_path, to))
        return pc::dos_error::path_not_found;
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::rename_entry;
    s.ds = from.segment;
    r.x.dx = from.offset;
    s.es = to.segment;
    r.x.di = to.offset;
    r = dos(r, s);
    return r.x.cflag ? r.x.ax : 0;
}

} // namespace dos_calls
