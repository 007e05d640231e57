/*
 * Encodes and decodes BinHex 4.0 text through one shared codec, in three layers. Run-length coding
 * writes run_marker followed by a count, or by 0 for a literal marker. A CRC covers the bytes
 * before run coding. Packing turns three bytes into four characters of a 64-character alphabet and
 * breaks lines. Writing calls write_header, then put_byte for each byte, write_crc after each
 * section and close_file last. Reading calls read_header, which finds the banner line and its ':',
 * then get_byte for each byte and check_crc after each section. The group, run, CRC and column
 * state all live in hqx_codec, which the flat functions and references at the end expose.
 */
#include "transfer/hqx.h"

#include <array>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "transfer/mac_misc.h"

namespace hqx {
const char banner[] = "\n(This file must be converted with BinHex 4.0)\n\n:";
// find_marker matches this text at the start of a line, and skip_to_colon then passes over the
// rest of the text up to the ':'.
const char marker[] = "(This file must be converted";
// read_header copies this, with its terminating zero, over the name when it fails; the name is the
// only sign of failure, so the name buffer needs room for these eight bytes.
const char error_name[] = ":Error:";
static_assert(sizeof(banner) - 1 == 49);
static_assert(sizeof(marker) - 1 == marker_length);
} // namespace hqx

namespace {

// Table values above 63 mark characters that are not digits: characters to skip, the ':', and
// everything else.
constexpr unsigned char skip_value = 0xFE;
constexpr unsigned char colon_value = 0xFD;
constexpr unsigned char invalid_value = 0xFF;

constexpr std::array<unsigned char, 64> make_alphabet()
{
    // Ascending code order, leaving out '.', '/', '7', 'O', 'W', 'g', 'n'
    // and everything outside '!' to 'r'.
    constexpr unsigned char ranges[][2] = {{0x21, 0x2D}, {0x30, 0x36}, {0x38, 0x39}, {0x40, 0x4E}, {0x50, 0x56},
                                           {0x58, 0x5B}, {0x60, 0x66}, {0x68, 0x6D}, {0x70, 0x72}};
    // The ranges hold 13, 7, 2, 15, 7, 4, 7, 6 and 3 codes, 64 in all, so each slot is filled
    // exactly once.
    std::array<unsigned char, 64> a{};
    unsigned n = 0;
    for (auto& r : ranges)
        for (unsigned c = r[0]; c <= r[1]; ++c)
            a[n++] = static_cast<unsigned char>(c);
    return a;
}
constexpr auto alphabet = make_alphabet();
static_assert(alphabet[0] == '!' && alphabet[63] == 'r');

constexpr std::array<unsigned char, 256> make_values()
{
    std::array<unsigned char, 256> v{};
    for (auto& x : v)
        x = invalid_value;
    for (unsigned i = 0; i < 64; ++i)
        v[alphabet[i]] = static_cast<unsigned char>(i);
    // NUL, tab, LF and CR are not in the alphabet, so marking them as skip characters overwrites
    // no digit value.
    v[0x00] = v['\t'] = v['\n'] = v['\r'] = skip_value;
    v[':'] = colon_value;
    return v;
}
constexpr auto values = make_values();

unsigned char* conventional_scratch()
{
    // Four zeroed bytes from pc::static_data, placed on the first call; every later call returns
    // the same pointer.
    static unsigned char* p = new (pc::static_data(4)) unsigned char[4]{};
    return p;
}

void set_error(unsigned char* name)
{
    std::memcpy(name, hqx::error_name, sizeof(hqx::error_name));
}

} // namespace

const unsigned char hqx_character[64] = {
#define C(i) alphabet[i]
    C(0), C(1), C(2), C(3), C(4), C(5), C(6), C(7), C(8), C(9), C(10), C(11), C(12), C(13), C(14), C(15),
    C(16), C(17), C(18), C(19), C(20), C(21), C(22), C(23), C(24), C(25), C(26), C(27), C(28), C(29), C(30), C(31),
    C(32), C(33), C(34), C(35), C(36), C(37), C(38), C(39), C(40), C(41), C(42), C(43), C(44), C(45), C(46), C(47),
    C(48), C(49), C(50), C(51), C(52), C(53), C(54), C(55), C(56), C(57), C(58), C(59), C(60), C(61), C(62), C(63),
#undef C
};

const unsigned char hqx_value[256] = {
#define V8(i) values[i], values[i + 1], values[i + 2], values[i + 3], values[i + 4], values[i + 5], values[i + 6], values[i + 7]
#define V32(i) V8(i), V8(i + 8), V8(i + 16), V8(i + 24)
    V32(0), V32(32), V32(64), V32(96), V32(128), V32(160), V32(192), V32(224),
#undef V32
#undef V8
};

