// The progress line.
#include "cli/progress.h"

#include <cstdio>

namespace spectrel::cli {

// Keeps one line on standard error up to date by rewriting it in place. update limits its own rate
// and sets shown_ when it draws; erase clears the line only if shown_ is set, so calling it again
// does nothing. The name is held by reference, so the caller's string must outlive this object.
progress_line::progress_line(const std::string& name, long long size) : name_(name), size_(size)
{
    start_ = std::chrono::steady_clock::now();
}

void progress_line::update(int pass, int passes, std::int64_t offset, std::int64_t samples)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    if (size_ <= 0) {
        std::fprintf(stderr, "\rspectrel: %s %lld samples\033[K", name_.c_str(), static_cast<long long>(samples));
    } else {
        // Two passes over the record: the first half of the way is the
        // count, the second the analysis.
        const double part = static_cast<double>(offset) / static_cast<double>(size_);
        // Halfway through the second of two passes gives 0.5 + 0.25, shown as 75%.
        const double done = passes == 1 ? part : pass == 1 ? part / 2 : 0.5 + part / 2;
        const int pct = static_cast<int>(100.0 * done);
        // Held at 99, so the line never claims the run is finished.
        std::fprintf(stderr, "\rspectrel: %s %3d%%\033[K", name_.c_str(), pct < 100 ? pct : 99);
    }
    std::fflush(stderr);
    shown_ = true;
}

void progress_line::erase()
{
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace spectrel::cli
