// Degrees of freedom of Welch's average and the chi-square factors of its
// confidence bounds, the quantiles from Boost.Math; the segment that reaches
// a number of degrees of freedom.
#include "engine/report/confidence.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

// Boost.Math's root finder includes <iostream> for its optional tracing
// alone (BOOST_MATH_INSTRUMENT, never defined here). Included, it would
// have every process of the program build the standard streams and their
// locales at start-up: 1.3 MB more program, 0.8 MiB more resident memory in
// every run. With the GNU C++ library its include guard keeps it out; with
// another library it is included as before.
#if defined(__GLIBCXX__) && !defined(BOOST_MATH_INSTRUMENT)
#define _GLIBCXX_IOSTREAM 1
#endif
#include <boost/math/distributions/chi_squared.hpp>

namespace spectrel {

namespace {

// Every error Boost.Math could raise gives a value (NaN, infinity, zero or
// the best estimate) instead of an exception. A few of its inner helpers
// (the root finder, float_distance, powm1) raise with the default policy
// whatever the caller's, so the quantiles are also taken inside a catch of
// its errors (std::domain_error, std::overflow_error, evaluation_error and
// the others, all logic or runtime errors); memory it cannot have is not
// one of them, and goes on to the run.
namespace bmp = boost::math::policies;
using quiet = bmp::policy<bmp::domain_error<bmp::ignore_error>, bmp::pole_error<bmp::ignore_error>,
                          bmp::overflow_error<bmp::ignore_error>, bmp::underflow_error<bmp::ignore_error>,
                          bmp::denorm_error<bmp::ignore_error>, bmp::evaluation_error<bmp::ignore_error>,
                          bmp::rounding_error<bmp::ignore_error>,
                          bmp::indeterminate_result_error<bmp::ignore_error>>;
using chi_squared = boost::math::chi_squared_distribution<double, quiet>;

// The correlation of the window with itself shifted by half a segment,
// over the half both cover (see welch_dof).
double half_overlap_rho(window_kind w)
{
    return w == window_kind::hann ? 1.0 / 6.0 : 0.5;
}

}  // namespace

double welch_dof(std::int32_t K, window_kind w) noexcept
{
    if (K < 1) return 0.0;
    const double k = K;
    const double rho = half_overlap_rho(w);
    return 2.0 * k / (1.0 + 2.0 * rho * rho * (1.0 - 1.0 / k));
}

double welch_dof_dc(std::int32_t K, window_kind w) noexcept
{
    return 0.5 * welch_dof(K, w);
}

double welch_dof(std::int32_t K, window_kind w, double overlap) noexcept
{
    if (overlap == 0.5) return welch_dof(K, w);
    if (K < 1) return 0.0;
    const double k = K;
    const double step = 1.0 - overlap;
    double sum = 0.0;
    for (std::int32_t j = 1; j < K; ++j) {
        const double x = j * step;
        if (x >= 1.0) break;
        const double rho = w == window_kind::hann
                               ? ((1.0 - x) * (2.0 + std::cos(tp * x)) + 3.0 * std::sin(tp * x) / tp) / 3.0
                               : 1.0 - x;
        sum += (1.0 - j / k) * rho * rho;
    }
    return 2.0 * k / (1.0 + 2.0 * sum);
}

double welch_dof_dc(std::int32_t K, window_kind w, double overlap) noexcept
{
    return 0.5 * welch_dof(K, w, overlap);
}

double chi2_quantile(double nu, double p)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!(nu > 0.0) || !std::isfinite(nu) || !(p > 0.0 && p < 1.0)) return nan;
    try {
        return boost::math::quantile(chi_squared(nu), p);
    } catch (const std::logic_error&) {
        return nan;
    } catch (const std::runtime_error&) {
        return nan;
    }
}

confidence confidence_for(double nu, double P)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    confidence c{nu, P, nan, nan};
    if (!(nu > 0.0) || !std::isfinite(nu) || !(P > 0.0 && P < 1.0)) return c;
    try {
        const chi_squared chi2(nu);
        c.lower = nu / boost::math::quantile(chi2, (1.0 + P) / 2.0);
        c.upper = nu / boost::math::quantile(chi2, (1.0 - P) / 2.0);
    } catch (const std::logic_error&) {
        c.lower = nan;
        c.upper = nan;
    } catch (const std::runtime_error&) {
        c.lower = nan;
        c.upper = nan;
    }
    return c;
}

std::int64_t segments_in(const plan& p, std::int64_t N)
{
    return N < p.nsegment ? 0 : 1 + (N - p.nsegment) / p.nstep;
}

std::int32_t n_for_dof(std::int64_t N, window_kind w, double dof, bool& too_short, double overlap)
{
    too_short = false;
    for (std::int32_t n = maxseg; n >= 8; n /= 2) {
        const plan p = with_overlap(make_plan(n, mean_removal::keep, w), overlap);
        const std::int64_t K = segments_in(p, N);
        if (K > 0 && welch_dof(static_cast<std::int32_t>(K < INT32_MAX ? K : INT32_MAX), w, overlap_of(p)) >= dof)
            return n;
    }
    too_short = true;
    std::int32_t n = 2;
    while (n < 8 && 2 * n <= N) n *= 2;
    return n;
}

}  // namespace spectrel
