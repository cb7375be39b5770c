// The record as a table of lines: one column holds the time, another the
// amplitude (or the amplitude alone, with the time from a sample rate).
// Fields are separated by commas, semicolons, tabs or blanks; lines before
// the first line that holds both columns as numbers (a header) and lines
// starting with '#' are skipped, as are empty lines. After the first
// numeric line, a line that does not hold both columns as numbers is a
// failure (bad_line) at its line. Numbers convert exactly as in text_pairs.
#pragma once

#include "record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace spectrel {

class column_pairs final : public pair_source {
public:
    // tcol and acol are 1-based column numbers; tcol 0 means no time
    // column: sample k (from 1) gets the time (k - 1) / rate.
    void start(std::FILE* f, int tcol, int acol, double rate);

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    source_failure failure() const override { return failure_; }
    std::int64_t line() const override { return line_; }
    std::int64_t offset() const override { return consumed_ + static_cast<std::int64_t>(pos_); }

    static constexpr std::size_t bufcap = std::size_t{1} << 20;
    // The longest line the reader takes; a longer one is a failure
    // (too_long).
    static constexpr std::size_t maxline = std::size_t{1} << 16;

private:
    bool next_line(const char*& b, const char*& e);
    void refill();

    char buf_[bufcap];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::int64_t consumed_ = 0;
    bool at_eof_ = true;
    bool ended_ = true;
    bool started_ = false;     // the first numeric line has been seen
    std::FILE* src_ = nullptr;
    int tcol_ = 1;
    int acol_ = 2;
    double rate_ = 0.0;
    std::int64_t count_ = 0;   // samples read
    std::int64_t line_ = 0;    // line number of the last line taken
    bool io_error_ = false;    // a read failed after the data in buf_
    source_failure failure_ = source_failure::none;
};

}  // namespace spectrel
