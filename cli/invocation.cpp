// Parsing tarvex-cli's command line.
#include "cli/invocation.h"

#include <cstring>
#include <sstream>

namespace cli {

namespace {

bool listed(const char* list, const std::string& word)
{
    std::istringstream in(list);
    std::string item;
    while (in >> item)
        if (item == word)
            return true;
    return false;
}

std::optional<pc::device_kind> kind_option(const std::string& word)
{
    if (word == "--floppy")
        return pc::device_kind::floppy;
    if (word == "--disk")
        return pc::device_kind::hard_disk;
    if (word == "--cdrom")
        return pc::device_kind::cdrom;
    if (word == "--scsi")
        return pc::device_kind::scsi;
    return std::nullopt;
}

} // namespace

bool invocation::has_flag(const std::string& name) const
{
    for (const auto& f : flags)
        if (f == name)
            return true;
    return false;
}

std::optional<std::string> invocation::value(const std::string& name) const
{
    std::optional<std::string> found;
    for (const auto& [key, v] : values)
        if (key == name)
            found = v;
    return found;
}

const command_info* find_command(const std::string& name)
{
    for (const command_info* c = command_table(); c->name; ++c)
        if (name == c->name)
            return c;
    return nullptr;
}

bool parse_invocation(const std::vector<std::string>& argv, invocation& out, std::string& error)
{
    out = invocation{};
    if (argv.size() < 2) {
        error = "no command given";
        return false;
    }
    const std::string& first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        out.help = true;
        // "help COMMAND" is the command's help.
        if (argv.size() > 2) {
            out.command = find_command(argv[2]);
            if (!out.command) {
                error = "unknown command '" + argv[2] + "'";
                return false;
            }
        }
        return true;
    }
    out.command = find_command(first);
    if (!out.command) {
        error = "unknown command '" + first + "'";
        return false;
    }
    const command_info& cmd = *out.command;

    // A kind option applies to the next image named after it; one given
    // after the last image applies to that image.
    std::optional<pc::device_kind> pending_kind;
    std::vector<std::string> positionals;
    std::vector<size_t> kind_for_positional; // index into positionals that got a kind
    std::vector<pc::device_kind> kinds;
    bool options_done = false;
    for (size_t i = 2; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (!options_done && word == "--") {
            options_done = true;
            continue;
        }
        if (options_done || word.size() < 2 || word[0] != '-') {
            if (pending_kind) {
                kind_for_positional.push_back(positionals.size());
                kinds.push_back(*pending_kind);
                pending_kind.reset();
            }
            positionals.push_back(word);
            continue;
        }
        if (word == "--help" || word == "-h") {
            out.help = true;
            continue;
        }
        if (auto kind = kind_option(word)) {
            pending_kind = kind;
            continue;
        }
        std::string name = word, inline_value;
        bool has_inline = false;
        if (auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            inline_value = word.substr(eq + 1);
            has_inline = true;
        }
        if (listed(cmd.value_options, name)) {
            if (has_inline) {
                out.values.emplace_back(name, inline_value);
            } else if (i + 1 < argv.size()) {
                out.values.emplace_back(name, argv[++i]);
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
            continue;
        }
        if (!has_inline && listed(cmd.flags, name)) {
            out.flags.push_back(name);
            continue;
        }
        error = "unknown option '" + word + "' for " + cmd.name;
        return false;
    }
    if (out.help)
        return true;

    size_t image_count = cmd.many_images ? positionals.size() : std::min<size_t>(1, positionals.size());
    if (image_count == 0) {
        error = "no image given";
        return false;
    }
    for (size_t i = 0; i < image_count; ++i)
        out.images.push_back(image_arg{positionals[i], std::nullopt});
    for (size_t k = 0; k < kinds.size(); ++k)
        if (kind_for_positional[k] < image_count)
            out.images[kind_for_positional[k]].kind = kinds[k];
    if (pending_kind && !out.images.back().kind)
        out.images.back().kind = pending_kind;
    out.args.assign(positionals.begin() + long(image_count), positionals.end());

    int n = int(out.args.size());
    if (n < cmd.min_args) {
        error = "too few arguments for " + std::string(cmd.name);
        return false;
    }
    if (n > cmd.max_args) {
        error = "too many arguments for " + std::string(cmd.name);
        return false;
    }
    return true;
}

} // namespace cli
