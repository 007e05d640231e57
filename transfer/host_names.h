// Names between an HFS volume and the host's file system.
//
// A Macintosh name is up to 31 MacRoman characters and may hold any of them
// but ':'; a host name is UTF-8 and the host forbids some characters. The
// mapping keeps a name readable and reversible where it can: '/' (which a
// Mac allows and Linux does not) becomes ':' on Linux, as macOS shows it,
// and back. On Windows every character Windows forbids becomes '_', and so
// does a trailing dot or blank, which Windows would drop.
//
// Two names that the mapping (or a host that ignores letter case) makes one
// are told apart by name_claims, which hands out a numbered variant.
#pragma once

#include <set>
#include <string>
#include <string_view>

enum class host_system { posix, windows };

#ifdef _WIN32
constexpr host_system native_host_system = host_system::windows;
#else
constexpr host_system native_host_system = host_system::posix;
#endif

// The host name for a Macintosh name (MacRoman bytes, without ':'). Never
// empty, never "." or "..".
std::string host_name_from_mac(std::string_view mac, host_system system = native_host_system);

// The Macintosh name for a host name (UTF-8). `exact` is false when the name
// had to change beyond the reversible mapping: a character MacRoman lacks
// became '_', or the name was shortened to 31 characters (its extension
// kept). Never empty.
struct mac_name_result {
    std::string name;
    bool exact = true;
};
mac_name_result mac_name_from_host(std::string_view host, host_system system = native_host_system);

// The extension of a name, with its dot (".txt"), or empty: the text after
// the last '.', when that is neither the first character nor further than
// five characters from the end.
std::string_view name_extension(std::string_view name);

// `name` with " N" put before its extension ("Report 2.txt"), cut so that
// the result has at most `max_length` bytes (0: no limit) without cutting
// a UTF-8 sequence.
std::string numbered_name(std::string_view name, unsigned n, std::size_t max_length);

// The names given out in one folder during a run. A name is taken when one
// equal to it under `fold` was given out before; claim() then hands out the
// first numbered variant that is free.
class name_claims {
public:
    enum class folding { ascii_case, mac_catalog };
    name_claims(folding fold, std::size_t max_length) : fold_(fold), max_length_(max_length) {}

    bool taken(std::string_view name) const;
    // Records `name` as given out.
    void add(std::string_view name);
    // `wanted` when it is free, else its first free numbered variant; the
    // result is recorded.
    std::string claim(std::string_view wanted);

private:
    std::string key(std::string_view name) const;
    folding fold_;
    std::size_t max_length_;
    std::set<std::string> keys_;
};
