/*
 * Turns the -t word of get and put into a copy_format, and picks the suffix get adds to a host
 * file name. The word is compared in lower case: "auto", "applesingle" and "appledouble" choose
 * their own kinds, and any other word goes through translation_index. A translation chosen there
 * is also stored in the shared `translation` as well as in the format. host_suffix reads back the
 * kind and index that select_format set.
 */
#include "cli/copy_format.h"

#include "cli/common.h"
#include "transfer/host_names.h"
#include "transfer/translation.h"

namespace cli {

namespace {

bool ends_with_ignoring_case(const std::string& name, const std::string& suffix)
{
    // A suffix longer than the name can't match. Only the name is folded to lower case, so
    // `suffix` must already be lower case.
    if (name.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

bool select_format(const invocation& inv, bool many, copy_format& format)
{
    auto given = inv.value("-t");
    // With no -t, the word is "auto" for a run over many files and "macbinary" for one file. The
    // default then goes through the same lookup as a given word.
    std::string word = given.value_or(many ? "auto" : "macbinary");
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (word == "auto") {
        format.kind = copy_kind::automatic;
    } else if (word == "applesingle") {
        format.kind = copy_kind::apple_single;
    } else if (word == "appledouble") {
        format.kind = copy_kind::apple_double;
    } else {
        // A negative index means translation_index knows no such word.
        int index = translation_index(word.c_str());
        if (index < 0) {
            report("-t " + in_quotes(*given) +
                   ": not a translation (auto, appledouble, applesingle, macbinary, hqx, text, pcx, postscript, "
                   "eps, mod, excel, tiff, data, or 0 to 9)");
            return false;
        }
        format.kind = copy_kind::translation;
        format.translation = index;
        // The index is also stored in the shared `translation`, not only in `format`.
        translation = index;
    }
    return true;
}

std::string host_suffix(copy_kind kind, int translation_index, const std::string& host_name)
{
    if (kind == copy_kind::apple_single)
        return ".as";
    if (kind != copy_kind::translation)
        return "";
    switch (translation_index) {
    case translations::macbinary:
        return ".bin";
    case translations::hqx:
        return ".hqx";
    case translations::text:
        // "notes.TXT" gets "" because case is ignored, while "notes" gets ".txt".
        return ends_with_ignoring_case(host_name, ".txt") ? "" : ".txt";
    case translations::macpaint_pcx:
        return ends_with_ignoring_case(host_name, ".pcx") ? "" : ".pcx";
    default:
        return "";
    }
}

} // namespace cli
