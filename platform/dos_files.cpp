// DOS files and character devices: int 21h AH=3Ch create, 3Dh open, 3Eh
// close, 3Fh read, 40h write, 41h delete, 42h seek, 44h IOCTL (00h get
// device information, 02h read control data), 5Ah create a temporary file.
// Files are host files reached through the drive letters of dos_system.cpp.
//
// A file's host stream keeps its buffer: a program that writes a byte per
// call (a BinHex encoder) must not cost a host write per byte. Writes reach
// the host file when the file is closed or resized, before its size is
// asked for, and before any DOS function that may look at host files by
// name (flush_dos_files); two handles on one host file write through at
// once and read afresh, so each sees the other's bytes.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/dos_names.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Handles 0-4 are the standard devices (CON, CON, CON, AUX, PRN); a DOS
// process has 20 handles.
constexpr unsigned standard_handles = 5;
constexpr unsigned max_handles = 20;

// The host stream buffer of a file.
constexpr std::size_t host_buffer_bytes = 64 * 1024;

constexpr uint8_t access_read = 0;
constexpr uint8_t access_write = 1;
constexpr uint8_t access_read_write = 2;

// IOCTL 4400h device information bits.
constexpr uint16_t info_is_device = 0x0080;
constexpr uint16_t info_console_in = 0x0001;
constexpr uint16_t info_console_out = 0x0002;

// A name 5Ah makes: eight characters and the terminating zero.
constexpr std::size_t temporary_name_size = 9;

