#include "transfer/fork_transfer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "classes/hfs.h"
#include "platform/memory.h"
#include "transfer/hqx.h"
#include "transfer/mac_misc.h"
#include "transfer/paint_convert.h"
#include "transfer/text_convert.h"
#include "transfer/translation.h"

unsigned char* copy_buf = nullptr;
unsigned copy_buf_length = copy_buf_size;

unsigned fork_piece_size()
{
    if (copy_buf_length <= copy_buf_size)
        return copy_buf_size;
    const unsigned long block = volume.allocation_block_size();
    if (block == 0 || block > copy_buf_length)
        return copy_buf_length;
    return unsigned(copy_buf_length / block * block);
}

namespace {

unsigned char* conventional_pcx_header()
{
    static unsigned char* p = new (pc::static_data(pcx_header_size)) unsigned char[pcx_header_size]{};
    return p;
}

} // namespace

unsigned char (&pcx_hdr)[pcx_header_size] =
    *reinterpret_cast<unsigned char(*)[pcx_header_size]>(conventional_pcx_header());

std::function<void(unsigned long long, unsigned long long)> transfer_progress;

namespace {

using namespace transfer_results;

enum class fork { data, resource };

// Text is converted in pieces that fit the buffer together with their
// converted form.
constexpr unsigned text_mac_piece = copy_buf_size / (1 + max_host_bytes_per_mac_byte);
constexpr unsigned text_host_piece = copy_buf_size / 2 - 8;

struct progress {
    unsigned long long done = 0;
    unsigned long long total = 0;
    void add(unsigned long long n)
    {
        done += n;
        if (transfer_progress)
            transfer_progress(done, total);
    }
};

long read_fork(mac_file_info* file, fork which, unsigned char* buf, unsigned long count)
{
    return which == fork::data ? volume.mac_data_read(file, buf, count) : volume.mac_res_read(file, buf, count);
}

long write_fork(mac_file_info* file, fork which, unsigned char* buf, unsigned long count)
{
    return which == fork::data ? volume.mac_data_write(file, buf, count) : volume.mac_res_write(file, buf, count);
}

// The result a failed fork write ends the copy with: a full volume is told
// apart, since a run of copies stops there.
int fork_write_failure(long written)
{
    return written == mac_results::volume_full ? mac_volume_full : mac_write_error;
}

// A write to the DOS file that stores fewer bytes than asked means the DOS
// disk is full; it ends the copy like a failed one.
bool write_all(int handle, unsigned char* buf, unsigned count)
{
    return count == 0 || write_dos_file(handle, buf, count) == int(count);
}

bool write_block(int handle, const std::vector<uint8_t>& bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += copy_buf_size) {
        unsigned n = unsigned(std::min<std::size_t>(copy_buf_size, bytes.size() - at));
        std::memcpy(copy_buf, bytes.data() + at, n);
        if (!write_all(handle, copy_buf, n))
            return false;
    }
    return true;
}

int write_block_to_fork(mac_file_info* file, const std::vector<uint8_t>& bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += copy_buf_size) {
        unsigned n = unsigned(std::min<std::size_t>(copy_buf_size, bytes.size() - at));
        std::memcpy(copy_buf, bytes.data() + at, n);
        if (long w = volume.mac_data_write(file, copy_buf, n); w != long(n))
            return fork_write_failure(w);
    }
    return done;
}

// Reads `length` bytes of a fork in pieces of at most `piece` bytes into
// copy_buf and hands each to `sink`, which returns 0 to go on, 1 to stop
// early, or a result to end the copy with.
template <typename Sink>
int each_fork_piece(mac_file_info* file, fork which, unsigned long length, unsigned piece, progress& p, Sink sink)
{
    unsigned long left = length;
    while (left > 0) {
        unsigned n = unsigned(std::min<unsigned long>(left, piece));
        if (read_fork(file, which, copy_buf, n) != long(n))
            return mac_read_error;
        int r = sink(n);
        if (r == 1)
            return done;
        if (r != 0)
            return r;
        left -= n;
        p.add(n);
    }
    return done;
}

// ---- Macintosh to DOS ----

