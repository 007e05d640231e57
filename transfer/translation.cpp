/*
 * Holds the translation tables and the lookup that turns a command-line word into a translation
 * index.
 */
#include "transfer/translation.h"

#include <cctype>
#include <cstring>

int translation = translations::macbinary;

const char translation_name[translation_count][13] = {
    "MacBinary II", "HQX", "Text", "MacPaint-PCX", "Postscript", "EPS", "MOD", "MS Excel", "TIFF", "Data",
};

const char padded_translation_name[translation_count][13] = {
    "MacBinary II", "HQX         ", "Text        ", "MacPaint-PCX", "Postscript  ",
    "EPS         ", "MOD         ", "MS Excel    ", "TIFF        ", "Data        ",
};

const char translation_type[translation_count][5] = {
    "XXXX", "XXXX", "TEXT", "PNTG", "TEXT", "EPSF", "STrk", "XLS ", "TIFF", "DATA",
};

const char translation_creator[translation_count][5] = {
    "XXXX", "XXXX", "MACA", "MPNT", "MPS ", "MPS ", "STrk", "XCEL", "SPNT", "DATA",
};

const char* const translation_keyword[translation_count] = {
    "macbinary", "hqx", "text", "pcx", "postscript", "eps", "mod", "excel", "tiff", "data",
};

int translation_index(const char* word)
{
    if (!word || !*word)
        return -1;
    // A single digit is taken as the index itself, and all ten digits are valid. "10" and longer
    // numbers fall through to the keyword search and give -1.
    if (word[0] >= '0' && word[0] <= '9' && word[1] == 0)
        return word[0] - '0';
    std::size_t length = std::strlen(word);
    for (int i = 0; i < translation_count; ++i) {
        const char* keyword = translation_keyword[i];
        // Lengths must match first, so a prefix such as "post" names nothing. The keywords are
        // lower case, so lowering the word makes the test ignore case.
        if (std::strlen(keyword) != length)
            continue;
        bool same = true;
        for (std::size_t k = 0; k < length && same; ++k)
            same = std::tolower(static_cast<unsigned char>(word[k])) == keyword[k];
        if (same)
            return i;
    }
    return -1;
}
