// Readers of the input record. A record is read as a stream of (time,
// amplitude) pairs: the time converted to double, the amplitude to single
// precision, each correctly rounded as the C library's "%lf" and "%f"
// conversions give them.
//
// pair_source is what the advisor and the segment readers read from. Here:
// text_pairs, the record as white-space-separated numbers taken in pairs in
// file order; the other readers (a table of lines, records of frames, the
// chunks read ahead) and the sources wrapped around a reader (the checks,
// a slice, the channels of a table) are in files of their own.
//
// The data end at the first read that converts no value. A read that
// converts the time but not the amplitude (a half pair) still counts as a
// sample, and it ends the data: no later read takes anything. A failure
// (a read error, a number too long to read) also ends the data, and the
// source says which through failure(). Once a read of the file has failed,
// however the data then end (at text, with a half pair, at a number cut
// short by the error) they end by that failure.
#pragma once

#include "engine/failure.h"
#include "engine/source/line_buffer.h"
#include "engine/source/line_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace spectrel {

// The checks a front end may ask of a record beyond those every run makes
// (finite times that do not go backwards, finite amplitudes).
struct record_checks {
    // Every line after the first sample holds one sample, and nothing else
    // (a record of pairs: two numbers; a table: its first row's fields); a
    // line that is not data (not empty, not a '#' comment) is a failure
    // (stray_text), or with stop_at_text the end of the data.
    bool lines = false;
    bool stop_at_text = false;
    // Even sampling: every time step within half an interval of the
    // record's first step; a failure (uneven_step), or with allow_gaps a
    // count of the steps that are not.
    bool even = false;
    bool allow_gaps = false;
    // With lines: a line that is not data is skipped and counted instead.
    bool skip_text = false;
    // With even: a gap (a time off the stretch's even grid) ends a stretch
    // and begins the next, instead of failing or being joined.
    bool split_gaps = false;
    // The part of the record analysed: the samples whose times are from
    // start to end (seconds on the record's own time axis).
    bool has_start = false;
    double start = 0.0;
    bool has_end = false;
    double end = 0.0;
    bool sliced() const { return has_start || has_end; }
    // Numbers written with decimal commas: every ',' outside double quotes
    // is read as a decimal point (the fields are then separated by ';',
    // tabs or blanks).
    bool decimal_comma = false;
};

// What reading a record found besides its samples, as the checks asked of it
// counted it (all 0 where a check was not asked for).
struct reading_notes {
    // With stop_at_text: the data ended at a line that is not data, and the
    // lines from it to the end of the input, left unread.
    bool ended_at_text = false;
    std::int64_t end_line = 0;
    std::int64_t lines_unread = 0;
    // With allow_gaps: the time steps that were not even, and the line of
    // the first.
    std::int64_t uneven = 0;
    std::int64_t first_uneven_line = 0;
    // With split_gaps: the even stretches, and the samples left over at
    // their ends (too few for a segment), not analysed.
    std::int64_t stretches = 0;
    std::int64_t samples_dropped = 0;
    // With skip_text: the lines that were not data, skipped, and the first
    // of them.
    std::int64_t lines_skipped = 0;
    std::int64_t first_skipped_line = 0;
    // With a slice: the samples before its start, passed over.
    std::int64_t samples_before = 0;
};

// A failure's quote: the start of the text at p (up to e or the line end),
// at most the size of failure::quote less one byte.
void quote_into(failure& f, const char* p, const char* e);

class pair_source {
public:
    virtual ~pair_source() = default;

    // Reads the next pair: the time into t and the amplitude into a. Returns
    // the number of values converted: 2, 1 for a half pair (a is left as it
    // was), or 0 at the end of the data (both left as they were).
    virtual int read(double& t, float& a) = 0;

    // The same for a reader that needs only the times: the amplitude is
    // stepped over, not converted.
    virtual int read_time(double& t) = 0;