int fork_to_pc(mac_file_info* file, int handle, fork which, unsigned long length, bool pad, progress& p)
{
    int r = each_fork_piece(file, which, length, fork_piece_size(), p,
                            [&](unsigned n) { return write_all(handle, copy_buf, n) ? 0 : pc_write_error; });
    if (r != done || !pad)
        return r;
    unsigned pad_bytes = macbinary_pad(length);
    zero(copy_buf, int(pad_bytes));
    return write_all(handle, copy_buf, pad_bytes) ? done : pc_write_error;
}

int macbinary_to_pc(mac_file_info* file, int handle, unsigned long data_length, unsigned long res_length, progress& p)
{
    // Every header we write is a complete MacBinary II header: readers that
    // check the CRC refuse version 129 without it.
    seal_macbinary_header(&mac_binary);
    if (write_macbinary_header(handle, &mac_binary) != header_results::moved)
        return pc_write_error;
    int r = fork_to_pc(file, handle, fork::data, data_length, true, p);
    if (r == done && res_length > 0)
        r = fork_to_pc(file, handle, fork::resource, res_length, true, p);
    return r;
}

// The codec's results are always "done": a failed write shows in its
// write_failed state, which is tested after each piece.
int hqx_fork_to_pc(hqx::codec& codec, mac_file_info* file, int handle, fork which, unsigned long length,
                   progress& p)
{
    int r = each_fork_piece(file, which, length, copy_buf_size, p, [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            codec.put_byte(handle, copy_buf[i]);
        return codec.write_failed() ? pc_write_error : 0;
    });
    if (r != done)
        return r;
    codec.write_crc(handle);
    return codec.write_failed() ? pc_write_error : done;
}

int hqx_to_pc(mac_file_info* file, int handle, unsigned long data_length, unsigned long res_length, progress& p)
{
    hqx::codec& codec = hqx_codec;
    unsigned char name[hqx::max_name_length + 1];
    unsigned length = std::min<unsigned>(mac_binary.name_length, hqx::max_name_length);
    std::memcpy(name, mac_binary.file_name, length);
    name[length] = 0;
    unsigned char type[5] = {}, creator[5] = {};
    std::memcpy(type, mac_binary.file_type, 4);
    std::memcpy(creator, mac_binary.file_creator, 4);
    auto flags = short((mac_binary.finder_flags_high << 8) | mac_binary.finder_flags_low);
    codec.write_header(handle, name, type, creator, flags, data_length, res_length);
    int r = hqx_fork_to_pc(codec, file, handle, fork::data, data_length, p);
    if (r == done)
        r = hqx_fork_to_pc(codec, file, handle, fork::resource, res_length, p);
    if (r != done)
        return r;
    codec.close_file(handle);
    return codec.write_failed() ? pc_write_error : done;
}

int text_to_pc(mac_file_info* file, int handle, unsigned long data_length, progress& p)
{
    unsigned char* out = copy_buf + text_mac_piece;
    return each_fork_piece(file, fork::data, data_length, text_mac_piece, p, [&](unsigned n) {
        auto produced = unsigned(text_mac_to_host(copy_buf, n, out));
        return write_all(handle, out, produced) ? 0 : pc_write_error;
    });
}

int macpaint_to_pc(mac_file_info* file, int handle, unsigned long data_length, progress& p)
{
    paint::macpaint_decoder decoder;
    int r = each_fork_piece(file, fork::data, data_length, copy_buf_size, p,
                            [&](unsigned n) { return decoder.feed(copy_buf, n) ? 1 : 0; });
    if (r != done)
        return r;
    // A data fork that ends before the whole image is not a MacPaint file.
    if (!decoder.complete())
        return mac_read_error;
    return write_block(handle, paint::encode_pcx(decoder.bitmap())) ? done : pc_write_error;
}

// ---- DOS to Macintosh ----

// Writes `length` bytes into a fork in pieces of at most fork_piece_size(),
// each first put into copy_buf by `source(n)`, which returns done or a
// result to end the copy with.
template <typename Source>
int fill_fork(mac_file_info* file, fork which, unsigned long length, progress& p, Source source)
{
    const unsigned piece = fork_piece_size();
    unsigned long left = length;
    while (left > 0) {
        unsigned n = unsigned(std::min<unsigned long>(left, piece));
        if (int r = source(n); r != done)
            return r;
        if (long w = write_fork(file, which, copy_buf, n); w != long(n))
            return fork_write_failure(w);
        left -= n;
        p.add(n);
    }
    return done;
}

