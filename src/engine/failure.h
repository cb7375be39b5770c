// The one failure value of the program: what went wrong, where in the
// record, and the figures that say more. Every stage and every source of the
// engine reports through it, and so can a front end (a profile, an option,
// an output). Each kind's words are a template in one table (failure.cpp),
// filled from the failure and from the little a front end adds (the input's
// name, its names for channels and columns, whether to name options); a
// front end with fixed texts of its own (the dialogue) maps kinds to them.
#pragma once

#include <cstddef>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace spectrel {

enum class fault {
    none,
    too_few,                // the record holds fewer than two samples
    time_not_finite,        // the time of `sample` (on `line`) is not a finite number
    time_backwards,         // the time of `sample` is earlier than the one before it
    no_advance,             // the record's last time equals its first
    first_segment_flat,     // the first segment's last time equals its first
    amplitude_not_finite,   // the amplitude of `sample` is not finite in single precision
    too_long,               // a number of `sample` is too long to read
    read_error,             // the file could not be read
    bad_line,               // a table line (`line`) does not hold its columns as numbers
    ns_error,               // two samples per segment: a later segment's half is one sample (`detail`: ns)
    first_segment_short,    // the data ended before the first segment was full
    longer_than_record,     // the segment is longer than the record (`detail`: its samples)
    changed,                // the record changed while it was read
    overflow,               // the amplitudes are too large for the transform: a line of the PSD of
                            // channel `detail`, or its overall rms, would not be a finite number
    too_small,              // the amplitudes of channel `detail` are too small for the transform in
                            // single precision: its segments' transforms are subnormal floats
    // The record's own checks, made where a front end asks for them
    // (record_checks in engine/source/record.h):
    stray_text,             // `line`, after the data began, is not data (`quote`: its start;
                            // `sample` - 1 samples before it)
    uneven_step,            // the time step to `sample` (`x`) differs from the sample interval
                            // (`y`, the record's first step) by more than half an interval
    field_count,            // table `line` has `detail` fields, its rows `extra`
    empty_field,            // table `line` has column `detail` empty
    no_such_column,         // table `line` has `extra` fields and no column `detail`
    unknown_name,           // no header field is named as asked column `detail` (from 0)
    no_header,              // a column was asked by name, and the table has no header
    wide_table,             // no columns were asked, and the first row (`line`) has `detail` fields
    one_column,             // no columns were asked, no sample rate given, and the first row has one field
    decimal_commas,         // `line` separates its fields by ';', tabs or blanks and writes commas in its numbers
    line_too_long,          // table `line` is longer than the reader takes
    same_column,            // asked column `detail` (from 0) is column `extra`, asked before
    no_whole_stretch,       // gaps split the record into `detail` stretches, none holding a whole
                            // segment (the longest: `extra` samples)
    // What a front end asks done to the PSD (a gain, integrals):
    scaled_too_large,       // it makes a line of channel `detail`'s PSD, or its rms, not finite
    scaled_too_small,       // it makes `extra` lines of channel `detail`'s PSD of normal size 0 or
                            // subnormal (below the least normal double)
    // A reader's own failure, told in its own words: `text`, at byte
    // `offset` of the file (-1: no byte in particular). A front end prints
    // the text as it is, so that a new reader needs no case of its own. A
    // front end's own failure (an option it refuses, an output it will not
    // write or could not) is one too: fail_text("NAME: what"), offset -1.
    told,
    // A test profile that cannot be read or is not one: `text` says why,
    // `line` is where (0: the file as a whole).
    bad_profile,
    // Memory for the run could not be had.
    out_of_memory,

    kinds   // not a kind: the number of kinds, for the tables indexed by kind
};

struct failure {
    fault kind = fault::none;
    std::int64_t sample = 0;   // sample number (from 1) where a check failed
    std::int64_t line = 0;     // its line in the input
    std::int64_t detail = 0;   // ns, the record's samples, or the channel (from 0), as the kind says
    std::int64_t extra = 0;    // a second figure, as the kind says
    double x = 0.0;            // figures of a time step, as the kind says
    double y = 0.0;
    char quote[48] = {};       // the start of an offending line, as read (NUL-terminated)
    std::size_t quote_size = 0;   // its bytes, which may include NULs of the line
    std::int64_t offset = -1;  // with told: the byte of the file the text is about (-1: none)
    std::string text;          // with told and bad_profile: what is wrong

    explicit operator bool() const { return kind != fault::none; }
};

