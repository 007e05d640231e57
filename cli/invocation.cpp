// Parsing tarvex-cli's command line.
#include "cli/invocation.h"

#include <algorithm>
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

// The words after the command name, sorted: options go into the
// invocation, the rest are positionals. A kind option (--floppy, ...)
// applies to the next positional; one given after the last applies to that.
struct command_words {
    std::vector<std::string> positionals;
    std::vector<std::pair<size_t, pc::device_kind>> kinds; // positional index, kind
    std::optional<pc::device_kind> trailing_kind;
};

// An option of the command at argv[i] (a value option takes argv[i + 1] or
// its inline "--name=value"). false with `error` when the command has no
// such option or the value is missing.
bool read_option(const std::vector<std::string>& argv, size_t& i, invocation& out, std::string& error)
{
    const command_info& cmd = *out.command;
    const std::string& word = argv[i];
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
        return true;
    }
    if (!has_inline && listed(cmd.flags, name)) {
        out.flags.push_back(name);
        return true;
    }
    error = "unknown option '" + word + "' for " + cmd.name;
    return false;
}

// Reads argv[2...]: options into `out`, positionals and kinds into `words`.
bool read_command_words(const std::vector<std::string>& argv, invocation& out, command_words& words,
                        std::string& error)
{
    bool options_done = false;
    for (size_t i = 2; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (!options_done && word == "--") {
            options_done = true;
        } else if (!options_done && word.size() >= 2 && word[0] == '+' && listed(out.command->flags, word)) {
            // "+i": a flag that sets what "-i" clears (attrib, as hattrib).
            out.flags.push_back(word);
        } else if (options_done || word.size() < 2 || word[0] != '-') {
            if (words.trailing_kind) {
                words.kinds.emplace_back(words.positionals.size(), *words.trailing_kind);
                words.trailing_kind.reset();
            }
            words.positionals.push_back(word);
        } else if (word == "--help" || word == "-h") {
            out.help = true;
        } else if (auto kind = pc::device_kind_option(word)) {
            words.trailing_kind = kind;
        } else if (word == "--force-damaged") {
            // Every command takes it, as every command takes the kind options.
            out.flags.push_back(word);
        } else if (!read_option(argv, i, out, error)) {
            return false;
        }
    }
    return true;
}

// Splits the positionals into images (the first, or all for a command that
// takes many) and arguments, gives the images their kinds, and checks the
// number of arguments.
bool assign_positionals(command_words& words, invocation& out, std::string& error)
{
    const command_info& cmd = *out.command;
    size_t image_count = cmd.many_images ? words.positionals.size() : std::min<size_t>(1, words.positionals.size());
    if (image_count == 0) {
        error = "no image given";
        return false;
    }
    for (size_t i = 0; i < image_count; ++i)
        out.images.push_back(image_arg{words.positionals[i], std::nullopt});
    for (const auto& [index, kind] : words.kinds)
        if (index < image_count)
            out.images[index].kind = kind;
    if (words.trailing_kind && !out.images.back().kind)
        out.images.back().kind = words.trailing_kind;
    out.args.assign(words.positionals.begin() + long(image_count), words.positionals.end());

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
    command_words words;
    if (!read_command_words(argv, out, words, error))
        return false;
    if (out.help)
        return true;
    return assign_positionals(words, out, error);
}

} // namespace cli