// Exactly `length` bytes from the DOS file into a fork.
int pc_to_fork(int handle, mac_file_info* file, fork which, unsigned long length, progress& p)
{
    return fill_fork(file, which, length, p,
                     [&](unsigned n) { return read_dos_file(handle, copy_buf, n) == int(n) ? done : pc_read_error; });
}

int macbinary_to_mac(int handle, mac_file_info* file, progress& p)
{
    unsigned long data_length = get_be32(mac_binary.data_length, 0);
    unsigned long res_length = get_be32(mac_binary.resource_length, 0);
    p.total = (unsigned long long)data_length + res_length;
    int r = pc_to_fork(handle, file, fork::data, data_length, p);
    if (r != done)
        return r;
    unsigned pad = macbinary_pad(data_length);
    if (pad > 0 && seek_dos_file(handle, long(pad), dos_seek::from_current) < 0)
        return pc_read_error;
    return pc_to_fork(handle, file, fork::resource, res_length, p);
}

int hqx_fork_to_mac(hqx::codec& codec, int handle, mac_file_info* file, fork which, unsigned long length,
                    progress& p)
{
    int r = fill_fork(file, which, length, p, [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            copy_buf[i] = static_cast<unsigned char>(codec.get_byte(handle));
        // The file ended inside the fork: what was decoded past it is not
        // the file's, so nothing of this piece is written.
        return codec.end_of_file() ? pc_read_error : done;
    });
    if (r != done)
        return r;
    // A CRC that does not match means the file is damaged.
    if (codec.check_crc(handle) == hqx::results::crc_differs || codec.end_of_file())
        return pc_read_error;
    return done;
}

int hqx_to_mac(int handle, mac_file_info* file, progress& p)
{
    unsigned long data_length = get_be32(mac_binary.data_length, 0);
    unsigned long res_length = get_be32(mac_binary.resource_length, 0);
    p.total = (unsigned long long)data_length + res_length;
    // The decoder goes on from where the preparation's header read left it.
    hqx::codec& codec = hqx_codec;
    int r = hqx_fork_to_mac(codec, handle, file, fork::data, data_length, p);
    if (r != done)
        return r;
    return hqx_fork_to_mac(codec, handle, file, fork::resource, res_length, p);
}

// The whole rest of the DOS file into the data fork: chunks of 16,384
// bytes (or fork_piece_size()), each written before the next is read; a
// short chunk is the last.
int data_to_mac(int handle, mac_file_info* file, progress& p)
{
    const unsigned piece = fork_piece_size();
    for (;;) {
        int n = read_dos_file(handle, copy_buf, piece);
        if (n < 0)
            return pc_read_error;
        if (n > 0) {
            if (long w = volume.mac_data_write(file, copy_buf, unsigned(n)); w != long(n))
                return fork_write_failure(w);
        }
        p.add(unsigned(n));
        if (n < int(piece))
            return done;
    }
}

int text_to_mac(int handle, mac_file_info* file, progress& p)
{
    text_host_to_mac converter;
    unsigned char* in = copy_buf + copy_buf_size / 2;
    for (;;) {
        int n = read_dos_file(handle, in, text_host_piece);
        if (n < 0)
            return pc_read_error;
        auto produced = long(converter.convert(in, unsigned(n), copy_buf));
        if (n < int(text_host_piece))
            produced += long(converter.finish(copy_buf + produced));
        if (produced > 0) {
            if (long w = volume.mac_data_write(file, copy_buf, unsigned(produced)); w != produced)
                return fork_write_failure(w);
        }
        p.add(unsigned(n));
        if (n < int(text_host_piece))
            return done;
    }
}

int pcx_to_mac(int handle, mac_file_info* file, progress& p)
{
    paint::pcx_decoder decoder;
    if (!decoder.start(pcx_hdr))
        return pc_read_error;
    for (;;) {
        int n = read_dos_file(handle, copy_buf, copy_buf_size);
        if (n < 0)
            return pc_read_error;
        p.add(unsigned(n));
        if (decoder.feed(copy_buf, unsigned(n)) || n < int(copy_buf_size))
            break;
    }
    // Rows missing at the end of the file: the file is damaged.
    if (!decoder.complete())
        return pc_read_error;
    return write_block_to_fork(file, paint::encode_macpaint(decoder.bitmap()));
}

