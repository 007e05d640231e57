// display: the text program's screen. An 80 x 25 colour text screen driven
// only through the BIOS video service (int 10h, always display page 0) and
// read from the keyboard through the BIOS keyboard service (int 16h). It
// never touches video memory itself.
//
// Coordinates are (column, row), column 0-79 from the left, row 0-24 from the
// top. Text is drawn at a logical cursor, separate from the hardware cursor,
// in the attribute last given to set_color (bits 0-3 foreground, 4-6
// background, 7 blink). Characters are code page 437 glyphs; control
// characters are drawn as glyphs, never interpreted.
#pragma once

#include <cstdint>

class display {
public:
    display();
    ~display();
    display(const display&) = delete;
    display& operator=(const display&) = delete;

    void clear(unsigned char x1, unsigned char y1, unsigned char x2, unsigned char y2);
    void clear_display();
    void pos_cursor(int x, int y);
    void get_pos_cursor(int& x, int& y);
    void print(const char* text);
    void print_at(int x, int y, const char* text);
    void set_color(unsigned char attribute);
    void write_char(int x, int y, unsigned char character);
    void hline(int x1, int x2, int y);
    void vline(int x, int y1, int y2);
    void frame(int x1, int y1, int x2, int y2);
    // One-line editor over `buffer` (at least 80 bytes, may hold initial
    // text); `allowed` is a 32-byte bit set over the character codes.
    // Returns the length of the text entered (0 after Escape).
    int input(char* buffer, const unsigned char* allowed);
    int input_at(int x, int y, char* buffer, const unsigned char* allowed);
    // Centred box with the message's lines ('\n' separated) that waits for a
    // key and then puts back what it covered.
    void alert_box(const char* message);
    void cursor_off();
    void cursor_on();

    unsigned char color() const { return current_color; }

private:
    int16_t cursor_x;
    int16_t cursor_y;
    uint8_t current_color;
    uint16_t saved_mode;
    uint16_t saved_page;

    void move_hardware_cursor(int x, int y);
    void put_char(unsigned char character, unsigned char attribute, unsigned count);
    uint16_t read_key();
};

// The filter of file names typed into the program: the period, 0-9, the
// colon, A-Z, the backslash, the underscore and a-z.
extern const unsigned char filename_filter[32];

// The program's one screen.
extern display screen;
