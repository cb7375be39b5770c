// The one failure value of the engine: what went wrong, where in the record,
// and a figure that says more. Every stage and every source reports through
// it; each front end has one function that turns it into its own text.
#pragma once

#include <cstddef>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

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
    // the text as it is, so that a new reader needs no case of its own.
    told,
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
    char text[200] = {};       // with told: what is wrong (NUL-terminated)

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
// none in particular); the text is formatted as by printf.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline failure fail_told(std::int64_t offset, const char* format, ...)
{
    failure f;
    f.kind = fault::told;
    f.offset = offset;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(f.text, sizeof f.text, format, args);
    va_end(args);
    return f;
}

}  // namespace spectrel