int eps_to_mac(int handle, mac_file_info* file, progress& p)
{
    int n = read_dos_file(handle, copy_buf, dos_eps::header_size);
    if (n < 0)
        return pc_read_error;
    if (n < int(dos_eps::header_size) || std::memcmp(copy_buf, dos_eps::magic, sizeof dos_eps::magic) != 0) {
        // Plain PostScript: the whole file.
        if (seek_dos_file(handle, 0, dos_seek::from_start) != 0)
            return pc_read_error;
        return data_to_mac(handle, file, p);
    }
    unsigned long offset = copy_buf[dos_eps::ps_offset] | (copy_buf[dos_eps::ps_offset + 1] << 8) |
                           (copy_buf[dos_eps::ps_offset + 2] << 16) | ((unsigned long)copy_buf[dos_eps::ps_offset + 3] << 24);
    unsigned long length = copy_buf[dos_eps::ps_length] | (copy_buf[dos_eps::ps_length + 1] << 8) |
                           (copy_buf[dos_eps::ps_length + 2] << 16) | ((unsigned long)copy_buf[dos_eps::ps_length + 3] << 24);
    long size = seek_dos_file(handle, 0, dos_seek::from_end);
    // A section outside the file means the header is damaged.
    if (size < 0 || offset < dos_eps::header_size || offset > (unsigned long)size || length > (unsigned long)size - offset)
        return pc_read_error;
    if (seek_dos_file(handle, long(offset), dos_seek::from_start) != long(offset))
        return pc_read_error;
    p.total = length;
    return pc_to_fork(handle, file, fork::data, length, p);
}

} // namespace

int translate_to_pc(mac_file_info* file, int handle)
{
    if (!copy_buf || !file)
        return mac_read_error;
    unsigned long data_length = get_be32(mac_binary.data_length, 0);
    unsigned long res_length = get_be32(mac_binary.resource_length, 0);
    progress p;
    p.total = data_length;
    switch (translation) {
    case translations::macbinary:
        p.total += res_length;
        return macbinary_to_pc(file, handle, data_length, res_length, p);
    case translations::hqx:
        p.total += res_length;
        return hqx_to_pc(file, handle, data_length, res_length, p);
    case translations::text:
        return text_to_pc(file, handle, data_length, p);
    case translations::macpaint_pcx:
        return macpaint_to_pc(file, handle, data_length, p);
    default:
        // Postscript, EPS, MOD, MS Excel, TIFF and Data: the data fork as
        // it is, without header or padding.
        return fork_to_pc(file, handle, fork::data, data_length, false, p);
    }
}

namespace {

// What is left of the DOS file from its current position, for progress
// reports (0 when it can't be told).
unsigned long long bytes_left(int handle)
{
    long here = seek_dos_file(handle, 0, dos_seek::from_current);
    long end = seek_dos_file(handle, 0, dos_seek::from_end);
    if (here < 0 || end < here || seek_dos_file(handle, here, dos_seek::from_start) != here)
        return 0;
    return (unsigned long long)(end - here);
}

} // namespace

int translate_to_mac(int handle, mac_file_info* file)
{
    if (!copy_buf || !file)
        return pc_read_error;
    progress p;
    if (transfer_progress)
        p.total = bytes_left(handle);
    switch (translation) {
    case translations::macbinary:
        return macbinary_to_mac(handle, file, p);
    case translations::hqx:
        return hqx_to_mac(handle, file, p);
    case translations::text:
        return text_to_mac(handle, file, p);
    case translations::macpaint_pcx:
        return pcx_to_mac(handle, file, p);
    case translations::eps:
        return eps_to_mac(handle, file, p);
    default:
        return data_to_mac(handle, file, p);
    }
}

int copy_fork_to_pc(mac_file_info* file, int handle, bool resource, unsigned long length)
{
    if (!copy_buf || !file)
        return mac_read_error;
    progress p;
    p.total = length;
    return fork_to_pc(file, handle, resource ? fork::resource : fork::data, length, false, p);
}

int copy_pc_to_fork(int handle, mac_file_info* file, bool resource, unsigned long length)
{
    if (!copy_buf || !file)
        return pc_read_error;
    progress p;
    p.total = length;
    return pc_to_fork(handle, file, resource ? fork::resource : fork::data, length, p);
}
