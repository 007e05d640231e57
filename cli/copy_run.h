// One run of get or put over many files: the progress line, the per-file
// reports and the exit status at the end.
//
// Progress is one line on standard error, redrawn in place (files and bytes
// done of the total, the rate, the current name), shown only when standard
// error is a terminal. A file that fails is reported and the run goes on;
// the exit status is then 1. A full volume stops the run at once.
#pragma once

#include <chrono>
#include <string>

namespace cli {

struct run_totals {
    unsigned long long files = 0;
    unsigned long long bytes = 0;
};

class copy_run {
public:
    // `verbose`: name each file (on standard output, or on standard error
    // when the data goes to standard output). `one_file`: the run copies a
    // single named file, whose progress shows as it always has ("NAME:  42%
    // (N of M bytes)", for files of 1 MiB or more).
    copy_run(bool verbose, bool data_on_stdout, bool one_file = false);
    ~copy_run();
    copy_run(const copy_run&) = delete;
    copy_run& operator=(const copy_run&) = delete;

    // Whether the progress line is drawn (standard error is a terminal): a
    // caller counts the totals only then.
    bool shows_progress() const { return progress_; }
    void set_totals(run_totals totals) { totals_ = totals; }

    // Around each file: `shown` is its name for the progress line and -v;
    // `size` its size when the transfer can't tell it (a host file).
    void start_file(const std::string& shown, unsigned long long size = 0);
    void end_file();

    // "tarvex-cli: WHAT: WHY" for one failed item; the run goes on.
    void failed(const std::string& what, const std::string& why);
    // A warning about one item ("stored as ...").
    void warn(const std::string& message);
    // Ends the run: nothing more is copied.
    void stop(const std::string& what, const std::string& why);
    bool stopped() const { return stopped_; }

    // 0 when every item was copied, else 1.
    int exit_status() const;

private:
    void bytes_moved(unsigned long long done, unsigned long long total);
    void draw_one_file(unsigned long long done, unsigned long long total);
    void draw(bool force);
    void clear_line();

    bool verbose_;
    bool data_on_stdout_;
    bool one_file_;
    bool progress_;
    unsigned long long file_size_ = 0;
    unsigned long long one_file_step_ = 0;
    bool stopped_ = false;
    unsigned failures_ = 0;
    run_totals totals_;
    run_totals done_;
    unsigned long long file_done_ = 0; // bytes of the current file already counted
    std::string current_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_draw_;
    bool line_shown_ = false;
};

} // namespace cli
