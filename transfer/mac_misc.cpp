#include "transfer/mac_misc.h"

#include <cstring>
#include <new>

#include "classes/hfs.h"
#include "transfer/mac_metadata.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

namespace {

namespace dos_function = pc::dos_function;
using pc::dos_interrupt;

static_assert(dos_path_size == pc::max_dos_path_length + 1, "a path the stand-in DOS takes fits the path buffer");

// The header and the path buffer of the DOS calls are program data in
// conventional memory: DOS addresses them as DS:DX.
struct transfer_statics {
    mac_binary_hdr header;
    char path[dos_path_size];
    char second_path[dos_path_size]; // the new name of a rename
};

transfer_statics& statics()
{
    static transfer_statics* s = new (pc::static_data(sizeof(transfer_statics))) transfer_statics{};
    return *s;
}

// Field widths of the header, in file order: one file call each.
constexpr unsigned char header_fields[] = {1, 1, 63, 4, 4, 1, 1, 2, 2, 2, 1, 1, 4, 4, 4, 4, 2, 1, 14, 4, 2, 1, 1, 2, 2};
static_assert(sizeof(header_fields) == 25);

constexpr unsigned sum_fields()
{
    unsigned total = 0;
    for (unsigned char w : header_fields)
        total += w;
    return total;
}
static_assert(sum_fields() == macbinary::header_size);

// Runs one field-by-field pass over the header. The result is that of the
// last call (2 for the two bytes at 126: header_results::moved), except that
// a header that was not moved completely never reports it: a short earlier
// call gives end_of_file, a failed one failed.
template <typename Call>
int move_header(unsigned char* bytes, Call call)
{
    int shortfall = header_results::moved;
    int result = header_results::failed;
    unsigned offset = 0;
    for (unsigned char width : header_fields) {
        result = call(bytes + offset, width);
        if (result < 0)
            shortfall = header_results::failed;
        else if (result < width && shortfall > 0)
            shortfall = header_results::end_of_file;
        offset += width;
    }
    return shortfall < header_results::moved ? shortfall : result;
}

// Sets up DS:DX for `buf`; false when it is not in conventional memory.
bool point_at(const void* buf, std::size_t length, pc::registers& r, pc::segment_registers& s)
{
    if (!pc::in_conventional_memory(buf, length))
        return false;
    auto far = pc::far_pointer(buf);
    if (!far)
        return false;
    s.ds = far->segment;
    r.x.dx = far->offset;
    return true;
}

// Copies `path` into the conventional-memory path buffer; false when it
// does not fit.
bool stage_path(const char* path, char* buffer = statics().path)
{
    std::size_t length = std::strlen(path);
    if (length >= dos_path_size)
        return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

// A call that takes the staged path at DS:DX and gives only the carry flag.
int path_call(uint8_t function, const char* path)
{
    if (!stage_path(path))
        return -1;
    pc::registers r{};
    pc::segment_registers s{};
    if (!point_at(statics().path, dos_path_size, r, s))
        return -1;
    r.h.ah = function;
    pc::int86x(dos_interrupt, r, s);
    return r.x.cflag ? -1 : 0;
}

int transfer(uint8_t function, int handle, unsigned char* buf, unsigned count)
{
    if (handle < 0 || count > 0xFFFF)
        return dos_call_failed;
    pc::registers r{};
    pc::segment_registers s{};
    if (count > 0 && !point_at(buf, count, r, s))
        return dos_call_failed;
    if (count == 0 && buf && !point_at(buf, 0, r, s))
        return dos_call_failed;
    r.h.ah = function;
    r.x.bx = uint16_t(handle);
    r.x.cx = uint16_t(count);
    pc::int86x(dos_interrupt, r, s);
    if (r.x.cflag)
        return dos_call_failed;
    if (r.x.ax > count)
        return dos_call_failed; // DOS never moves more than asked
    return r.x.ax;
}

// A call on a handle (BX), with the other registers as the caller set them;
// false when DOS reports a failure or the handle can't be one.
bool handle_call(int handle, uint8_t function, pc::registers& r)
{
    if (handle < 0)
        return false;
    pc::segment_registers s{};
    r.h.ah = function;
    r.x.bx = uint16_t(handle);
    pc::int86x(dos_interrupt, r, s);
    return !r.x.cflag;
}

// A call on a path (DS:DX), with AL and CX as the function takes them: the
// handle DOS gives back.
int path_call(const char* path, uint8_t function, uint8_t al, uint16_t cx)
{
    if (!stage_path(path))
        return dos_call_failed;
    pc::registers r{};
    pc::segment_registers s{};
    if (!point_at(statics().path, dos_path_size, r, s))
        return dos_call_failed;
    r.h.ah = function;
    r.h.al = al;
    r.x.cx = cx;
    pc::int86x(dos_interrupt, r, s);
    return r.x.cflag ? dos_call_failed : int(r.x.ax);
}

} // namespace

mac_binary_hdr& mac_binary = statics().header;

int read_macbinary_header(int handle, mac_binary_hdr* hdr)
{
    return move_header(reinterpret_cast<unsigned char*>(hdr),
                       [handle](unsigned char* p, unsigned width) { return read_dos_file(handle, p, width); });
}

int write_macbinary_header(int handle, mac_binary_hdr* hdr)
{
    return move_header(reinterpret_cast<unsigned char*>(hdr),
                       [handle](unsigned char* p, unsigned width) { return write_dos_file(handle, p, width); });
}

uint16_t ccitt_crc16(const unsigned char* bytes, std::size_t count)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = uint16_t(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

void seal_macbinary_header(mac_binary_hdr* hdr)
{
    hdr->minimum_version = macbinary::version_ii;
    auto* bytes = reinterpret_cast<unsigned char*>(hdr);
    put_be16(bytes, offsetof(mac_binary_hdr, header_crc), ccitt_crc16(bytes, macbinary::crc_span));
}

void fill_macbinary_header(mac_binary_hdr* hdr, const unsigned char* name, const unsigned char* rec)
{
    zero(reinterpret_cast<unsigned char*>(hdr), macbinary::header_size);
    std::size_t length = strnlen(reinterpret_cast<const char*>(name), macbinary::max_name_length);
    hdr->name_length = uint8_t(length);
    std::memcpy(hdr->file_name, name, length); // the zero after it is already there
    // Type and creator are moved as the four bytes they are, so that a type
    // holding a zero byte survives.
    std::memcpy(hdr->file_type, rec + hfs::fil::file_type, 4);
    std::memcpy(hdr->file_creator, rec + hfs::fil::file_creator, 4);
    std::memcpy(hdr->data_length, rec + hfs::fil::filLgLen, 4);
    std::memcpy(hdr->resource_length, rec + hfs::fil::filRLgLen, 4);
    std::memcpy(hdr->creation_date, rec + hfs::fil::filCrDat, 4);
    std::memcpy(hdr->modification_date, rec + hfs::fil::filMdDat, 4);
    // Finder flags, split over bytes 73 and 101, and the icon's place.
    const unsigned char* finder = rec + hfs::fil::filUsrWds;
    hdr->finder_flags_high = finder[finfo::fdFlags];
    hdr->finder_flags_low = finder[finfo::fdFlags + 1];
    std::memcpy(hdr->vertical_position, finder + finfo::fdLocation, 4);
    std::memcpy(hdr->window_id, finder + finfo::fdFldr, 2);
    // The locked bit of the catalog record as MacBinary's "protected" bit.
    hdr->protected_flag = rec[hfs::fil::filFlags] & file_flag::locked;
    hdr->version = macbinary::version_ii;
    seal_macbinary_header(hdr);
}

bool is_macbinary_header(const mac_binary_hdr* hdr) { return hdr->old_version == 0 && hdr->zero_fill_82 == 0; }

unsigned sanitize_mac_name(const unsigned char* name, unsigned length, unsigned char* out)
{
    if (length > macbinary::max_name_length)
        length = macbinary::max_name_length;
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = name[i];
        if (c == ':')
            c = '-';
        else if (c < 0x20 || c == 0x7F)
            c = '_';
        out[i] = c;
    }
    out[length] = 0;
    return length;
}

unsigned char* mac_filename(unsigned char* name)
{
    static unsigned char path[40];
    path[0] = ':';
    std::size_t length = strnlen(reinterpret_cast<const char*>(name), sizeof(path) - 2);
    std::memcpy(path + 1, name, length);
    path[1 + length] = 0;
    return path;
}

void zero(unsigned char* buf, int count)
{
    if (count > 0)
        std::memset(buf, 0, std::size_t(count));
}

void bmove(unsigned char* dst, unsigned char* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = src[i];
}

int read_dos_file(int handle, unsigned char* buf, unsigned count)
{
    return transfer(dos_function::read_file, handle, buf, count);
}

int write_dos_file(int handle, unsigned char* buf, unsigned count)
{
    return transfer(dos_function::write_file, handle, buf, count);
}

long seek_dos_file(int handle, long offset, int origin)
{
    pc::registers r{};
    r.h.al = uint8_t(origin);
    const auto raw = uint32_t(offset);
    r.x.cx = uint16_t(raw >> 16);
    r.x.dx = uint16_t(raw);
    if (!handle_call(handle, dos_function::seek_file, r))
        return dos_call_failed;
    return long((uint32_t(r.x.dx) << 16) | r.x.ax);
}

int open_dos_file(const char* path, int mode)
{
    return path_call(path, dos_function::open_file, uint8_t(mode), 0);
}

int create_dos_file(const char* path)
{
    return path_call(path, dos_function::create_file, 0, 0); // CX 0: normal attributes
}

int create_new_dos_file(const char* path)
{
    return path_call(path, dos_function::create_new_file, 0, 0); // CX 0: normal attributes
}

int close_dos_file(int handle)
{
    pc::registers r{};
    return handle_call(handle, dos_function::close_file, r) ? 0 : dos_call_failed;
}

int delete_dos_file(const char* path) { return path_call(dos_function::delete_file, path); }

int rename_dos_file(const char* old_path, const char* new_path)
{
    if (!stage_path(old_path) || !stage_path(new_path, statics().second_path))
        return -1;
    pc::registers r{};
    pc::segment_registers s{}, to{};
    pc::registers to_regs{};
    if (!point_at(statics().path, dos_path_size, r, s) ||
        !point_at(statics().second_path, dos_path_size, to_regs, to))
        return -1;
    r.h.ah = dos_function::rename_entry;
    s.es = to.ds;
    r.x.di = to_regs.x.dx;
    pc::int86x(dos_interrupt, r, s);
    return r.x.cflag ? -1 : 0;
}

int create_temporary_dos_file(const char* directory, char* path_out)
{
    // DOS appends the name it made (up to 13 bytes with its zero).
    constexpr std::size_t name_room = 13;
    if (std::strlen(directory) + name_room > dos_path_size || !stage_path(directory))
        return -1;
    pc::registers r{};
    pc::segment_registers s{};
    if (!point_at(statics().path, dos_path_size, r, s))
        return -1;
    r.h.ah = dos_function::create_temporary_file;
    r.x.cx = 0; // normal attributes
    pc::int86x(dos_interrupt, r, s);
    if (r.x.cflag)
        return -1;
    statics().path[dos_path_size - 1] = 0;
    std::memcpy(path_out, statics().path, std::strlen(statics().path) + 1);
    return int(r.x.ax);
}

bool is_dos_device(int handle)
{
    // IOCTL 4400h: bit 7 of DX is set for a device.
    constexpr uint16_t is_device = 0x0080;
    if (handle < 0)
        return false;
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = dos_function::ioctl;
    r.h.al = 0x00;
    r.x.bx = uint16_t(handle);
    pc::int86x(dos_interrupt, r, s);
    return !r.x.cflag && (r.x.dx & is_device) != 0;
}
