// Peaks by their prominence.
#include "engine/report/peaks.h"

#include "engine/report/confidence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace spectrel {

namespace {

// Range minima in O(1) after an O(n log n) table: min over [a, b].
class range_min {
public:
    explicit range_min(const std::vector<double>& v)
    {
        const std::size_t n = v.size();
        table_.push_back(v);
        for (std::size_t w = 1; 2 * w <= n; w *= 2) {
            const std::vector<double>& prev = table_.back();
            std::vector<double> next(n - 2 * w + 1);
            for (std::size_t i = 0; i < next.size(); ++i) next[i] = std::min(prev[i], prev[i + w]);
            table_.push_back(std::move(next));
        }
    }
    double operator()(std::size_t a, std::size_t b) const
    {
        std::size_t level = 0;
        while ((std::size_t{2} << level) <= b - a + 1) ++level;
        const std::size_t w = std::size_t{1} << level;
        return std::min(table_[level][a], table_[level][b + 1 - w]);
    }

private:
    std::vector<std::vector<double>> table_;
};

}  // namespace

double peak_threshold_db(double nu)
{
    const confidence c = confidence_for(nu, 0.999);
    const double spread = 10.0 * std::log10(c.upper / c.lower);
    return std::isfinite(spread) && spread > 6.0 ? spread : 6.0;
}

std::vector<peak> find_peaks(const double* lines, std::int32_t first, std::int32_t last, double df,
                             double min_prominence_db, std::int32_t count)
{
    std::vector<peak> out;
    if (count <= 0 || last < first || first < 0) return out;
    const auto n = static_cast<std::size_t>(last - first + 1);
    // Levels in dB; a line of 0 or less is an infinitely deep base.
    std::vector<double> db(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = lines[static_cast<std::size_t>(first) + i];
        db[i] = x > 0.0 ? 10.0 * std::log10(x) : -std::numeric_limits<double>::infinity();
    }
    // The nearest higher line (strictly) to the left and to the right: one
    // stack each way, O(n).
    const std::size_t none = n;
    std::vector<std::size_t> left(n, none), right(n, none), stack;
    for (std::size_t i = 0; i < n; ++i) {
        while (!stack.empty() && db[stack.back()] <= db[i]) stack.pop_back();
        left[i] = stack.empty() ? none : stack.back();
        stack.push_back(i);
    }
    stack.clear();
    for (std::size_t i = n; i-- > 0;) {
        while (!stack.empty() && db[stack.back()] <= db[i]) stack.pop_back();
        right[i] = stack.empty() ? none : stack.back();
        stack.push_back(i);
    }
    const range_min low(db);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(db[i])) continue;
        const bool above_left = i > 0 && db[i] > db[i - 1];
        const bool above_right = i + 1 < n && db[i] >= db[i + 1];
        // A line at an end of the range may be the foot of a slope that
        // goes on beyond it: only lines with a neighbour on either side can
        // be told to be peaks.
        if (!above_left || !above_right) continue;
        // The lowest level on each side before a higher line, within the
        // octave around the line (f / sqrt 2 to f sqrt 2, at least the
        // neighbours) and the range.
        const double k = static_cast<double>(first) + static_cast<double>(i);
        const auto from = static_cast<double>(first);
        const double lo_f = std::ceil(k / std::sqrt(2.0)) - from;
        const double hi_f = std::floor(k * std::sqrt(2.0)) - from;
        const std::size_t lo = std::min(i - 1, lo_f > 0.0 ? static_cast<std::size_t>(lo_f) : std::size_t{0});
        const std::size_t hi = std::max(i + 1, std::min(n - 1, static_cast<std::size_t>(hi_f)));
        const std::size_t a = left[i] == none ? lo : std::max(lo, left[i] + 1);
        const std::size_t b = right[i] == none ? hi : std::min(hi, right[i] - 1);
        const double base_left = low(a, i - 1);
        const double base_right = low(i + 1, b);
        const double base = std::max(base_left, base_right);
        const double prominence = db[i] - base;
        if (!(prominence >= min_prominence_db)) continue;
        peak p;
        p.frequency = (static_cast<double>(first) + static_cast<double>(i)) * df;
        p.psd = lines[static_cast<std::size_t>(first) + i];
        p.prominence_db = prominence;
        out.push_back(p);
    }
    std::stable_sort(out.begin(), out.end(), [](const peak& a, const peak& b) {
        if (a.prominence_db != b.prominence_db) return a.prominence_db > b.prominence_db;
        return a.psd > b.psd;
    });
    if (out.size() > static_cast<std::size_t>(count)) out.resize(static_cast<std::size_t>(count));
    return out;
}

}  // namespace spectrel
