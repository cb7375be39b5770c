// The segment size of a command-line run: given with -n, chosen from --df
// and the sample rate before the record is read, or chosen from the
// record's figures after the count.
#pragma once

#include "cli/options.h"
#include "engine/advisor.h"
#include "engine/plan.h"

#include <cstdint>

namespace spectrel::cli {

// The n up to nmax whose frequency step 1/((n-1) dt) is nearest hz on a log
// scale; ties go to the larger n.
std::int32_t n_for_df(double dt, std::int64_t nmax, double hz);

// The plan known before the record is read (o.one_pass), else an open plan
// (nsegment 0) for plan_after_count.
plan plan_before(const options& o);

// The plan from the record's figures: --df, else the default (too_short
// set when the record cannot give the default's degrees of freedom).
plan plan_after_count(const options& o, const record_figures& fig, bool& too_short);

}  // namespace spectrel::cli
