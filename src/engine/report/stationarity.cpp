// The reverse arrangements test.
#include "engine/report/stationarity.h"

#include "engine/report/confidence.h"

#include <cmath>

namespace spectrel {

stationarity reverse_arrangements(const trend_test& t, double alpha)
{
    stationarity s;
    s.alpha = alpha;
    s.intervals = t.size();
    s.group = t.group();
    if (t.size() < min_intervals) return s;
    s.tested = true;
    long long a = 0;
    for (int i = 0; i < t.size(); ++i)
        for (int j = i + 1; j < t.size(); ++j)
            if (t.value(i) > t.value(j)) ++a;
    const double n = t.size();
    s.statistic = static_cast<double>(a);
    s.mean = n * (n - 1.0) / 4.0;
    const double sd = std::sqrt(n * (2.0 * n + 5.0) * (n - 1.0) / 72.0);
    // The normal distribution's 1 - alpha/2 quantile: the square of a
    // standard normal variable is chi-square with one degree of freedom.
    const double z = std::sqrt(chi2_quantile(1.0, 1.0 - alpha));
    s.low = s.mean - z * sd;
    s.high = s.mean + z * sd;
    s.pass = s.statistic >= s.low && s.statistic <= s.high;
    return s;
}

}  // namespace spectrel