bool seek_host(std::FILE* f, uint64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// What a host stream did last: the C library wants a seek between a write
// and a read on one stream.
enum class stream_use { none, reading, writing };

struct open_file {
    // A host file...
    std::unique_ptr<char[]> buffer; // the stream's buffer, freed after the stream is closed
    std::FILE* file = nullptr;
    fs::path host_path;
    uint64_t position = 0; // the DOS file pointer
    uint8_t access = access_read;
    unsigned drive = 0;
    // Where the host stream stands when `host_position_known`; a transfer
    // at that position in the same direction as the last needs no seek.
    bool host_position_known = false;
    uint64_t host_position = 0;
    stream_use last_use = stream_use::none;
    bool unflushed = false; // written bytes may still be in the stream's buffer
    bool write_lost = false; // a write-out failed: the close reports it
    bool shared = false;    // another handle has the same host file open
    bool host_special = false; // a host device or pipe, not a regular file
    // ... or a character device.
    bool device = false;
    bool standard = false;
    std::string device_name;

    ~open_file()
    {
        if (file)
            std::fclose(file);
    }
    bool can_read() const { return access == access_read || access == access_read_write; }
    bool can_write() const { return access == access_write || access == access_read_write; }

    bool flush()
    {
        if (!file || !unflushed)
            return !write_lost;
        unflushed = false;
        if (std::fflush(file) != 0)
            write_lost = true;
        return !write_lost;
    }

    // Puts the host stream at the DOS file pointer for a transfer of kind
    // `use`, seeking only when it is elsewhere or changes direction.
    bool position_for(stream_use use)
    {
        if (host_position_known && host_position == position && (last_use == use || last_use == stream_use::none))
            return true;
        host_position_known = false;
        if (!seek_host(file, position))
            return false;
        host_position_known = true;
        host_position = position;
        last_use = stream_use::none;
        return true;
    }

    // After a transfer of `asked` bytes that moved `moved`: a short one
    // leaves the stream's position in doubt.
    void moved_by(stream_use use, std::size_t moved, std::size_t asked)
    {
        last_use = use;
        host_position += moved;
        if (moved < asked)
            host_position_known = false;
    }

    // The stream's buffer and position are no longer to be trusted (the host
    // file changed beneath it).
    void forget_host_state()
    {
        host_position_known = false;
        last_use = stream_use::none;
    }
};

struct file_table {
    std::array<std::unique_ptr<open_file>, max_handles> handles;
    std::vector<dos_char_device> devices;
};

void open_standard_handles(file_table& t)
{
    for (unsigned h = 0; h < standard_handles; ++h) {
        auto f = std::make_unique<open_file>();
        f->device = true;
        f->standard = true;
        f->access = access_read_write;
        f->device_name = h < 3 ? "CON" : (h == 3 ? "AUX" : "PRN");
        t.handles[h] = std::move(f);
    }
}

file_table& files()
{
    static file_table t = [] {
        file_table init;
        open_standard_handles(init);
        return init;
    }();
    return t;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A device is found by its name in any directory, with or without an
// extension, as DOS does.
const dos_char_device* find_device(const std::string& dos_path)
{
    std::string name = dos_path;
    auto slash = name.find_last_of("\\/:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    auto dot = name.find('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    name = upper(name);
    for (const auto& d : files().devices)
        if (upper(d.name) == name)
            return &d;
    return nullptr;
}

bool new_handle(std::unique_ptr<open_file> f, uint16_t& handle)
{
    auto& t = files();
    for (unsigned h = 0; h < max_handles; ++h) {
        if (!t.handles[h]) {
            t.handles[h] = std::move(f);
            handle = uint16_t(h);
            return true;
        }
    }
    return false;
}

open_file* handle_of(uint16_t handle)
{
    auto& t = files();
    return handle < max_handles ? t.handles[handle].get() : nullptr;
}

bool path_argument(registers& r, segment_registers& s, std::string& dos_path)
{
    if (!read_asciiz(s.ds, r.x.dx, dos_path) || dos_path.empty()) {
        dos_fail(r, dos_error::path_not_found);
        return false;
    }
    return true;
}

// Two handles on one host file each keep their own stream: from now on both
// write through and reread, so neither works from stale bytes.
void mark_shared(open_file& f)
{
    for (auto& other : files().handles) {
        if (!other || !other->file)
            continue;
        std::error_code ec;
        if (other->host_path == f.host_path || fs::equivalent(other->host_path, f.host_path, ec)) {
            other->shared = true;
            f.shared = true;
        }
    }
}

// Opens (or with `create` creates or truncates) the file `dos_path` and
// puts its handle in AX. With `only_new`, a file or device of that name
// already there is refused (file exists) and kept as it is.
void open_path(registers& r, const std::string& dos_path, uint8_t access, bool create, bool only_new = false)
{
    auto f = std::make_unique<open_file>();
    f->access = access;
    if (const dos_char_device* d = find_device(dos_path)) {
        if (only_new) {
            dos_fail(r, dos_error::file_exists);
            return;
        }
        f->device = true;
        f->device_name = d->name;
    } else {
        fs::path p;
        uint16_t error = 0;
        if (!dos_to_host_path(dos_path, p, error)) {
            dos_fail(r, error);
            return;
        }
        // One look at the entry answers both "a directory?" and "there?".
        std::error_code ec;
        const fs::file_status status = fs::status(p, ec);
        if (fs::is_directory(status)) {
            dos_fail(r, dos_error::access_denied);
            return;
        }
        const bool known = fs::status_known(status);
        if (!fs::is_directory(p.parent_path(), ec)) {
            dos_fail(r, dos_error::path_not_found);
            return;
        }
        bool exists = known && fs::exists(status);
        if (only_new && (exists || !known)) {
            dos_fail(r, exists ? dos_error::file_exists : dos_error::access_denied);
            return;
        }
        if (!create && !exists) {
            dos_fail(r, dos_error::file_not_found);
            return;
        }
        const char* mode = create ? "w+b" : (access == access_read ? "rb" : "r+b");
        f->file = open_host_file(p, mode);
        if (!f->file) {
            dos_fail(r, dos_error::access_denied);
            return;
        }
        // A buffer of a few copy pieces, so that sequential transfers of any
        // size become few large host reads and writes. It is handed over
        // with its memory: the C library may ignore a size without it.
        f->buffer = std::make_unique<char[]>(host_buffer_bytes);
        std::setvbuf(f->file, f->buffer.get(), _IOFBF, host_buffer_bytes);
        f->host_path = p;
        // A pipe or a host device (/dev/null) is no file that can be renamed
        // or deleted: IOCTL 4400h tells it apart, as DOS does NUL or CON.
        f->host_special = !fs::is_regular_file(p, ec);
        mark_shared(*f);
        f->drive = dos_current_drive();
        if (dos_path.size() >= 2 && dos_path[1] == ':')
            f->drive = unsigned(std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A');
    }
    uint16_t handle = 0;
    if (!new_handle(std::move(f), handle)) {
        dos_fail(r, dos_error::too_many_open_files);
        return;
    }
    r.x.ax = handle;
    dos_ok(r);
}

void open_or_create(registers& r, segment_registers& s, bool create)
{
    // A file opened now sees what other handles wrote before.
    flush_dos_files();
    std::string dos_path;
    if (!path_argument(r, s, dos_path))
        return;
    uint8_t access = create ? access_read_write : uint8_t(r.h.al & 0x07);
    if (access > access_read_write) {
        dos_fail(r, dos_error::invalid_access_code);
        return;
    }
    open_path(r, dos_path, access, create);
}

void create_file(registers& r, segment_registers& s) { open_or_create(r, s, true); }

// 5Bh: creates the file DS:DX as 3Ch does, but only when no file of that
// name exists (DOS 3.0 on): a copy to a new name need not be written under a
// name of its own, and never truncates a file that appeared meanwhile.
void create_new_file(registers& r, segment_registers& s)
{
    flush_dos_files();
    std::string dos_path;
    if (!path_argument(r, s, dos_path))
        return;
    open_path(r, dos_path, access_read_write, true, true);
}
void open_file_fn(registers& r, segment_registers& s) { open_or_create(r, s, false); }

// 5Ah: DS:DX is a directory path ending in a backslash, with room behind it
// for the 13 bytes of a name; DOS makes up a name no file there has, creates
// the file, appends the name to the path and returns the handle. Our names
// are eight hexadecimal digits, as MS-DOS makes them from the clock.
void create_temporary_file(registers& r, segment_registers& s)
{
    std::string dir;
    if (!path_argument(r, s, dir))
        return;
    if (dir.back() != '\\' && dir.back() != ':' && dir.back() != '/') {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    fs::path host_dir;
    uint16_t error = 0;
    std::error_code ec;
    if (!dos_to_host_path(dir, host_dir, error) || !fs::is_directory(host_dir, ec)) {
        dos_fail(r, dos_error::path_not_found);
        return;
    }
    static uint32_t counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint32_t value = uint32_t(std::time(nullptr)) * 2654435761u + ++counter;
        char name[temporary_name_size];
        std::snprintf(name, sizeof name, "%08X", unsigned(value));
        if (fs::exists(host_dir / name, ec))
            continue;
        uint8_t* tail = real_pointer(s.ds, uint16_t(r.x.dx + dir.size()), temporary_name_size);
        if (!tail) {
            dos_fail(r, dos_error::path_not_found);
            return;
        }
        open_path(r, dir + name, access_read_write, true);
        if (!r.x.cflag)
            std::memcpy(tail, name, temporary_name_size);
        return;
    }
    dos_fail(r, dos_error::access_denied);
}

// 41h: deletes the file DS:DX. Only a host's regular file is deleted: a
// directory, a device or a pipe is refused (access denied), as DOS refuses
// directories and devices.
void delete_file(registers& r, segment_registers& s)
{
    std::string dos_path;
    if (!path_argument(r, s, dos_path))
        return;
    if (find_device(dos_path)) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    fs::path host;
    uint16_t error = 0;
    if (!dos_to_host_path(dos_path, host, error)) {
        dos_fail(r, error);
        return;
    }
    std::error_code ec;
    fs::file_status status = fs::status(host, ec);
    if (!fs::exists(status)) {
        dos_fail(r, fs::is_directory(host.parent_path(), ec) ? dos_error::file_not_found : dos_error::path_not_found);
        return;
    }
    if (!fs::is_regular_file(status) || !fs::remove(host, ec) || ec) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

void close_file(registers& r, segment_registers&)
{
    auto& t = files();
    if (!handle_of(r.x.bx)) {
        dos_fail(r, dos_error::invalid_handle);
        return;
    }
    // Buffered writes reach the host file now; a host that can't take them
    // (a full disk) fails the close, so the caller never takes the file for
    // complete.
    open_file* f = t.handles[r.x.bx].get();
    bool written = true;
    if (f->file) {
        written = f->flush();
        if (std::fclose(f->file) != 0)
            written = false;
        f->file = nullptr;
    }
    t.handles[r.x.bx].reset();
    if (!written) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

void read_file(registers& r, segment_registers& s)
{
    open_file* f = handle_of(r.x.bx);
    if (!f) {
        dos_fail(r, dos_error::invalid_handle);
        return;
    }
    if (!f->can_read()) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    uint8_t* buffer = real_pointer(s.ds, r.x.dx, r.x.cx);
    if (!buffer || uint32_t(r.x.dx) + r.x.cx > 0x10000) {
        dos_fail(r, dos_error::invalid_data);
        return;
    }
    if (f->device) {
        r.x.ax = 0; // devices here have nothing to read: end of file
        dos_ok(r);
        return;
    }
    std::size_t n = 0;
    if (r.x.cx > 0) {
        std::clearerr(f->file);
        if (f->shared) {
            // Another handle may have written these bytes since this stream
            // buffered them: drop the buffer (fflush on an input stream does).
            std::fflush(f->file);
            f->unflushed = false;
            f->forget_host_state();
        }
        if (!f->position_for(stream_use::reading)) {
            dos_fail(r, dos_error::access_denied);
            return;
        }
        n = std::fread(buffer, 1, r.x.cx, f->file);
        f->moved_by(stream_use::reading, n, r.x.cx);
        if ((n < r.x.cx && std::ferror(f->file)) || dos_host_fault_at(utf8_from_host_path(f->host_path))) {
            // A device error: the program's critical-error handler hears of it.
            raise_critical_error(dos_current_drive(), false, critical_error_code::read_fault);
            dos_fail(r, dos_error::access_denied);
            return;
        }
    }
    f->position += n;
    r.x.ax = uint16_t(n);
    dos_ok(r);
}

void write_file(registers& r, segment_registers& s)
{
    open_file* f = handle_of(r.x.bx);
    if (!f) {
        dos_fail(r, dos_error::invalid_handle);
        return;
    }
    if (!f->can_write()) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    const uint8_t* buffer = real_pointer(s.ds, r.x.dx, r.x.cx);
    if (!buffer || uint32_t(r.x.dx) + r.x.cx > 0x10000) {
        dos_fail(r, dos_error::invalid_data);
        return;
    }
    if (f->device) {
        r.x.ax = r.x.cx; // the standard devices and others take everything
        dos_ok(r);
        return;
    }
    if (r.x.cx == 0) {
        // Writing zero bytes sets the file's size to the current position.
        // The stream's buffer goes too, written or read ahead: bytes read
        // ahead past the new end must not be read later.
        std::fflush(f->file);
        f->unflushed = false;
        f->forget_host_state();
        std::error_code ec;
        fs::resize_file(f->host_path, f->position, ec);
        if (ec) {
            dos_fail(r, dos_error::access_denied);
            return;
        }
        r.x.ax = 0;
        dos_ok(r);
        return;
    }
    if (!f->position_for(stream_use::writing)) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    if (dos_host_fault_at(utf8_from_host_path(f->host_path))) {
        raise_critical_error(dos_current_drive(), true, critical_error_code::write_fault);
        dos_fail(r, dos_error::access_denied);
        return;
    }
    std::size_t n = std::fwrite(buffer, 1, r.x.cx, f->file);
    f->moved_by(stream_use::writing, n, r.x.cx);
    f->unflushed = true;
    if (f->shared)
        f->flush();
    f->position += n;
    r.x.ax = uint16_t(n);
    if (n < r.x.cx && n == 0) {
        dos_fail(r, dos_error::access_denied);
        return;
    }
    dos_ok(r);
}

void seek_file(registers& r, segment_registers&)
{
    open_file* f = handle_of(r.x.bx);
    if (!f) {
        dos_fail(r, dos_error::invalid_handle);
        return;
    }
    if (r.h.al > 2) {
        dos_fail(r, dos_error::invalid_function);
        return;
    }
    int64_t offset = int32_t((uint32_t(r.x.cx) << 16) | r.x.dx);
    int64_t base = 0;
    if (f->device) {
        r.x.ax = r.x.dx = 0;
        dos_ok(r);
        return;
    }
    if (r.h.al == 1) {
        base = int64_t(f->position);
    } else if (r.h.al == 2) {
        std::error_code ec;
        f->flush();
        auto size = fs::file_size(f->host_path, ec);
        if (ec) {
            dos_fail(r, dos_error::access_denied);
            return;
        }
        base = int64_t(size);
    } else {
        offset = int64_t(uint32_t((uint32_t(r.x.cx) << 16) | r.x.dx));
    }
    int64_t target = base + offset;
    // DOS positions are 32-bit and never before the start of the file.
    if (target < 0 || target > int64_t(0xFFFFFFFF)) {
        dos_fail(r, dos_error::seek_error);
        return;
    }
    f->position = uint64_t(target);
    r.x.ax = uint16_t(target);
    r.x.dx = uint16_t(uint64_t(target) >> 16);
    dos_ok(r);
}

void ioctl(registers& r, segment_registers& s)
{
    open_file* f = handle_of(r.x.bx);
    if (r.h.al != 0x00 && r.h.al != 0x02) {
        dos_fail(r, dos_error::invalid_function);
        return;
    }
    if (!f) {
        dos_fail(r, dos_error::invalid_handle);
        return;
    }
    if (r.h.al == 0x00) {
        if (f->device) {
            r.x.dx = info_is_device;
            if (f->standard && f->device_name == "CON")
                r.x.dx |= info_console_in | info_console_out;
        } else {
            r.x.dx = uint16_t(f->drive & 0x3F);
            if (f->host_special)
                r.x.dx = info_is_device;
        }
        dos_ok(r);
        return;
    }
    // 4402h: read control data from a character device.
    const dos_char_device* d = f->device && !f->standard ? find_device(f->device_name) : nullptr;
    if (!d || !d->control_data) {
        dos_fail(r, dos_error::invalid_function);
        return;
    }
    std::string data = d->control_data();
    uint16_t n = uint16_t(std::min<std::size_t>(data.size(), r.x.cx));
    uint8_t* out = real_pointer(s.ds, r.x.dx, n);
    if (!out) {
        dos_fail(r, dos_error::invalid_data);
        return;
    }
    std::copy(data.begin(), data.begin() + n, out);
    r.x.ax = n;
    dos_ok(r);
}

} // namespace

void add_dos_char_device(dos_char_device device)
{
    remove_dos_char_device(device.name);
    files().devices.push_back(std::move(device));
}

void remove_dos_char_device(const std::string& name)
{
    auto& d = files().devices;
    d.erase(std::remove_if(d.begin(), d.end(), [&](const dos_char_device& x) { return upper(x.name) == upper(name); }),
            d.end());
}

void reset_dos_files()
{
    auto& t = files();
    for (auto& h : t.handles)
        h.reset();
    open_standard_handles(t);
    t.devices.clear();
}

void flush_dos_files()
{
    for (auto& h : files().handles)
        if (h)
            h->flush();
}

unsigned dos_open_handle_count()
{
    unsigned n = 0;
    for (unsigned h = standard_handles; h < max_handles; ++h)
        if (files().handles[h])
            ++n;
    return n;
}

void install_dos_file_functions()
{
    set_dos_function(dos_function::create_file, create_file);
    set_dos_function(dos_function::open_file, open_file_fn);
    set_dos_function(dos_function::close_file, close_file);
    set_dos_function(dos_function::read_file, read_file);
    set_dos_function(dos_function::write_file, write_file);
    set_dos_function(dos_function::seek_file, seek_file);
    set_dos_function(dos_function::ioctl, ioctl);
    set_dos_function(dos_function::delete_file, delete_file);
    set_dos_function(dos_function::create_temporary_file, create_temporary_file);
    set_dos_function(dos_function::create_new_file, create_new_file);
}

} // namespace pc