    // Reads up to n pairs as n calls of read() would, the amplitudes into
    // a[0], a[stride], a[2 stride], ...: the pairs read (a half pair counts,
    // its amplitude left as it was) and the time of the last of them in t.
    // It stops after an amplitude that is not finite, and at the end of the
    // data (after the read that gave nothing). A reader of many samples at
    // once overrides it; this one calls read() for each.
    virtual std::int32_t read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t);

    // Reads up to n rows of a record of frames whose reader gives rows of K
    // channels (or more), as n calls of read(), each followed by the row
    // of that reader, would: the times into t[0 .. n), channel k's
    // amplitudes into a[k][0 .. n). Returns the rows read, fewer than n only
    // when the data ended (the read after them would give nothing); or -1,
    // nothing read, where rows are not read in blocks: then read() them.
    virtual std::int32_t read_rows(double* t, float* const* a, int K, std::int32_t n)
    {
        (void)t;
        (void)a;
        (void)K;
        (void)n;
        return -1;
    }

    // Pairs converted ahead and held in memory, ready to be taken in a block
    // without a call for each (ready() returns none where there are none):
    // pair q's time at t[q], its amplitudes (width of them, the first the
    // pair's) from a[q * width], its line base_line + line[q]. Nothing is
    // consumed until take_ready(k) takes the first k of them, exactly as k calls
    // of read() would; a read() in between sees the same pairs.
    struct ready_pairs {
        const double* t = nullptr;
        const float* a = nullptr;
        const std::int32_t* line = nullptr;
        std::int64_t base_line = 0;
        int width = 1;
        std::int32_t n = 0;
    };
    virtual ready_pairs ready() { return {}; }
    virtual void take_ready(std::int32_t k) { (void)k; }

    // Reads up to n rows of K channels (K at most the rows' width) as n
    // read()s would, as far as the source holds them ready (and any checks
    // of the source decide them the common way): the times into t, channel
    // k's amplitudes into a[k], the lines into line. Returns the rows read;
    // 0 where none are ready: then read() the next.
    virtual std::int32_t read_ready_rows(double* t, float* const* a, int K, std::int64_t* line, std::int32_t n);

    // Reads up to n samples' times as n calls of read_time() would, as long
    // as each stands on a line (a row) of the source's common kind, in one
    // loop: time i into t[i], its line less `from` into line[i]. Returns the
    // samples read, 0 before a line of any other kind (read_time() takes
    // it), or -1 where the source has no such reading (read_time() every
    // sample).
    virtual std::int32_t read_common_times(double* t, std::int32_t* line, std::int64_t from, std::int32_t n)
    {
        (void)t;
        (void)line;
        (void)from;
        (void)n;
        return -1;
    }

    // Why the data ended, when they ended by a failure: read_error (the file
    // could not be read: EIO, a vanished mount), too_long (a number longer than
    // the reader's look-ahead) or bad_line (a table line that does not hold
    // its columns as numbers); none otherwise.
    virtual fault failure() const = 0;

    // The line of the input on which the last pair read starts (1-based),
    // or where the failure was found.
    virtual std::int64_t line() const = 0;

    // The failure with what more the source knows of it (a quote, figures),
    // at line(); its sample is for the caller to set.
    virtual spectrel::failure why() const
    {
        spectrel::failure f;
        f.kind = failure();
        f.line = line();
        return f;
    }

    // Bytes of the input consumed so far (for progress reports).
    virtual std::int64_t offset() const = 0;
};

// Rows 0 .. m of r copied out as read_ready_rows() gives them.
inline void copy_rows(const pair_source::ready_pairs& r, std::int32_t m, double* t, float* const* a, int K,
                      std::int64_t* line)
{
    const auto w = static_cast<std::size_t>(r.width);
    for (std::int32_t q = 0; q < m; ++q) {
        t[q] = r.t[q];
        line[q] = r.base_line + r.line[q];
    }
    for (int k = 0; k < K; ++k) {
        float* to = a[k];
        const float* from = r.a + k;
        for (std::int32_t q = 0; q < m; ++q) to[q] = from[static_cast<std::size_t>(q) * w];
    }
}

