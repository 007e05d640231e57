// The stand-in PC's BIOS keyboard service (int 16h) over a queue of key
// codes, as the BIOS keeps them in its type-ahead buffer: the scan code in the
// high byte and the character in the low byte (0 for extended keys such as
// the arrows).
//
// Functions served (AH): 00h/10h wait for a key and take it (AX = key),
// 01h/11h look at the next key without taking it (ZF set when there is none,
// else AX = key), 02h/12h shift flags (none pressed), and F0h, this BIOS's
// own: as 10h, and DX = the character the key typed as Unicode (a terminal
// sends characters no code page holds all of; 0 when the key types none or
// its source did not say, and then AL is the character in code page 437).
//
// When the queue is empty, a read asks the key source (the terminal viewer
// installs one that waits for a real key). With no source, or when the source
// has no more keys, the read gets Escape (011Bh) and the read is counted as
// starved: scripted runs end instead of waiting for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pc {

constexpr uint8_t keyboard_interrupt = 0x16;

// int 16h functions (AH on entry).
namespace keyboard_function {
constexpr uint8_t read_key = 0x00;
constexpr uint8_t peek_key = 0x01;
constexpr uint8_t shift_flags = 0x02;
constexpr uint8_t read_enhanced_key = 0x10;
constexpr uint8_t peek_enhanced_key = 0x11;
constexpr uint8_t enhanced_shift_flags = 0x12;
constexpr uint8_t read_key_and_character = 0xF0;
} // namespace keyboard_function

namespace bios_key {
constexpr uint16_t escape = 0x011B;
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t up = 0x4800;
constexpr uint16_t down = 0x5000;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t page_up = 0x4900;
constexpr uint16_t page_down = 0x5100;
constexpr uint16_t home = 0x4700;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t insert = 0x5200;
constexpr uint16_t del = 0x5300;
constexpr uint16_t f1 = 0x3B00;
} // namespace bios_key

// The key code a US keyboard gives for a printable ASCII character (scan code
// of its key, the character itself); 0 when no key types it.
uint16_t key_for_char(char c);

// Installs the int 16h service (again after pc::reset_services()).
void install_keyboard_service();

// Queue access for tests and the terminal viewer. `character` is the
// Unicode character the key typed, when the one in its low byte (code page
// 437) does not say it all; 0 for "as the low byte says".
void push_key(uint16_t key, char32_t character = 0);
// Pushes the keys that type `text` (each character through key_for_char;
// '\r' and '\n' as Enter, '\x1b' as Escape, '\b' as Backspace).
void push_text(std::string_view text);
std::size_t pending_keys();
void clear_keys();

// A source of further keys when the queue is empty: stores a key (and, when
// it knows it, the Unicode character the key typed; it is 0 on entry) and
// returns true, or returns false when there will be no more keys. It may
// also push keys of its own (they follow the one it returns).
using key_source = std::function<bool(uint16_t& key, char32_t& character)>;
void set_key_source(key_source source);

// Reads that found no key at all (answered with Escape), since the last
// clear_keys().
std::size_t starved_key_reads();

} // namespace pc