// read_char and write_char use slot 3. get_decoded_byte fills slots 0 to 3 in order, each one
// after its own read, so the shared slot never overwrites a character already kept.
unsigned char (&chbuf)[4] = *reinterpret_cast<unsigned char(*)[4]>(conventional_scratch());

namespace hqx {

// One byte from the file, or -1 at the end of the file or on failure.
int codec::read_char(int handle)
{
    unsigned char* b = &chbuf[3];
    return read_dos_file(handle, b, 1) == 1 ? *b : -1;
}

void codec::write_char(int handle, unsigned char c)
{
    unsigned char* b = &chbuf[3];
    *b = c;
    // A failed write only sets failed_write, which write_header clears; none of the methods here
    // returns it.
    if (write_dos_file(handle, b, 1) != 1)
        failed_write = true;
}

void codec::write_text(int handle, const char* text)
{
    // These bytes bypass emit, so they do not count toward the column.
    for (; *text; ++text)
        write_char(handle, static_cast<unsigned char>(*text));
}

// One character of the encoding, with the line rule.
void codec::emit(int handle, unsigned value)
{
    write_char(handle, hqx_character[value & 0x3F]);
    if (++column == int(line_length)) {
        write_char(handle, '\n');
        column = 0;
    }
}

void codec::pass_literal(int handle, unsigned char byte)
{
    put_encoded_byte(handle, byte);
    // The reader takes run_marker followed by 0 as one literal run_marker.
    if (byte == run_marker)
        put_encoded_byte(handle, 0x00);
}

void codec::flush_run(int handle)
{
    if (run_count == 0)
        return;
    // Runs of one or two bytes go out plain, because the marker form takes three bytes; five 41
    // bytes become 41, marker, 05.
    if (run_count <= 2) {
        for (int i = 0; i < run_count; ++i)
            pass_literal(handle, last_byte);
    } else {
        pass_literal(handle, last_byte);
        put_encoded_byte(handle, run_marker);
        put_encoded_byte(handle, run_count);
    }
}

// Reads up to and including the next ':', or to the end of the file.
bool codec::skip_to_colon(int handle)
{
    for (;;) {
        int c = read_char(handle);
        if (c < 0)
            return false;
        if (c == ':')
            return true;
    }
}

// Looks for a line that starts with the marker.
bool codec::find_marker(int handle)
{
    for (;;) {
        int c = read_char(handle);
        if (c < 0)
            return false;
        if (c == '\n') {
            // A carriage return and line feed pair counts as one line end.
            c = read_char(handle);
            if (c < 0)
                return false;
        }
        // The first byte of the file also counts as the start of a line. A failed match leaves c
        // on the differing byte, which may itself be the end of the line.
        if (c == '(') {
            unsigned matched = 1;
            while (matched < marker_length) {
                c = read_char(handle);
                if (c != static_cast<unsigned char>(marker[matched]))
                    break;
                ++matched;
            }
            if (matched == marker_length)
                return true;
        }
        // On to the next line end; a failed read counts as one.
        while (c != '\r' && c != '\n') {
            c = read_char(handle);
            if (c < 0)
                c = '\r';
        }
    }
}

uint32_t codec::read_be(int handle, int count)
{
    // The bytes come through get_byte, so the CRC covers them: 00 00 12 34 gives 0x1234.
    uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | unsigned(get_byte(handle));
    return v;
}

void codec::init()
{
    // column, last_byte and failed_write are left as they are; write_header sets the column
    // itself.
    buf_size = 0;
    run_count = 0;
    crc = 0;
    ended_early = false;
    text_ended = false;
    group_bytes = 0;
}

void codec::update_crc(unsigned char byte)
{
    // Each bit enters at the low end, high bit first, and a one leaving the top XORs in 0x1021.
    // The register equals the CRC only after two more zero bytes, which check_crc and write_crc
    // push through.
    for (int bit = 7; bit >= 0; --bit) {
        bool top = (crc & 0x8000) != 0;
        crc = uint16_t((crc << 1) | ((byte >> bit) & 1));
        if (top)
            crc ^= 0x1021;
    }
}

void codec::read_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short* flags,
                        unsigned long* data_length, unsigned long* resource_length)
{
    // When this fails, the type, creator, flags and lengths keep their old values.
    if (!find_marker(handle) || !skip_to_colon(handle)) {
        set_error(name);
        return;
    }
    init();
    // After the length come the name, the version byte, the type, creator, flags and both lengths,
    // all read through get_byte so the CRC covers them, and then the 2-byte CRC.
    unsigned length = unsigned(get_byte(handle));
    // A name longer than the buffer is read to its end but not stored; the
    // byte after it is the version byte (0).
    for (unsigned i = 0; i < length; ++i) {
        int c = get_byte(handle);
        if (i < max_name_length)
            name[i] = static_cast<unsigned char>(c);
    }
    (void)get_byte(handle); // the version byte, 0: nothing depends on it
    // A longer name is cut to max_name_length bytes.
    name[length < max_name_length ? length : max_name_length] = 0;
    for (int i = 0; i < 4; ++i)
        type[i] = static_cast<unsigned char>(get_byte(handle));
    type[4] = 0;
    for (int i = 0; i < 4; ++i)
        creator[i] = static_cast<unsigned char>(get_byte(handle));
    creator[4] = 0;
    *flags = static_cast<short>(read_be(handle, 2));
    *data_length = read_be(handle, 4);
    *resource_length = read_be(handle, 4);
    if (check_crc(handle) == results::crc_differs || end_of_file())
        set_error(name);
}