// Of the first m pairs of r, those a span takes: up to and with the first
// whose amplitude is not finite (stop is then set), where the span ends.
inline std::int32_t span_end(const pair_source::ready_pairs& r, std::int32_t m, bool& stop)
{
    const auto w = static_cast<std::size_t>(r.width);
    std::int32_t k = 0;
    while (k < m && std::isfinite(r.a[static_cast<std::size_t>(k) * w])) ++k;
    stop = k < m;
    return stop ? k + 1 : k;
}

// The amplitudes of r's first k pairs into a[0], a[stride], ...
inline void copy_amplitudes(const pair_source::ready_pairs& r, std::int32_t k, float* a, std::ptrdiff_t stride)
{
    const auto w = static_cast<std::size_t>(r.width);
    for (std::int32_t q = 0; q < k; ++q) a[q * stride] = r.a[static_cast<std::size_t>(q) * w];
}

inline std::int32_t pair_source::read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t)
{
    std::int32_t i = 0;
    while (i < n) {
        const ready_pairs r = ready();
        if (r.n > 0) {
            bool stop = false;
            const std::int32_t k = span_end(r, std::min(r.n, n - i), stop);
            copy_amplitudes(r, k, a + i * stride, stride);
            take_ready(k);
            t = r.t[k - 1];
            i += k;
            if (stop) break;
            continue;
        }
        float& slot = a[i * stride];
        // A read that gives nothing may have taken a time all the same.
        double tv = t;
        if (read(tv, slot) == 0) break;
        t = tv;
        ++i;
        if (!std::isfinite(slot)) break;
    }
    return i;
}

inline std::int32_t pair_source::read_ready_rows(double* t, float* const* a, int K, std::int64_t* line,
                                                 std::int32_t n)
{
    const ready_pairs r = ready();
    if (r.n == 0 || r.width < K) return 0;
    const std::int32_t m = std::min(r.n, n);
    copy_rows(r, m, t, a, K, line);
    take_ready(m);
    return m;
}

// A source whose reads are rows of several channels: read() gives the
// first channel's amplitude, row() every channel's of the row just read.
// The channel fan takes any of them: a table's amplitude columns, a sound
// file's or a binary record's channels.
class row_source : public pair_source {
public:
    // The amplitudes of the last row read, one per channel read.
    virtual const float* row() const = 0;
};

// The record as white-space-separated numbers taken in pairs. It reads
// through one buffer of its own (line_buffer, part of the object: make one
// object and keep it), so nothing is allocated while it reads. A number of
// up to `lookahead` characters is never split by a refill; a longer one is
// a failure (too_long), wherever it falls.
class text_pairs final : public pair_source, public line_buffer {
public:
    // Starts reading f from its current position (and forgets anything read
    // before, so a rewind of f followed by start() reads the record again).
    // With a limit, only that many bytes of f are read: their end is the
    // end of the input.
    void start(std::FILE* f, std::int64_t limit = -1);

    // After start(), put_back() (line_buffer) hands in the first bytes of
    // the input, already taken from f.

    // Reads the n bytes at p (at most holdcap) as the whole input.
    void start_chunk(const char* p, std::size_t n);

    // Starts reading f from its current position as the reading of a
    // longer input that has reached line `line`, byte `offset`, its last
    // pair read on line `pair_line` (bytes of it already taken from f
    // follow by put_back). With read_failed, f's last read failed: nothing
    // more comes from it.
    void resume(std::FILE* f, std::int64_t line, std::int64_t pair_line, std::int64_t offset, bool read_failed);

    // Starts reading f from just after the first line end at or after its
    // current position; returns the bytes passed over (the line end
    // included), or -1 when none is found in the first buffer's worth.
    // After it, end_at() (line_buffer) ends the input where the next part
    // starts.
    std::int64_t start_after_line_end(std::FILE* f);

    // The data ended at text that is not a number, before the end of the
    // input.
    bool ended_at_text() const { return ended_at_text_; }

    // Reads by lines, as record_checks.lines asks (kept through start()).
    void set_checks(const record_checks& c)
    {
        strict_ = c.lines;
        decimal_comma_ = c.decimal_comma;
        stop_at_text_ = c.stop_at_text;
        skip_text_ = c.lines && c.skip_text;
        skipped_ = 0;
        first_skipped_line_ = 0;
    }

