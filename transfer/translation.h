// The translation table: the ten ways a file is copied between the
// Macintosh and the PC, the name shown for each, and the Macintosh type and
// creator a file brought in under it receives. `translation` is the one
// selected; the fork transfer reads it at the time of each copy.
#pragma once

constexpr int translation_count = 10;

namespace translations {
constexpr int macbinary = 0;
constexpr int hqx = 1;
constexpr int text = 2;
constexpr int macpaint_pcx = 3;
constexpr int postscript = 4;
constexpr int eps = 5;
constexpr int mod = 6;
constexpr int excel = 7;
constexpr int tiff = 8;
constexpr int data = 9;
} // namespace translations

// The selected translation, 0 to 9. Starts at 0 (MacBinary II); each front
// end restores and saves it in its own way.
extern int translation;

// Display names, zero-terminated in 13-byte slots ("MacBinary II", "HQX", ...).
extern const char translation_name[translation_count][13];
// The same padded with blanks to 12 characters, for the text screen, where a
// name written over the previous one must cover it completely.
extern const char padded_translation_name[translation_count][13];
// Type and creator of each translation: the first four bytes are the value
// (case-sensitive, "MPS " and "XLS " end in a blank). Rows 0 and 1 hold
// "XXXX" and are never used: those files carry their own in their headers.
extern const char translation_type[translation_count][5];
extern const char translation_creator[translation_count][5];

// Short lower-case keywords for command lines ("macbinary", "hqx", "text",
// "pcx", "postscript", "eps", "mod", "excel", "tiff", "data").
extern const char* const translation_keyword[translation_count];

// The index for a keyword or a decimal index "0" to "9" (case ignored);
// -1 when it names none.
int translation_index(const char* word);