int codec::get_decoded_byte(int handle)
{
    // A new group of four characters, with whitespace skipped, is read only when the last group is
    // used up.
    if (buf_size == 0) {
        unsigned real_characters = 0;
        for (int i = 0; i < 4; ++i) {
            int c = '!';
            // Past the end of the encoded text (the closing ':' or the end of
            // the file) every character is taken as '!' (value 0).
            while (!text_ended) {
                int r = read_char(handle);
                if (r < 0 || r == ':') {
                    text_ended = true;
                    break;
                }
                if (hqx_value[r] == skip_value)
                    continue;
                c = r;
                ++real_characters;
                break;
            }
            chbuf[i] = static_cast<unsigned char>(c);
        }
        // Characters outside the alphabet enter the sum as they are; damage
        // shows as a CRC mismatch.
        uint32_t group = (uint32_t(hqx_value[chbuf[0]]) << 18) + (uint32_t(hqx_value[chbuf[1]]) << 12) +
                         (uint32_t(hqx_value[chbuf[2]]) << 6) + uint32_t(hqx_value[chbuf[3]]);
        // Lowest byte first, so that the group comes out highest first.
        data[0] = static_cast<unsigned char>(group);
        data[1] = static_cast<unsigned char>(group >> 8);
        data[2] = static_cast<unsigned char>(group >> 16);
        data[3] = 0;
        buf_size = 3;
        // The last group of a file may be short: two characters carry one
        // byte, three carry two.
        group_bytes = real_characters * 6 / 8;
    }
    --buf_size;
    // 2 - buf_size is the byte's place in the group, 0 to 2. group_bytes is 3 for four real
    // characters, 2 for three, 1 for two and 0 for fewer, so a place at or past it had no
    // character behind it. Once text_ended is set, every later byte sets ended_early.
    if (unsigned(2 - buf_size) >= group_bytes)
        ended_early = true;
    return data[buf_size];
}

int codec::get_byte(int handle)
{
    unsigned char result;
    for (;;) {
        // run_count counts the copies still owed after the one already returned.
        if (run_count > 0) {
            --run_count;
            result = last_byte;
            break;
        }
        auto c = static_cast<unsigned char>(get_decoded_byte(handle));
        if (c != run_marker) {
            last_byte = c;
            result = c;
            break;
        }
        auto k = static_cast<unsigned char>(get_decoded_byte(handle));
        if (k == 0) {
            last_byte = run_marker;
            result = run_marker;
            break;
        }
        if (k == 1)
            continue; // a run of one: nothing more to repeat
        // last_byte has already been returned once, so k - 2 more copies follow this one: 41,
        // marker, 04 gives four 41s.
        run_count = static_cast<unsigned char>(k - 2);
        result = last_byte;
        break;
    }
    // The marker and count stay out of the CRC, matching put_byte, which updates the CRC before
    // run coding.
    update_crc(result);
    return result;
}

int codec::check_crc(int handle)
{
    // The two zeros complete the register. The next two bytes are compared high byte first, and
    // their own CRC updates are discarded by the reset.
    update_crc(0);
    update_crc(0);
    uint16_t computed = crc;
    bool match = get_byte(handle) == (computed >> 8) && get_byte(handle) == (computed & 0xFF);
    crc = 0;
    return match ? results::crc_matches : results::crc_differs;
}

