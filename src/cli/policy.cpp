// The segment-size policy of the command line.
#include "cli/policy.h"

#include "engine/report/confidence.h"

#include <cmath>
#include <cstdint>

namespace spectrel::cli {

namespace {

plan with_options(const options& o, std::int32_t n)
{
    plan p = make_plan(n, o.mean ? mean_removal::remove : mean_removal::keep,
                       o.hann ? window_kind::hann : window_kind::rect);
    p.conv = o.conv;
    // Only the standard convention takes the overlap asked for; with any other the plan keeps the
    // step make_plan gave it.
    if (o.conv == convention::standard) p = with_overlap(p, o.overlap);
    return p;
}

}  // namespace

std::int32_t n_for_df(double dt, std::int64_t nmax, double hz)
{
    std::int32_t best = 0;
    double best_d = 0.0;
    for (std::int32_t n = 2; n <= maxseg && n <= nmax; n *= 2) {
        const double step = 1.0 / ((n - 1) * dt);
        const double d = std::fabs(std::log(step / hz));
        // The 1e-9 margin lets a tie that rounding has split still go to the later, larger n. With
        // dt 0.001 and hz 5, n 128 gives a step of 7.87 (distance 0.45) and n 256 gives 3.92
        // (0.24), so 256 replaces 128.
        if (best == 0 || d <= best_d + 1e-9) {
            best = n;
            best_d = d;
        }
    }
    return best;
}


plan plan_before(const options& o)
{
    if (!o.one_pass) return plan{};
    // The record's length is not known yet, so maxseg alone bounds n here.
    return with_options(o, o.n != 0 ? o.n : n_for_df(1.0 / o.rate, maxseg, o.df_hz));
}

plan plan_after_count(const options& o, const record_figures& fig, bool& too_short)
{
    too_short = false;
    std::int32_t n = o.n;
    if (o.df_hz > 0.0) n = n_for_df(fig.T / (fig.N - 1), fig.N, o.df_hz);
    if (n == 0)
        n = n_for_dof(fig.N, o.hann ? window_kind::hann : window_kind::rect, o.dof, too_short,
                      o.conv == convention::standard ? o.overlap : 50.0);
    return with_options(o, n);
}

}  // namespace spectrel::cli
