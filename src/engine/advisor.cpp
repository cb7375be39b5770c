// The segment-size advisor: the scan of the record (alone, or split in two
// halves scanned at once), and the figures and table from its count and
// times.
#include "advisor.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace spectrel {

namespace {

advise_status failure_status(source_failure f)
{
    return f == source_failure::too_long ? advise_status::too_long : advise_status::read_error;
}

// What a scan of (part of) the record found. Sample numbers and lines are
// counted from the start of the part.
struct scan {
    std::int64_t count = 0;      // samples counted
    double first = 0.0;          // time of the first sample counted
    double last = 0.0;           // time of the last sample counted
    bool any = false;            // some time was converted
    advise_status status = advise_status::ok;
    std::int64_t sample = 0;     // where a check failed
    std::int64_t line = 0;
    std::int64_t first_line = 0; // line of the first sample counted
    bool half = false;           // the last read was a half pair
};

// Scans src for at most `most` samples, checking each time against the one
// before (`before`, when has_before, for the first). With first_counts the
// first read counts as a sample whatever it converts, as the record's very
// first read does.
scan scan_times(pair_source& src, std::int64_t most, bool first_counts, bool has_before, double before)
{
    scan s;
    double t = 0.0;
    bool first = true;
    while (s.count < most) {
        const int got = src.read_time(t);
        if (got == 0) {
            if (first && first_counts && src.failure() == source_failure::none) {
                s.count = 1;
                s.first = s.last = 0.0;
            }
            break;
        }
        s.half = got == 1;
        ++s.count;
        // Times that are not numbers or that go backwards (a third column,
        // two records joined, a clock reset) would give figures that look
        // right and are not.
        if (!std::isfinite(t)) {
            s.status = advise_status::time_not_finite;
        } else if (has_before && t < before) {
            s.status = advise_status::time_backwards;
        }
        if (s.status != advise_status::ok) {
            s.sample = s.count;
            s.line = src.line();
            return s;
        }
        if (first) {
            s.first = t;
            s.first_line = src.line();
        }
        s.last = t;
        s.any = true;
        before = t;
        has_before = true;
        first = false;
    }
    if (src.failure() != source_failure::none) {
        s.status = failure_status(src.failure());
        s.sample = s.count + 1;
        s.line = src.line();
    }
    return s;
}

// The figures and the table from the count and the first and last time.
advise_result figures(const scan& s, record_figures& fig)
{
    advise_result res;
    if (s.status != advise_status::ok) {
        res.status = s.status;
        res.sample = s.sample;
        res.line = s.line;
        return res;
    }
    const auto N = static_cast<std::int32_t>(s.count);
    if (N < 2) {
        res.status = advise_status::too_few;
        return res;
    }
    if (s.last == s.first) {
        res.status = advise_status::no_advance;
        return res;
    }

    fig.t_first = s.first;
    fig.t_last = s.last;
    fig.N = N;
    fig.T = s.last - s.first;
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

}  // namespace

advise_result advise(pair_source& src, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    return figures(scan_times(src, cap, true, false, 0.0), fig);
}

advise_result advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*()>& open_half,
                           text_pairs& a, text_pairs& b, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    auto alone = [&] {
        std::rewind(f);
        a.start(f);
        return figures(scan_times(a, cap, true, false, 0.0), fig);
    };
    // The second half starts after the first line end at or after `half`;
    // the first half ends there. No line end in reach: one scan.
    std::FILE* g = open_half();
    if (!g) return alone();
    struct closer {
        std::FILE*& g;
        ~closer()
        {
            if (g) std::fclose(g);
        }
    } close_g{g};
    const std::int64_t skipped = b.start_after_line_end(g);
    if (skipped < 0) return alone();
    a.start(f, half + skipped);

    scan second;
    std::thread other([&] { second = scan_times(b, cap, false, false, 0.0); });
    const scan first = scan_times(a, cap, true, false, 0.0);
    other.join();

    // The first half decides alone when its data end before the split, it
    // fails, or the count ends inside it.
    if (a.ended_at_text() || first.status != advise_status::ok || first.count >= cap) return figures(first, fig);
    // A half pair at the split (the second half's numbers pair the other
    // way round) or no sample before it: one scan after all.
    if (first.half || !first.any) return alone();

    // Join: the second half's samples follow the first's, its lines follow
    // the first half's line ends.
    const std::int64_t line0 = a.position_line() - 1;
    if (first.count + second.count > cap ||
        (second.status != advise_status::ok && first.count + second.sample > cap)) {
        // The count stops inside the second half: read it again up to
        // there, after the first half's last time.
        std::fclose(g);
        g = open_half();
        if (!g || b.start_after_line_end(g) != skipped) return alone();
        second = scan_times(b, cap - first.count, false, true, first.last);
    } else if (second.any && !(second.status == advise_status::time_not_finite && second.sample == 1) &&
               second.first < first.last) {
        second.status = advise_status::time_backwards;
        second.sample = 1;
        second.line = second.first_line;
    }
    scan joined = first;
    if (second.status != advise_status::ok) {
        joined.status = second.status;
        joined.sample = first.count + second.sample;
        joined.line = line0 + second.line;
        return figures(joined, fig);
    }
    joined.count = first.count + second.count;
    if (second.any) joined.last = second.last;
    return figures(joined, fig);
}

}  // namespace spectrel
