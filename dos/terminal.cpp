#define NCURSES_WIDECHAR 1
#include "dos/terminal.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>

#include <chrono>
#include <curses.h>
#include <unistd.h>

#include "platform/keyboard_queue.h"
#include "platform/machine.h"
#include "platform/video_text.h"
#include "transfer/charset.h"

namespace terminal {
namespace {

struct terminal_state {
    bool active = false;
    bool hooks_installed = false;
    bool sixteen_colours = false;
    bool colours = false;
    uint64_t painted_generation = ~uint64_t(0);
    std::chrono::steady_clock::time_point last_paint{};
    bool too_small = false;
};

terminal_state& state()
{
    static terminal_state s;
    return s;
}

// PC colour numbers (blue = 1, green = 2, cyan = 3, red = 4, magenta = 5,
// brown = 6) against the curses order (red = 1, green = 2, yellow = 3,
// blue = 4, magenta = 5, cyan = 6).
constexpr short pc_to_curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pairs are made as they are first needed: 1 + background * 16 +
// foreground with 16 colours, 1 + background * 8 + foreground with 8.
bool pair_made[1 + 8 * 16];

short pair_for(unsigned foreground, unsigned background)
{
    auto& s = state();
    short number;
    short fg;
    if (s.sixteen_colours) {
        number = short(1 + background * 16 + foreground);
        fg = short(pc_to_curses_colour[foreground & 7] + ((foreground & 8) ? 8 : 0));
    } else {
        number = short(1 + background * 8 + (foreground & 7));
        fg = pc_to_curses_colour[foreground & 7];
    }
    if (number >= COLOR_PAIRS)
        return 0;
    if (!pair_made[number]) {
        init_pair(number, fg, pc_to_curses_colour[background & 7]);
        pair_made[number] = true;
    }
    return number;
}

void draw_cell(int row, int column, const pc::text_cell& cell)
{
    auto& s = state();
    unsigned foreground = cell.attribute & 0x0F;
    unsigned background = (cell.attribute >> 4) & 0x07;
    attr_t attributes = A_NORMAL;
    short pair = 0;
    wchar_t glyph[2] = {wchar_t(charset::cp437_glyph(cell.character)), 0};
    // A character in its own background colour is invisible on the PC.
    if (foreground == background)
        glyph[0] = L' ';
    if (s.colours) {
        pair = pair_for(foreground, background);
        if (!s.sixteen_colours && (foreground & 8))
            attributes |= A_BOLD;
    } else {
        if (background != 0)
            attributes |= A_REVERSE;
        if (foreground & 8)
            attributes |= A_BOLD;
    }
    if (cell.attribute & 0x80)
        attributes |= A_BLINK;
    cchar_t c;
    setcchar(&c, glyph, attributes, pair, nullptr);
    mvadd_wch(row, column, &c);
}

void paint(bool force)
{
    auto& s = state();
    if (!s.active)
        return;
    const pc::video_state& v = pc::video();
    if (!force && v.generation == s.painted_generation && !s.too_small)
        return;
    s.painted_generation = v.generation;
    s.last_paint = std::chrono::steady_clock::now();
    if (LINES < pc::text_rows || COLS < pc::text_columns) {
        s.too_small = true;
        erase();
        std::string message = "Tarvex needs a terminal of at least 80 x 25 characters (this one is " +
                              std::to_string(COLS) + " x " + std::to_string(LINES) +
                              "). Please enlarge it, or press Escape to quit.";
        attrset(A_NORMAL);
        mvaddnstr(0, 0, message.c_str(), COLS * (LINES > 0 ? LINES : 1));
        curs_set(0);
        refresh();
        return;
    }
    if (s.too_small) {
        s.too_small = false;
        clear();
    }
    for (int row = 0; row < pc::text_rows; ++row)
        for (int column = 0; column < pc::text_columns; ++column)
            draw_cell(row, column, v.cell(column, row));
    // The hardware cursor of the active page, shaped as the BIOS was told.
    unsigned page = v.active_page;
    int cursor_row = v.cursor_row[page], cursor_column = v.cursor_column[page];
    bool on_screen = cursor_row < pc::text_rows && cursor_column < pc::text_columns;
    if (v.cursor_visible() && on_screen) {
        bool block = (v.cursor_start & 0x1F) + 2 < (v.cursor_end & 0x1F);
        int was = curs_set(block ? 2 : 1);
        // Many terminal descriptions (screen, tmux) only change the cursor
        // shape with "very visible" and leave a hidden cursor hidden: show it
        // the normal way first, then make it a block where that works.
        if (block && (was == 0 || was == ERR)) {
            curs_set(1);
            curs_set(2);
        }
        move(cursor_row, cursor_column);
    } else {
        curs_set(0);
        move(pc::text_rows - 1, pc::text_columns - 1);
    }
    refresh();
}

// While the program works without reading keys (a long copy), show what it
// writes at most 25 times a second.
void on_video_change()
{
    auto& s = state();
    if (!s.active)
        return;
    if (std::chrono::steady_clock::now() - s.last_paint >= std::chrono::milliseconds(40))
        paint(false);
}

uint16_t key_code(int result, wint_t ch)
{
    if (result == KEY_CODE_YES) {
        switch (ch) {
        case KEY_UP: return pc::bios_key::up;
        case KEY_DOWN: return pc::bios_key::down;
        case KEY_LEFT: return pc::bios_key::left;
        case KEY_RIGHT: return pc::bios_key::right;
        case KEY_PPAGE: return pc::bios_key::page_up;
        case KEY_NPAGE: return pc::bios_key::page_down;
        case KEY_HOME: return pc::bios_key::home;
        case KEY_END: return pc::bios_key::end;
        case KEY_IC: return pc::bios_key::insert;
        case KEY_DC: return pc::bios_key::del;
        case KEY_BACKSPACE: return pc::bios_key::backspace;
        case KEY_ENTER: return pc::bios_key::enter;
        default:
            if (ch >= KEY_F(1) && ch <= KEY_F(10))
                return uint16_t((0x3B + (ch - KEY_F(1))) << 8);
            return 0;
        }
    }
    switch (ch) {
    case L'\r':
    case L'\n': return pc::bios_key::enter;
    case 0x1B: return pc::bios_key::escape;
    case 0x7F:
    case 0x08: return pc::bios_key::backspace;
    case L'\t': return pc::bios_key::tab;
    default: break;
    }
    if (ch < 0x80) {
        if (uint16_t key = pc::key_for_char(char(ch)))
            return key;
        // Control-letter: the letter's key with the control code.
        if (ch >= 1 && ch <= 26)
            return uint16_t((pc::key_for_char(char('a' + ch - 1)) & 0xFF00) | ch);
        return 0;
    }
    // Other characters arrive as the PC's code page would give them (an
    // Alt+keypad entry), with no scan code.
    int code = charset::unicode_to_cp437(char32_t(ch));
    return code > 0 ? uint16_t(code) : 0;
}

bool read_terminal_key(uint16_t& key, char32_t& character)
{
    auto& s = state();
    if (!s.active)
        return false;
    for (;;) {
        paint(true);
        wint_t ch = 0;
        int result = get_wch(&ch);
        if (result == ERR) {
            // Input closed (the terminal went away): no more keys.
            if (!isatty(STDIN_FILENO))
                return false;
            continue;
        }
        if (result == KEY_CODE_YES && ch == KEY_RESIZE) {
            clear();
            paint(true);
            continue;
        }
        if (s.too_small) {
            // Nothing can be seen: no keys until it is enlarged, but Escape,
            // which quits as the message says.
            if (result != KEY_CODE_YES && ch == 0x1B) {
                key = pc::bios_key::escape;
                return true;
            }
            continue;
        }
        // A printable character goes with its Unicode value as well: a
        // Macintosh name may hold characters code page 437 lacks.
        bool printable = result != KEY_CODE_YES && ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0);
        uint16_t k = key_code(result, ch);
        if (k != 0 || printable) {
            key = k;
            character = printable ? char32_t(ch) : 0;
            return true;
        }
    }
}

void restore_terminal()
{
    auto& s = state();
    if (!s.active)
        return;
    s.active = false;
    curs_set(1);
    endwin();
}

extern "C" void on_fatal_signal(int signal_number)
{
    // A DiskCopy image we wrote to gets the checksums of its bytes before
    // the program goes (its back end leaves it alone when the signal came in
    // the middle of one of its requests).
    pc::flush_devices_at_signal();
    restore_terminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::terminate_handler previous_terminate = nullptr;
SCREEN* screen_handle = nullptr;

void on_terminate()
{
    pc::flush_devices_at_signal();
    restore_terminal();
    if (previous_terminate)
        previous_terminate();
    std::abort();
}

} // namespace

bool start(std::string& error)
{
    auto& s = state();
    if (s.active)
        return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "tarvex needs a terminal (standard input and output)";
        return false;
    }
    std::setlocale(LC_ALL, "");
    set_escdelay(25);
    // newterm rather than initscr: an unknown terminal type is reported here
    // instead of ending the program inside the library.
    screen_handle = newterm(nullptr, stdout, stdin);
    if (!screen_handle) {
        const char* type = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (type ? type : "") + "'";
        return false;
    }
    set_term(screen_handle);
    s.active = true;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    s.colours = has_colors();
    if (s.colours) {
        start_color();
        s.sixteen_colours = COLORS >= 16 && COLOR_PAIRS > 8 * 16;
    }

    if (!s.hooks_installed) {
        s.hooks_installed = true;
        std::atexit(restore_terminal);
        previous_terminate = std::set_terminate(on_terminate);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(sig, on_fatal_signal);
    }
    pc::set_key_source(read_terminal_key);
    pc::set_video_change_hook(on_video_change);
    paint(true);
    return true;
}

void stop()
{
    pc::set_key_source(nullptr);
    pc::set_video_change_hook(nullptr);
    restore_terminal();
}

bool active() { return state().active; }

} // namespace terminal
