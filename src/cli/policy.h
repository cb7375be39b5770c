// The segment size of a command-line run: given with -n, chosen from --df
// and the sample rate before the record is read, or chosen from the
// record's figures after the count.
#pragma once

#include "cli/options.h"
#include "engine/advisor.h"
#include "engine/plan.h"

#include <cstdint>

namespace spectrel::cli {

// The largest table row with at least 32 degrees of freedom, or the
// smallest segment of the table.
std::int32_t default_n(const record_figures& fig);

// The n up to nmax whose frequency step 1/((n-1) dt) is nearest hz on a log
// scale; ties go to the larger n.
std::int32_t n_for_df(double dt, std::int64_t nmax, double hz);

// The plan known before the record is read (o.one_pass), else an open plan
// (nsegment 0) for plan_after_count.
plan plan_before(const options& o);

// The plan from the record's figures: --df, else the default.
plan plan_after_count(const options& o, const record_figures& fig);

}  // namespace spectrel::cli
