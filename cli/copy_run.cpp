/*
 * Tracks one get or put run: the per-file progress, failure counting, and the progress line on
 * standard error. The constructor hooks bytes_moved into the shared transfer_progress callback
 * only when standard error is a terminal, and the destructor removes it. A caller brackets each
 * file with start_file and end_file, and the callback adds the bytes moved in between to the
 * running totals. Every message path calls clear_line first so that a report never lands in the
 * middle of the drawn line. A single-file run draws a percentage line instead of the multi-file
 * summary.
 */
#include "cli/copy_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/common.h"
#include "transfer/fork_transfer.h"

namespace cli {

namespace {

// The progress line is cut to this many columns (what every terminal has).
constexpr std::size_t line_width = 79;
// Redrawn at most this often: drawing after every 16 KiB chunk would cost
// more than the copy.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

std::string mib(unsigned long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

copy_run::copy_run(bool verbose, bool data_on_stdout, bool one_file)
    : verbose_(verbose), data_on_stdout_(data_on_stdout), one_file_(one_file), progress_(isatty(STDERR_FILENO) != 0),
      started_(std::chrono::steady_clock::now()), last_draw_(started_)
{
    if (progress_)
        transfer_progress = [this](unsigned long long done, unsigned long long total) { bytes_moved(done, total); };
}

copy_run::~copy_run()
{
    // The hook is cleared before anything else so the transfer code can't call into a destroyed
    // run.
    transfer_progress = nullptr;
    if (line_shown_) {
        // A final forced draw shows the closing totals, and the newline leaves that line on
        // screen.
        if (!one_file_)
            draw(true);
        std::fprintf(stderr, "\n");
    }
}

void copy_run::start_file(const std::string& shown, unsigned long long size)
{
    current_ = shown;
    file_done_ = 0;
    file_size_ = size;
    if (verbose_) {
        clear_line();
        // When file data goes to standard output, names go to standard error so that they don't
        // mix into the data.
        std::FILE* out = data_on_stdout_ ? stderr : stdout;
        std::fprintf(out, "%s\n", shown.c_str());
        std::fflush(out);
    }
    draw(false);
}

void copy_run::end_file()
{
    ++done_.files;
    draw(false);
}

void copy_run::bytes_moved(unsigned long long done, unsigned long long total)
{
    if (one_file_) {
        draw_one_file(done, total ? total : file_size_);
        return;
    }
    // A file moved in several pieces (AppleDouble's two files, a fork after
    // the other) reports each piece from 0 again.
    unsigned long long delta = done >= file_done_ ? done - file_done_ : done;
    done_.bytes += delta;
    file_done_ = done;
    draw(false);
}

// The progress of a single file: redrawn when the percentage (or, without a
// total, the MiB count) changes.
void copy_run::draw_one_file(unsigned long long done, unsigned long long total)
{
    constexpr unsigned long long threshold = 1024 * 1024;
    if (total < threshold && done < threshold)
        return;
    // For example, 3 MiB done of a 10 MiB total gives step 30. With no total, the step is the
    // whole number of MiB done, so the line is redrawn once per MiB.
    unsigned long long step = total > 0 ? std::min(done, total) * 100 / total : done / threshold;
    if (line_shown_ && step == one_file_step_)
        return;
    line_shown_ = true;
    one_file_step_ = step;
    if (total > 0)
        std::fprintf(stderr, "\r%s: %3llu%% (%llu of %llu bytes)", current_.c_str(), step, done, total);
    else
        std::fprintf(stderr, "\r%s: %llu bytes", current_.c_str(), done);
}

void copy_run::draw(bool force)
{
    if (!progress_ || one_file_)
        return;
    auto now = std::chrono::steady_clock::now();
    // A forced draw ignores the 100 ms limit, and so does the first draw, before any line is
    // shown.
    if (!force && line_shown_ && now - last_draw_ < redraw_interval)
        return;
    last_draw_ = now;
    double seconds = std::chrono::duration<double>(now - started_).count();
    double rate = seconds > 0 ? double(done_.bytes) / (1024.0 * 1024.0) / seconds : 0;
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
    std::string line = std::to_string(done_.files) + "/" + std::to_string(totals_.files) + " files, " +
                       mib(done_.bytes) + "/" + mib(totals_.bytes) + " MiB, " + rate_text + " MiB/s  " + current_;
    // Cut at a character boundary of the UTF-8 name.
    if (line.size() > line_width) {
        line.resize(line_width);
        // The loop drops trailing continuation bytes, and the next step drops the lead byte left
        // at the end. The last non-ASCII character is removed whole, even when it was complete.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
            line.pop_back();
        if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0x80))
            line.pop_back();
    }
    // The line is padded to the full width so that a shorter line blanks what a longer one left
    // behind.
    std::fprintf(stderr, "\r%-*s", int(line_width), line.c_str());
    std::fflush(stderr);
    line_shown_ = true;
}

void copy_run::clear_line()
{
    if (!line_shown_)
        return;
    if (one_file_) {
        // In a single-file run the percentage line is ended with a newline and kept, not blanked.
        std::fprintf(stderr, "\n");
        line_shown_ = false;
        return;
    }
    std::fprintf(stderr, "\r%*s\r", int(line_width), "");
    line_shown_ = false;
}

void copy_run::failed(const std::string& what, const std::string& why)
{
    clear_line();
    ++failures_;
    report(what + ": " + why);
}

void copy_run::warn(const std::string& message)
{
    clear_line();
    report("warning: " + message);
}

void copy_run::stop(const std::string& what, const std::string& why)
{
    // A stop also counts as a failure, so exit_status becomes 1.
    failed(what, why);
    stopped_ = true;
}

int copy_run::exit_status() const { return failures_ > 0 ? exit_failure : exit_ok; }

} // namespace cli
