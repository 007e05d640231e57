// get to standard output and put from standard input: the copy runs on a
// temporary host file (the transfer reads and writes files through DOS
// calls, which need a file it can seek), removed afterwards.
#pragma once

#include <filesystem>

namespace cli {

class temp_file {
public:
    // A new empty file in the host's temporary directory; path() is empty
    // when none could be made.
    temp_file();
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Standard input into `to`; false when either side fails.
bool spool_standard_input(const std::filesystem::path& to);
// `from` onto standard output; false when either side fails.
bool copy_to_standard_output(const std::filesystem::path& from);

} // namespace cli
