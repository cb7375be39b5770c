// The segment-size advisor.
#include "advisor.h"

#include <cmath>

namespace spectrel {

namespace {

advise_status failure_status(source_failure f)
{
    return f == source_failure::too_long ? advise_status::too_long : advise_status::read_error;
}

}  // namespace

advise_result advise(pair_source& src, record_figures& fig)
{
    fig = record_figures{};
    advise_result res;

    // The first read counts as a sample whatever it converts; the count
    // below then says whether there is a record at all.
    double t_first = 0.0;
    double t_last = 0.0;
    double t = 0.0;
    if (src.read_time(t_first) > 0 && !std::isfinite(t_first)) {
        res.status = advise_status::time_not_finite;
        res.sample = 1;
        res.line = src.line();
        return res;
    }
    if (src.failure() != source_failure::none) {
        res.status = failure_status(src.failure());
        res.sample = 1;
        res.line = src.line();
        return res;
    }
    double before = t_first;
    std::int32_t i = 2;
    while (i <= advisor_cap) {
        if (src.read_time(t) == 0) break;
        // Times that are not numbers or that go backwards (a third column,
        // two records joined, a clock reset) would give figures that look
        // right and are not.
        if (!std::isfinite(t)) {
            res.status = advise_status::time_not_finite;
        } else if (t < before) {
            res.status = advise_status::time_backwards;
        }
        if (res.status != advise_status::ok) {
            res.sample = i;
            res.line = src.line();
            return res;
        }
        before = t;
        t_last = t;
        ++i;
    }
    if (src.failure() != source_failure::none) {
        res.status = failure_status(src.failure());
        res.sample = i;
        res.line = src.line();
        return res;
    }
    const std::int32_t N = i - 1;
    if (N < 2) {
        res.status = advise_status::too_few;
        return res;
    }
    if (t_last == t_first) {
        res.status = advise_status::no_advance;
        return res;
    }

    fig.t_first = t_first;
    fig.t_last = t_last;
    fig.N = N;
    fig.T = t_last - t_first;
    fig.h = fig.T / N;
    fig.r = 1.0 / fig.h;
    const double T = fig.T;
    const double h = fig.h;

    // The largest power of two not above N, at most 65536.
    const auto p = static_cast<std::int32_t>(std::log(static_cast<double>(N)) / 0.6931471805599453);
    std::int32_t L = std::int32_t{1} << p;
    std::int32_t S = 1;
    while (L > 65536) {
        L = L / 2;
        S = S * 2;
    }
    const double U = L * h;

    double df = 1.0 / U;
    std::int32_t D = 2;
    double E = 1.0 / std::sqrt(df * T);
    std::int32_t choice = 1;
    // The first row's Dof and duration describe one segment.
    fig.rows[fig.nrows++] = advice_row{choice, df, L, S, D, U, E};
    for (;;) {
        df = df + df;
        E = 1.0 / std::sqrt(df * T);
        L = L / 2;
        S = N / L;
        const double R = static_cast<double>(S * L) * h;
        D = 2 * S;
        if (L <= 4) break;
        choice = choice + 1;
        fig.rows[fig.nrows++] = advice_row{choice, df, L, S, D, R, E};
    }
    return res;
}

}  // namespace spectrel