int codec::write_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short flags,
                        unsigned long data_length, unsigned long resource_length)
{
    failed_write = false;
    write_text(handle, banner);
    column = 1; // the ':' that ends the banner starts the first line
    init();
    // The name is cut at max_name_length bytes or at its first zero, whichever comes first.
    std::size_t length = strnlen(reinterpret_cast<const char*>(name), max_name_length);
    put_byte(handle, static_cast<unsigned char>(length));
    for (std::size_t i = 0; i < length; ++i)
        put_byte(handle, name[i]);
    put_byte(handle, 0); // version
    for (int i = 0; i < 4; ++i)
        put_byte(handle, type[i]);
    for (int i = 0; i < 4; ++i)
        put_byte(handle, creator[i]);
    auto f = static_cast<uint16_t>(flags);
    put_byte(handle, static_cast<unsigned char>(f >> 8));
    put_byte(handle, static_cast<unsigned char>(f));
    for (int shift = 24; shift >= 0; shift -= 8)
        put_byte(handle, static_cast<unsigned char>(data_length >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        put_byte(handle, static_cast<unsigned char>(resource_length >> shift));
    write_crc(handle);
    return results::done;
}

int codec::put_byte(int handle, unsigned char byte)
{
    // A run grows up to 255 bytes, since its count is one byte, and is held back until a different
    // byte arrives; the last run stays pending until write_crc.
    update_crc(byte);
    if (run_count == 0) {
        last_byte = byte;
        run_count = 1;
    } else if (byte == last_byte && run_count < 255) {
        ++run_count;
    } else {
        flush_run(handle);
        last_byte = byte;
        run_count = 1;
    }
    return results::done;
}

int codec::put_encoded_byte(int handle, unsigned char byte)
{
    data[buf_size++] = byte;
    // Three bytes become four 6-bit values, high bits first: 12 34 56 gives 4, 35, 17 and 22.
    if (buf_size == 3) {
        emit(handle, data[0] >> 2);
        emit(handle, ((data[0] & 0x03) << 4) | (data[1] >> 4));
        emit(handle, ((data[1] & 0x0F) << 2) | (data[2] >> 6));
        emit(handle, data[2] & 0x3F);
        buf_size = 0;
    }
    return results::done;
}

int codec::write_crc(int handle)
{
    flush_run(handle);
    // flush_run leaves run_count set; without zeroing it here, the next section's first byte could
    // join the old run across the CRC.
    run_count = 0;
    update_crc(0);
    update_crc(0);
    uint16_t section_crc = crc;
    // Every 0x90 is a run marker to the reader, so a CRC byte of 0x90 is
    // followed by 0x00 like any other.
    pass_literal(handle, static_cast<unsigned char>(section_crc >> 8));
    pass_literal(handle, static_cast<unsigned char>(section_crc & 0xFF));
    crc = 0;
    return results::done;
}

int codec::close_file(int handle)
{
    // One leftover byte gives two characters and two give three, with the missing bits zero; the
    // reader's group_bytes turns these back into one or two bytes. No pending run is flushed here,
    // so write_crc must come first.
    for (int i = buf_size; i < 3; ++i)
        data[i] = 0;
    if (buf_size >= 1) {
        emit(handle, data[0] >> 2);
        emit(handle, ((data[0] & 0x03) << 4) | (data[1] >> 4));
    }
    if (buf_size == 2)
        emit(handle, ((data[1] & 0x0F) << 2) | (data[2] >> 6));
    buf_size = 0;
    // get_decoded_byte ends the encoded text at this ':'.
    write_text(handle, ":\n");
    return results::done;
}

} // namespace hqx

// The one codec that all the wrappers and references below use, so reading and writing share its
// state.
hqx::codec hqx_codec;

// References to the codec's fields, so that outside code can read or set its state directly.
unsigned char (&hqx_data)[4] = hqx_codec.data;
unsigned char& last_hqx_byte = hqx_codec.last_byte;
unsigned char& hqx_run_count = hqx_codec.run_count;
int& hqx_buf_size = hqx_codec.buf_size;
int& hqx_column = hqx_codec.column;
uint16_t& hqx_crc = hqx_codec.crc;

void init_hqx() { hqx_codec.init(); }
void update_hqx_crc(unsigned char byte) { hqx_codec.update_crc(byte); }
void read_hqx_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short* flags,
                     unsigned long* data_length, unsigned long* resource_length)
{
    hqx_codec.read_header(handle, name, type, creator, flags, data_length, resource_length);
}
int get_hqx_decoded_byte(int handle) { return hqx_codec.get_decoded_byte(handle); }
int get_hqx_byte(int handle) { return hqx_codec.get_byte(handle); }
int check_hqx_crc(int handle) { return hqx_codec.check_crc(handle); }
int write_hqx_header(int handle, unsigned char* name, unsigned char* type, unsigned char* creator, short flags,
                     unsigned long data_length, unsigned long resource_length)
{
    return hqx_codec.write_header(handle, name, type, creator, flags, data_length, resource_length);
}
int put_hqx_byte(int handle, unsigned char byte) { return hqx_codec.put_byte(handle, byte); }
int put_hqx_encoded_byte(int handle, unsigned char byte) { return hqx_codec.put_encoded_byte(handle, byte); }
int write_hqx_crc(int handle) { return hqx_codec.write_crc(handle); }
int close_hqx_file(int handle) { return hqx_codec.close_file(handle); }
