#include "platform/keyboard_queue.h"

#include <deque>

#include "platform/interrupts.h"

namespace pc {
namespace {

constexpr uint16_t zero_flag = 0x0040;

struct queued_key {
    uint16_t code = 0;
    char32_t character = 0; // 0: as the code's low byte says
};

struct keyboard_holder {
    std::deque<queued_key> keys;
    key_source source;
    std::size_t starved = 0;
};

keyboard_holder& holder()
{
    static keyboard_holder h;
    return h;
}

// Scan codes of the US keyboard's main block, by row (IBM PC/AT set 1).
struct key_row {
    uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};
constexpr key_row key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

bool next_key(queued_key& key)
{
    auto& h = holder();
    if (h.keys.empty() && h.source) {
        // The source may queue further keys itself; the one it hands back
        // comes first.
        queued_key k;
        if (h.source(k.code, k.character))
            h.keys.push_front(k);
    }
    if (h.keys.empty())
        return false;
    key = h.keys.front();
    return true;
}

// The Unicode character of a key, as far as the BIOS knows it: the one its
// source gave, else a printable ASCII character in its low byte; 0 for the
// rest (code page 437 is the program's business).
uint16_t character_of(const queued_key& key)
{
    if (key.character != 0)
        return key.character <= 0xFFFF ? uint16_t(key.character) : 0;
    uint8_t low = uint8_t(key.code);
    return low >= 0x20 && low < 0x7F ? low : 0;
}

void keyboard_service(registers& r, segment_registers&)
{
    auto& h = holder();
    switch (r.h.ah) {
    case keyboard_function::read_key:
    case keyboard_function::read_enhanced_key:
    case keyboard_function::read_key_and_character: {
        queued_key key;
        if (next_key(key)) {
            h.keys.pop_front();
        } else {
            key = queued_key{bios_key::escape, 0};
            ++h.starved;
        }
        // The original service gives 00h for the extended keys' E0h prefix.
        if (r.h.ah == keyboard_function::read_key && (key.code & 0xFF) == 0xE0)
            key.code &= 0xFF00;
        if (r.h.ah == keyboard_function::read_key_and_character)
            r.x.dx = character_of(key);
        r.x.ax = key.code;
        break;
    }
    case keyboard_function::peek_key:
    case keyboard_function::peek_enhanced_key:
        // Only the queue is looked at: a peek never waits for the source.
        if (h.keys.empty()) {
            r.x.flags |= zero_flag;
        } else {
            r.x.flags &= uint16_t(~zero_flag);
            r.x.ax = h.keys.front().code;
        }
        break;
    case keyboard_function::shift_flags:
    case keyboard_function::enhanced_shift_flags:
        r.h.al = 0;
        break;
    default:
        break;
    }
}

} // namespace

uint16_t key_for_char(char c)
{
    if (c == ' ')
        return 0x3920;
    for (const auto& row : key_rows) {
        auto p = row.plain.find(c);
        if (p == std::string_view::npos)
            p = row.shifted.find(c);
        if (p != std::string_view::npos)
            return uint16_t(((row.first_scan + p) << 8) | uint8_t(c));
    }
    switch (c) {
    case '\r':
    case '\n': return bios_key::enter;
    case '\x1b': return bios_key::escape;
    case '\b': return bios_key::backspace;
    case '\t': return bios_key::tab;
    default: return 0;
    }
}

void install_keyboard_service() { install_service(keyboard_interrupt, keyboard_service); }

void push_key(uint16_t key, char32_t character) { holder().keys.push_back(queued_key{key, character}); }

void push_text(std::string_view text)
{
    for (char c : text)
        if (uint16_t key = key_for_char(c))
            push_key(key);
}

std::size_t pending_keys() { return holder().keys.size(); }

void clear_keys()
{
    holder().keys.clear();
    holder().starved = 0;
}

void set_key_source(key_source source) { holder().source = std::move(source); }

std::size_t starved_key_reads() { return holder().starved; }

} // namespace pc
