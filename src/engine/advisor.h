// advise: one pass over the whole record for its figures (time span, sample
// count, time step, sample rate) and the table of segment sizes from which
// the user picks one. It stores no samples, only the first time and the
// latest one, and checks every time stamp it converts.
#pragma once

#include "engine/failure.h"
#include "engine/source/columns.h"
#include "engine/source/record.h"

#include <cstdint>
#include <cstdio>
#include <functional>

namespace spectrel {

// One row of the table of segment sizes.
struct advice_row {
    std::int32_t choice;
    double df;          // frequency step, Hz
    std::int32_t L;     // samples per segment
    std::int32_t S;     // segments
    std::int32_t D;     // degrees of freedom
    double duration;    // s
    double E;           // standard error
};

// The counting stops at this many samples; the rest of a longer record is
// not scanned (the analysis still reads it).
constexpr std::int32_t advisor_cap = 99999998;

// The record's figures and the table.
struct record_figures {
    double t_first = 0.0;
    double t_last = 0.0;
    std::int32_t N = 0;   // samples counted
    double T = 0.0;       // t_last - t_first
    double h = 0.0;       // T / N: by N, not N - 1, the table's own convention
    double r = 0.0;       // 1 / h
    advice_row rows[16] = {};
    int nrows = 0;
};

// Reads src from its current position to the end of the data (at most cap
// samples) and fills fig. fig holds the table only when nothing failed:
// the failures are too_few, time_not_finite, time_backwards, no_advance and
// those of the source, each at its sample and line.
failure advise(pair_source& src, record_figures& fig, std::int32_t cap = advisor_cap);

// The same for a record whose header gives its length: N samples, sample k
// (from 0) at time k / rate, as a record of frames times them; no scan.
failure advise_known(std::int64_t N, double rate, record_figures& fig, std::int32_t cap = advisor_cap);

// The same for the record in the file f (at its start), read as two halves
// at once on two cores: a from the start, b from the first line end at or
// after byte `half`, through a second stream of the file that open_at opens
// at a byte offset (null when it cannot). The result is advise()'s on the
// whole record, bit for bit: same count, times, checks, sample numbers and
// lines. Where the halves cannot be joined (a pair split across them, no
// line end in reach), the record is read as one.
failure advise_split(std::FILE* f, std::int64_t half,
                           const std::function<std::FILE*(std::int64_t)>& open_at, text_pairs& a, text_pairs& b,
                           record_figures& fig, std::int32_t cap = advisor_cap);

// The same for a table (a and b reading the same columns; a started with
// them). A table whose times come from a rate is not split: its times count
// from the first sample.
failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     column_pairs& a, column_pairs& b, record_figures& fig, std::int32_t cap = advisor_cap);

// The most parts a record's count is split into.
constexpr int max_split_parts = 8;

// The same in cuts + 1 parts at once (at most max_split_parts), part q
// starting after the first line end at or after at[q - 1] (at rising),
// each read by r[q] (a table's readers all adopting r[0]'s columns, r[0]
// started with them).
failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, text_pairs* const* r,
                     record_figures& fig, std::int32_t cap = advisor_cap);
failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, column_pairs* const* r,
                     record_figures& fig, std::int32_t cap = advisor_cap);

}  // namespace spectrel
