// The segment-size policy of the command line.
#include "cli/policy.h"

#include <cmath>

namespace spectrel::cli {

namespace {

plan with_options(const options& o, std::int32_t n)
{
    return make_plan(n, o.mean ? mean_removal::remove : mean_removal::keep,
                     o.hann ? window_kind::hann : window_kind::rect);
}

}  // namespace

std::int32_t default_n(const record_figures& fig)
{
    for (int q = 0; q < fig.nrows; ++q)
        if (fig.rows[q].D >= 32) return fig.rows[q].L;
    return fig.rows[fig.nrows - 1].L;
}

std::int32_t n_for_df(double dt, std::int64_t nmax, double hz)
{
    std::int32_t best = 0;
    double best_d = 0.0;
    for (std::int32_t n = 2; n <= maxseg && n <= nmax; n *= 2) {
        const double step = 1.0 / ((n - 1) * dt);
        const double d = std::fabs(std::log(step / hz));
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
    return with_options(o, o.n != 0 ? o.n : n_for_df(1.0 / o.rate, maxseg, o.df_hz));
}

plan plan_after_count(const options& o, const record_figures& fig)
{
    std::int32_t n = o.n;
    if (o.df_hz > 0.0) n = n_for_df(fig.T / (fig.N - 1), fig.N, o.df_hz);
    if (n == 0) n = default_n(fig);
    return with_options(o, n);
}

}  // namespace spectrel::cli
