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
#include <vector>

namespace spectrel {

// The most amplitude columns read at once.
constexpr int max_channels = 8;

// The columns a run asks for: each by its number (from 1) or by the
// header's name for it; or none, and the table's first row decides.
struct column_choice {
    // None asked: a table whose rows have two fields is (time, amplitude);
    // one field, with a sample rate, is an amplitude.
    bool automatic = false;
    bool time = true;   // the first column asked is the time (else all are amplitudes)
    int count = 0;      // columns asked
    int number[max_channels + 1] = {};   // 0 where a name is asked
    std::string name[max_channels + 1];
};

// A header line's fields: split at commas and semicolons when the line has
// any outside double quotes, else at tabs when it has any, else at runs of
// blanks; each without the blanks around it and without one pair of
// enclosing double quotes (a quoted field is one field, separators and
// all). A UTF-8 byte-order mark in front is dropped.
std::vector<std::string> header_fields(const std::string& line);

// Whether a header line reads as units, one per field: every field empty
// or a unit ("s", "g", "V", "m/s^2", "[m/s2]", "(g)", "degC", ...), and at
// least one not empty.
bool units_line(const std::string& line);

// Whether two names are the same, ignoring the case of ASCII letters (as
// columns are found by name, and as some file systems compare names).
bool same_ignoring_ascii_case(const std::string& a, const std::string& b);

// The shape of a number as a table's last row wrote it in its column: after an
// optional sign, `whole` digits, then (with a point) `frac` digits, then
// (with an exponent) 'e' or 'E', an optional sign and `exp` digits; `len`
// bytes in all, 0 when the number had no such shape. The next row's number
// is checked against it byte by byte (one 16-byte comparison for the
// digits) and, when it fits, its digits are gathered from where they stand,
// without finding each run's end first.
struct number_shape {
    int len = 0;
    int whole = 0;
    int frac = 0;
    int exp = 0;
    bool point = false;
    bool exponent = false;
    bool exp_sign = false;
    unsigned digit_bits = 0;   // bit i set where byte i is a digit (bits 0 to len)
};

class column_pairs final : public row_source, public line_buffer {
public:
    // tcol and acol are 1-based column numbers; tcol 0 means no time
    // column: sample k (from 1) gets the time (k - 1) / rate.
    void start(std::FILE* f, int tcol, int acol, double rate);

    // The same with nacols amplitude columns (1 to max_channels, all
    // different and different from tcol).
    void start(std::FILE* f, int tcol, const int* acols, int nacols, double rate);

    // Starts again from f's current position with the columns of the last
    // start(), as if the record began there; with a limit, only that many
    // bytes of f are read. (For a long table counted in parts.)
    void restart(std::FILE* f, std::int64_t limit = -1);

    // Starts again, with the data already begun (every line that is not
    // empty or a comment must hold the columns), from just after the first
    // line end at or after f's position; returns the bytes passed over (the
    // line end included), or -1 when none is found in the first buffer's
    // worth.
    // After it, end_at() (line_buffer) ends the input where the next part
    // starts.
    std::int64_t start_after_line_end(std::FILE* f);

    // Starts again from f's position, in the middle of the data (as
    // start_after_line_end, without looking for a line end).
    void start_within(std::FILE* f);

    // The same with the columns as a run asks for them (by number, by the
    // header's name, or none), and the record's line checks: each row then
    // has the first row's count of fields, a row that is not data is
    // stray_text (or with stop_at_text the end of the data), and the
    // first row settles the columns (time_column, amplitude_column).
    void start(std::FILE* f, const column_choice& c, double rate, const record_checks& checks);

    // After a start, put_back() (line_buffer) hands in the first bytes of
    // the input, already taken from f.

    // With the columns and checks adopted: reads the n bytes at p (at most
    // holdcap) as whole rows of the data, their first line its line 1.
    void start_chunk(const char* p, std::size_t n);

    // Starts reading f from its current position in the middle of the data
    // of a longer input, whose line `line` starts there at byte `offset`
    // (bytes of it already taken from f follow by put_back); the lines
    // skipped so far stay counted. With read_failed, f's last read failed:
    // nothing more comes from f. (pair_line: as text_pairs takes it; here
    // the last line taken is the line before.)
    void resume(std::FILE* f, std::int64_t line, std::int64_t pair_line, std::int64_t offset, bool read_failed);

    // Once prime() holds the first row: ends this reading after the last
    // whole line it has taken from f, and hands the bytes after it (the
    // start of an unfinished line, at most cap of them) to out: n of them,
    // the input's bytes from offset at. The rows before are read as ever,
    // then the data end there (with no failure). False, with nothing
    // changed, when the reading has ended already, the input has (all of
    // it is here), more than cap bytes would go on, the data may end at
    // text (stop_at_text: the lines after it are counted through f), or the
    // times come from a rate (counted from the first row).
    bool hand_on(char* out, std::size_t cap, std::size_t& n, std::int64_t& at);

