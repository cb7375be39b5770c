// A line on standard error that shows how far a run has come, on a terminal
// only, once the run has lasted about a second: a percentage of the file,
// or the samples read when the size is not known (a pipe). The engine tells
// where the reading is; this decides when and how to show it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace spectrel::cli {

class progress_line {
public:
    // size: the record's bytes, or 0 or less when not known.
    progress_line(const std::string& name, long long size);
    ~progress_line() { erase(); }
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // Pass `pass` of `passes` (a count, then the analysis) has consumed
    // offset bytes and read samples samples.
    void update(int pass, int passes, std::int64_t offset, std::int64_t samples);

    // Takes the line off the terminal.
    void erase();

private:
    const std::string& name_;
    long long size_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace spectrel::cli
