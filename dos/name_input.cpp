#include "dos/name_input.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "classes/display.h"
#include "dos/mac_read.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "transfer/charset.h"

namespace {

// Where the prompts sit: "Filename:" at column 2 of the status line, the
// text from column 12; the field ends left of column 79, as the DOS name
// prompt's does.
constexpr int status_row = 24;
constexpr int label_column = 2;
constexpr int field_column = 12;
constexpr int field_end_column = 79;
constexpr unsigned char prompt_colour = 7;

constexpr uint8_t key_enter = 0x0D;
constexpr uint8_t key_escape = 0x1B;
constexpr uint8_t key_backspace = 0x08;

// Host names: every printable code page 437 character but the path
// separators, the drive colon, DOS's wildcards and the characters DOS
// (and Windows) keep out of names.
constexpr std::array<unsigned char, 32> make_host_name_filter()
{
    std::array<unsigned char, 32> bits{};
    constexpr std::string_view refused = "\\/:*?\"<>|";
    for (unsigned c = 0x20; c < 0xFF; ++c) {
        if (c == 0x7F || refused.find(char(c)) != std::string_view::npos)
            continue;
        bits[c >> 3] = static_cast<unsigned char>(bits[c >> 3] | (1u << (c & 7)));
    }
    return bits;
}
constexpr std::array<unsigned char, 32> host_name_filter = make_host_name_filter();

// int 16h F0h: the key, and the Unicode character it typed.
struct typed_key {
    uint16_t code;
    char32_t character;
};

typed_key read_typed_key()
{
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = pc::keyboard_function::read_key_and_character;
    pc::int86x(pc::keyboard_interrupt, r, s);
    return {r.x.ax, r.x.dx};
}

// The MacRoman character a key types, or -1 when it types none that a name
// can hold (an extended key, a control, a character MacRoman lacks).
int mac_character_of(const typed_key& key)
{
    char32_t u = key.character;
    uint8_t low = uint8_t(key.code);
    if (u == 0 && low >= 0x20 && low != 0x7F)
        u = charset::cp437_to_unicode(low);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
        return -1;
    return charset::unicode_to_macroman(u);
}

unsigned char screen_glyph(unsigned char mac)
{
    std::string shown = charset::macroman_to_cp437(std::string(1, char(mac)));
    return shown.empty() ? '?' : static_cast<unsigned char>(shown[0]);
}

void open_prompt()
{
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_on();
    screen.set_color(prompt_colour);
    screen.print_at(label_column, status_row, "Filename:");
}

void close_prompt()
{
    screen.clear(0, status_row, 79, status_row);
    screen.cursor_off();
}

} // namespace

void get_mac_name(std::string& name)
{
    open_prompt();
    // The text as the screen shows it: MacRoman in, code page 437 glyphs out.
    if (name.size() > std::size_t(field_end_column - field_column - 1))
        name.resize(std::size_t(field_end_column - field_column - 1));
    for (std::size_t i = 0; i < name.size(); ++i)
        screen.write_char(field_column + int(i), status_row, screen_glyph(static_cast<unsigned char>(name[i])));
    for (;;) {
        // The field's visible end, where the cursor stands.
        int end = field_column + int(name.size());
        screen.write_char(end, status_row, ' ');
        typed_key key = read_typed_key();
        uint8_t low = uint8_t(key.code);
        if (low == key_enter)
            break;
        if (low == key_escape) {
            name.clear();
            break;
        }
        if (low == key_backspace) {
            if (!name.empty())
                name.pop_back();
            continue;
        }
        int mac = mac_character_of(key);
        if (mac < 0 || end + 1 >= field_end_column)
            continue;
        name.push_back(char(mac));
        screen.write_char(end, status_row, screen_glyph(static_cast<unsigned char>(mac)));
    }
    close_prompt();
}

void get_host_name(std::string& name)
{
    open_prompt();
    // The editor's buffer: at least 80 bytes, the text shorter than the field.
    char buffer[field_end_column + 1] = {};
    std::size_t length = std::min(name.size(), std::size_t(field_end_column - field_column - 1));
    std::memcpy(buffer, name.data(), length);
    screen.input_at(field_column, status_row, buffer, host_name_filter.data());
    name = buffer;
    close_prompt();
}

bool valid_mac_name(const std::string& name, unsigned max_length)
{
    return !name.empty() && name.size() <= max_length && name.find(':') == std::string::npos;
}
