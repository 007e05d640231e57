// The -t of get and put: one of the ten translations, or auto, AppleSingle
// or AppleDouble.
#pragma once

#include <string>

#include "cli/invocation.h"

namespace cli {

enum class copy_kind { translation, automatic, apple_single, apple_double };

struct copy_format {
    copy_kind kind = copy_kind::translation;
    int translation = 0; // for copy_kind::translation
};

// -t, or the default: auto for a run over many files (`many`), MacBinary II
// for one file, as before. false after reporting a bad value.
bool select_format(const invocation& inv, bool many, copy_format& format);

// What get adds to a Macintosh name for a host file of this format inside a
// folder, as hcopy does (".bin", ".hqx", ".txt", ".pcx", ".as"): MacBinary
// II, BinHex and AppleSingle always, Text and PCX unless the name already
// ends so, the others nothing.
std::string host_suffix(copy_kind kind, int translation, const std::string& host_name);

} // namespace cli