    // Lines that are not data are skipped (with the checks) or not.
    void set_skip_text(bool skip) { skip_text_ = checked_ && skip; }

    // The amplitude columns read.
    int amplitude_columns() const { return nacols_; }

    // Takes the columns (as resolved), the rows' field count and the checks
    // of another reader of the same table, for a start in its middle.
    void adopt(const column_pairs& other);

    // The data ended at a line that is not data, with stop_at_text.
    bool ended_at_text() const { return ended_at_text_; }

    // The lines from that line to the end of the input (read now).
    std::int64_t lines_left();

    // The columns read, once the first row is known (before: as asked by
    // number): the time column (0: none) and the amplitude columns.
    int time_column() const { return tcol_; }
    int amplitude_column(int k) const { return acols_[k]; }

    // A failure found by the checks of lines and columns comes with its
    // figures and quote.
    spectrel::failure why() const override
    {
        if (detail_.kind == failure_ && failure_ != fault::none) {
            spectrel::failure f = detail_;
            f.line = line_;
            return f;
        }
        return pair_source::why();
    }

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
    // A second header line of units under the names (logger files write
    // one), else empty.
    const std::string& units() const { return units_; }

    // With skip_text: the lines after the first row that were not data,
    // passed over, and the first of them.
    std::int64_t skipped() const { return skipped_; }
    std::int64_t first_skipped_line() const { return first_skipped_line_; }

    // The amplitudes of the last row read, one per amplitude column in the
    // order given to start().
    const float* row() const override { return row_; }

    int read(double& t, float& a) override;
    int read_time(double& t) override;

    // Reads up to n rows of the common kind in one loop, exactly as that
    // many read() calls would read them: a row whose wanted columns are
    // plain numbers the quick conversions settle, each ended by a blank, a
    // separator or the line end, with (under the checks) the data's count
    // of fields and no quoted field; the blank lines and comments before
    // it are passed over with it. Row i's time goes to t[i], its
    // amplitudes to a[i * amplitude_columns() + k], its line minus `from`
    // to line[i]. Stops before any other line (and before a line that
    // would need a refill), which read() then takes; returns the rows read.
    // After it, line(), offset(), position_line(), row() and the reading
    // that follows are as after the same rows read one by one. Reads
    // nothing before the first row is known, with times from a rate, or
    // while prime() holds a row.
    std::int32_t read_common(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n);
    // The same rows' times alone (their amplitudes are read and dropped).
    std::int32_t read_common_times(double* t, std::int32_t* line, std::int64_t from, std::int32_t n) override;

    fault failure() const override { return failure_; }
    std::int64_t line() const override { return line_; }
    std::int64_t offset() const override { return input_offset(); }

    // The longest line the reader takes; a longer one is a failure
    // (too_long).
    static constexpr std::size_t maxline = lookahead;

private:
    bool next_line(const char*& b, const char*& e);
    int take(double& t, float& a);
    bool convert_row(const char* b, const char* e, double& tv, int& fields);
    bool common_row(const char* b, const char* e, double& tv, float* row) const;
    void set_columns(int tcol, const int* acols, int nacols);
    bool first_row(const char* b, const char* e, bool& header);
    bool resolve(int fields);
    int refuse(const char* b, const char* e, int fields);
    int fail_line(fault kind, std::int64_t detail = 0, std::int64_t extra = 0, const char* qb = nullptr,
                  const char* qe = nullptr);

    bool ended_ = true;
    bool started_ = false;     // the first numeric line has been seen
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
    // The shape of each wanted column's number in the last common row
    // (a hint only: every number is checked against it), to read the next
    // row's by.
    mutable number_shape shape_[max_channels + 1];
    std::string header_;       // the header line, when one was skipped
    std::string units_;        // the units line under it, when there is one
    bool held_ = false;        // prime() holds a read for the next read()
    int held_rc_ = 0;
    double held_t_ = 0.0;
    float held_a_ = 0.0f;
    double rate_ = 0.0;
    std::int64_t count_ = 0;   // samples read
    std::int64_t line_ = 0;    // line number of the last line taken
    fault failure_ = fault::none;
    // The checks of lines and columns (none with the start by numbers).
    bool checked_ = false;
    bool stop_at_text_ = false;
    bool skip_text_ = false;
    std::int64_t skipped_ = 0;
    std::int64_t first_skipped_line_ = 0;
    bool ended_at_text_ = false;
    bool at_file_start_ = true;   // a byte-order mark may come first
    column_choice choice_;
    bool resolved_ = true;        // the columns are known
    double asked_rate_ = 0.0;
    int fields_ = 0;              // each row's fields (0: not known yet)
    spectrel::failure detail_;
};

}  // namespace spectrel
