// The record as a table of lines: one column holds the time, another the
// amplitude (or the amplitude alone, with the time from a sample rate).
// Fields are separated by commas, semicolons, tabs or blanks; lines before
// the first line that holds both columns as numbers (a header) and lines
// starting with '#' are skipped, as are empty lines. After the first
// numeric line, a line that does not hold both columns as numbers is a
// failure (bad_line) at its line. Numbers convert exactly as in text_pairs.
//
// Several amplitude columns (channels) can be read at once: each line then
// must hold the time column and every amplitude column as numbers, read()
// gives the first channel's amplitude and row() all of them.
#pragma once

#include "engine/source/record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace spectrel {

// The most amplitude columns read at once.
constexpr int max_channels = 8;

class column_pairs final : public pair_source {
public:
    // tcol and acol are 1-based column numbers; tcol 0 means no time
    // column: sample k (from 1) gets the time (k - 1) / rate.
    void start(std::FILE* f, int tcol, int acol, double rate);

    // The same with nacols amplitude columns (1 to max_channels, all
    // different and different from tcol).
    void start(std::FILE* f, int tcol, const int* acols, int nacols, double rate);

    // Starts again from f's current position with the columns of the last
    // start(), as if the record began there; with a limit, only that many
    // bytes of f are read. (For a long table counted in two halves.)
    void restart(std::FILE* f, std::int64_t limit = -1);

    // Starts again, with the data already begun (every line that is not
    // empty or a comment must hold the columns), from just after the first
    // line end at or after f's position; returns the bytes passed over (the
    // line end included), or -1 when none is found in the first buffer's
    // worth.
    std::int64_t start_after_line_end(std::FILE* f);

    // Starts again from f's position, in the middle of the data (as
    // start_after_line_end, without looking for a line end).
    void start_within(std::FILE* f);

    // The data of a table never end at text before the end of the input
    // (text after the first row is a bad line), unlike a record of pairs.
    bool ended_at_text() const { return false; }

    // The line of the read position (1 + the lines taken so far).
    std::int64_t position_line() const { return line_ + 1; }

    // Reads up to the first line that holds the columns as numbers and keeps
    // it for the next read(), so that the header (header_field) is known
    // before the first sample is taken. Nothing is lost: the reads that
    // follow give the same samples, lines and failures as without it.
    void prime();

    // The header: the last line skipped before the first numeric line that
    // is neither empty nor a comment (without its line end); empty when
    // there is none.
    const std::string& header() const { return header_; }

    // The amplitudes of the last row read, one per amplitude column in the
    // order given to start().
    const float* row() const { return row_; }

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    fault failure() const override { return failure_; }
    std::int64_t line() const override { return line_; }
    std::int64_t offset() const override { return consumed_ + static_cast<std::int64_t>(pos_); }

    static constexpr std::size_t bufcap = std::size_t{1} << 18;
    // The longest line the reader takes; a longer one is a failure
    // (too_long).
    static constexpr std::size_t maxline = std::size_t{1} << 16;

private:
    bool next_line(const char*& b, const char*& e);
    void refill();
    int take(double& t, float& a);
    bool convert_row(const char* b, const char* e, double& tv);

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
    int nacols_ = 1;
    int acols_[max_channels] = {};
    // The wanted columns in rising order: column number and slot (-1 for
    // the time, else the amplitude's index).
    int want_col_[max_channels + 1] = {};
    int want_slot_[max_channels + 1] = {};
    int nwant_ = 0;
    float row_[max_channels] = {};
    std::string header_;       // the header line, when one was skipped
    bool held_ = false;        // prime() holds a read for the next read()
    int held_rc_ = 0;
    double held_t_ = 0.0;
    float held_a_ = 0.0f;
    double rate_ = 0.0;
    std::int64_t count_ = 0;   // samples read
    std::int64_t line_ = 0;    // line number of the last line taken
    std::int64_t limit_ = -1;  // bytes of src_ to read, or -1 for all
    std::int64_t fed_ = 0;     // bytes read from src_
    bool io_error_ = false;    // a read failed after the data in buf_
    fault failure_ = fault::none;
};

}  // namespace spectrel