inline failure fail_at(fault kind, std::int64_t sample, std::int64_t line)
{
    failure f;
    f.kind = kind;
    f.sample = sample;
    f.line = line;
    return f;
}

inline failure fail_with(fault kind, std::int64_t detail = 0)
{
    failure f;
    f.kind = kind;
    f.detail = detail;
    return f;
}

// A reader's failure in its own words, at byte `offset` of the file (-1:
// none in particular); the text is formatted as by printf, its first 199
// bytes kept (a reader's words are a line, not a file's contents).
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline failure fail_told(std::int64_t offset, const char* format, ...)
{
    failure f;
    f.kind = fault::told;
    f.offset = offset;
    char b[200];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(b, sizeof b, format, args);
    va_end(args);
    f.text = b;
    return f;
}

// A failure told by its whole text, as it is (by default of kind told, at no
// byte); of a kind whose words are its text (bad_profile), at `line` (0:
// none). How a front end carries its own failures through the same value:
// an option it refuses, an output it will not write (it would replace an
// input, or another output) or could not, a channel's PSD not written, are
// each fail_text(NAME + ": what"), whose failure_text with an empty context
// is that text as given. The front end keeps such a failure where it
// belongs (the run's, an input's, a channel's) and chooses the exit status
// from where it came; the value holds no status.
failure fail_text(std::string text, fault kind = fault::told, std::int64_t line = 0);

// A failure of a kind a source or a check reports by its kind alone, at
// sample `sample` and line `line`: `known` (what the source knows of it: a
// quote, figures) when it is of that kind, else the bare kind.
failure fail_known(fault kind, const failure& known, std::int64_t sample, std::int64_t line);

// The failure of a run that found no memory for its buffers.
failure fail_no_memory();

// ---- The texts ----------------------------------------------------------

struct column_choice;

// What a front end adds to a failure's text. Everything is optional: with
// none of it the text is the engine's own words.
struct failure_context {
    // The name the text leads with: "NAME: what", or "NAME:LINE: what"
    // when the kind is found at a line (without a name, "line LINE: what").
    std::string input;
    // The run's samples per segment (0: not known, and not said).
    std::int64_t segment = 0;
    // Each channel's name in a text ("column 3"): a failure of channel k
    // names it only when there are several.
    std::vector<std::string> channels;
    // The columns as asked: a column asked by name is named so, in single
    // quotes, else by its number.
    const column_choice* asked = nullptr;
    // The columns a line must hold, in order (the time's first).
    std::vector<int> columns;
    // The table's header line, when the record has one: its names are
    // listed where no column is named as asked.
    std::optional<std::string> header;
    // What scales the PSD, as the front end asks it ("--gain 2 with
    // --integrate 1"; empty: "the gain and integrals asked").
    std::string scaling;
    // Whether to add what the front end can do about it (the options that
    // help): each kind's hint.
    bool hints = false;
};

// One kind's words. The templates take the failure's figures at {sample},
// {before} (sample - 1), {line}, {detail}, {extra}, {x} and {y} (as %.6g),
// {quote} (the line's start in double quotes: '"' and '\' escaped, every
// byte that is not printable ASCII as \xHH), {text}, {offset}, {least}
// (the least normal double, as %.6g), a figure
// with its noun at {detail:field} ("1 field", "2 fields"), and the
// context's words at {input}, {segment}, {channel}, {asked}, {columns},
// {names} and {scaling}. A part in [ ] is left out when a word in it has
// nothing to say ({offset} below 0, {input} empty, {segment} 0, {channel}
// of a single channel, {names} without a header).
struct fault_words {
    fault kind;
    const char* name;   // the kind's name, as code knows it
    bool at_line;       // the failure is found at a line, which the text leads with
    const char* text;   // the engine's words
    const char* hint;   // what a front end can do about it (led by its "; " or ": "), or ""
};

// The words of f's kind (of an uneven step of 0, a repeated time: words of
// their own).
const fault_words& words_of(const failure& f);
const fault_words& words_of(fault kind);

// A template filled from f and the context (see fault_words).
std::string fill(const char* text, const failure& f, const failure_context& c = {});

// The text of f: the context's name (and line), the kind's words, and with
// c.hints its hint. The command line prints it after "spectrel: ".
std::string failure_text(const failure& f, const failure_context& c = {});

// A line's bytes (n at q, NULs among them) in double quotes, as {quote}.
std::string quoted(const char* q, std::size_t n);

}  // namespace spectrel