    // With skip_text: the lines that were not data, passed over, and the
    // first of them.
    std::int64_t skipped() const { return skipped_; }
    std::int64_t first_skipped_line() const { return first_skipped_line_; }

    spectrel::failure why() const override
    {
        if (detail_.kind == failure_ && failure_ != fault::none) return detail_;
        return pair_source::why();
    }

    // Once the data ended at text: the lines from that text's line to the
    // end of the input (they are read, and counted, now).
    std::int64_t lines_left();

    // The lines read_common() and read_common_times() have read by the
    // layout of the lines before them since start() (a figure for tests).
    std::int64_t lines_by_layout() const { return by_layout_; }

    // The line of the read position (1 + the line ends passed so far).
    std::int64_t position_line() const { return line_; }

    // Reads up to n pairs as n calls of read() would, as long as each pair
    // stands alone on its line in the common way: the time and the amplitude
    // as plain numbers that convert by the quick ways, separated by blanks or
    // tabs, then nothing but blanks, tabs or a '\r' up to the line end. Each
    // pair's time goes to t[i], its amplitude to a[i] and its line less
    // `from` to line[i]. Returns the pairs read; it stops before the first
    // line of any other kind (or the end of what the buffer holds), which
    // read() then takes as always: the state after it is the state after
    // that many calls of read().
    std::int32_t read_common(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n);
    // The same as n calls of read_time(): the amplitudes are stepped over
    // (any plain number), not converted.
    std::int32_t read_common_times(double* t, std::int32_t* line, std::int64_t from, std::int32_t n) override;

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    fault failure() const override { return failure_; }
    std::int64_t line() const override { return pair_line_; }
    std::int64_t offset() const override { return input_offset(); }

private:
    template <bool Amplitudes>
    std::int32_t common_lines(double* t, float* a, std::int32_t* line, std::int64_t from, std::int32_t n);
    bool skip_space();
    template <class T>
    bool number(T& v);
    template <class T>
    bool general_number(T& v);
    bool skip_number();
    void end_at_text();
    template <class Amplitude>
    int pair(double& t, Amplitude amplitude);
    template <class Amplitude>
    int line_pair(double& t, Amplitude amplitude);
    template <class Amplitude>
    int one_line_pair(double& t, Amplitude amplitude);
    bool skip_blanks();
    void skip_to_line_end();
    int not_data();
    int wrong_count(std::int64_t numbers);

    bool ended_ = true;            // the data have ended: every further read gives 0
    std::int64_t line_ = 1;        // line of the read position
    std::int64_t pair_line_ = 1;   // line of the last pair's time
    std::int64_t line_at_ = 0;     // offset of its first byte (reading by lines)
    bool ended_at_text_ = false;
    fault failure_ = fault::none;
    bool strict_ = false;          // read by lines (record_checks.lines)
    bool stop_at_text_ = false;
    bool skip_text_ = false;
    std::int64_t skipped_ = 0;
    std::int64_t first_skipped_line_ = 0;
    spectrel::failure detail_;
    // The layout of the last line read_common() took the general way: the
    // lines after it are read by it while they fit.
    quick::line_layout layout_;
    std::int64_t by_layout_ = 0;
};

// Whether the first line of text [p, e) that is neither empty nor a '#'
// comment holds two numbers, separated by blanks or tabs, and nothing else:
// a record of pairs by lines, read by text_pairs (else by column_pairs).
bool pairs_by_lines(const char* p, const char* e);

// Whether the line [b, e) seems to write its numbers with decimal commas: a
// ',' between two digits, and its fields separated by something else (a
// ';', a tab, or blanks between two numbers).
bool decimal_commas(const char* b, const char* e);

// Converts the decimal number that starts at p (text up to e) as "%lf" or
// "%f" would: an optional sign (one '+' or '-'), digits with an optional
// point and an optional exponent, or inf/infinity/nan; a magnitude too large
// gives an infinity and one too small a zero. Returns the end of the number,
// or null when no number starts at p.
const char* convert(const char* p, const char* e, double& v);
const char* convert(const char* p, const char* e, float& v);

}  // namespace spectrel
