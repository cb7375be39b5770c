// The segment-size advisor: the scan of the record (alone, or split in two
// halves scanned at once), and the figures and table from its count and
// times.
#include "engine/advisor.h"

#include "engine/source/columns.h"

#include "platform/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace spectrel {

namespace {

// What a scan of (part of) the record found. Sample numbers and lines are
// counted from the start of the part.
struct scan {
    std::int64_t count = 0;      // samples counted
    double first = 0.0;          // time of the first sample counted
    double last = 0.0;           // time of the last sample counted
    bool any = false;            // some time was converted
    fault status = fault::none;
    failure why;                 // the source's failure, with what it knows of it
    std::int64_t sample = 0;     // where a check failed
    std::int64_t line = 0;
    std::int64_t first_line = 0; // line of the first sample counted
    bool half = false;           // the last read was a half pair
};

// Places in a scan to start again from: after `count` samples, the byte
// offset where reading goes on, and the last time. One every
// `stride` samples, in fixed storage (the stride doubles when it is full).
struct checkpoint {
    std::int64_t count;
    std::int64_t offset;
    double last;
};
struct checkpoints {
    static constexpr int most = 256;
    checkpoint at[most];
    int n = 0;
    std::int64_t stride = 1;

    void note(std::int64_t count, const pair_source& src, double last)
    {
        if (count % stride != 0) return;
        if (n == most) {
            int kept = 0;
            for (int q = 0; q < n; ++q)
                if (at[q].count % (2 * stride) == 0) at[kept++] = at[q];
            n = kept;
            stride *= 2;
            if (count % stride != 0) return;
        }
        at[n++] = checkpoint{count, src.offset(), last};
    }
};

// Scans src for at most `most` samples, checking each time against the one
// before (`before`, when has_before, for the first). With first_counts the
// first read counts as a sample whatever it converts, as the record's very
// first read does.
scan scan_times(pair_source& src, std::int64_t most, bool first_counts, bool has_before, double before,
                checkpoints* marks = nullptr)
{
    scan s;
    double t = 0.0;
    bool first = true;
    // After the first sample, the common lines (rows) of a source that
    // reads them so are read in blocks, each ending at the next count a
    // checkpoint may take (its offset is then the reader's).
    bool blocks = true;
    constexpr std::int32_t block = 512;
    double tb[block];
    std::int32_t lb[block];
    while (s.count < most) {
        if (blocks && !first) {
            std::int64_t room = std::min<std::int64_t>(most - s.count, block);
            if (marks) room = std::min(room, marks->stride - s.count % marks->stride);
            // Lines from the last sample's, so that they fit 32 bits.
            const std::int64_t base = src.line();
            const std::int32_t k = src.read_common_times(tb, lb, base, static_cast<std::int32_t>(room));
            if (k < 0) blocks = false;
            for (std::int32_t j = 0; j < k; ++j) {
                t = tb[j];
                ++s.count;
                if (!std::isfinite(t)) {
                    s.status = fault::time_not_finite;
                } else if (t < before) {
                    s.status = fault::time_backwards;
                }
                if (s.status != fault::none) {
                    s.sample = s.count;
                    s.line = base + lb[j];
                    return s;
                }
                before = t;
            }
            if (k > 0) {
                s.half = false;
                s.last = t;
                if (marks) marks->note(s.count, src, t);
                continue;
            }
        }
        const int got = src.read_time(t);
        if (got == 0) {
            if (first && first_counts && src.failure() == fault::none) {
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
            s.status = fault::time_not_finite;
        } else if (has_before && t < before) {
            s.status = fault::time_backwards;
        }
        if (s.status != fault::none) {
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
        if (marks) marks->note(s.count, src, t);
        before = t;
        has_before = true;
        first = false;
    }
    if (src.failure() != fault::none) {
        s.status = src.failure();
        s.why = src.why();
        s.sample = s.count + 1;
        s.line = src.line();
    }
    return s;
}

// The figures and the table from the count and the first and last time.
failure figures(const scan& s, record_figures& fig)
{
    failure res;
    if (s.status != fault::none) {
        if (s.why.kind == s.status) res = s.why;
        res.kind = s.status;
        res.sample = s.sample;
        res.line = s.line;
        return res;
    }
    const auto N = static_cast<std::int32_t>(s.count);
    if (N < 2) {
        res.kind = fault::too_few;
        return res;
    }
    if (s.last == s.first) {
        res.kind = fault::no_advance;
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

failure advise(pair_source& src, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    return figures(scan_times(src, cap, true, false, 0.0), fig);
}

failure advise_known(std::int64_t N, double rate, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    scan s;
    s.count = N < cap ? N : cap;
    s.any = s.count > 0;
    s.first = 0.0;
    s.last = s.count > 0 ? static_cast<double>(s.count - 1) / rate : 0.0;
    return figures(s, fig);
}

namespace {

// How each reader starts a part of the record: from the start (with a byte
// limit for the first half), and in the middle of the data (a place to read
// again from).
void begin(text_pairs& r, std::FILE* f, std::int64_t limit)
{
    r.start(f, limit);
}
void begin(column_pairs& r, std::FILE* f, std::int64_t limit)
{
    r.restart(f, limit);
}
void begin_within(text_pairs& r, std::FILE* f)
{
    r.start(f);
}
void begin_within(column_pairs& r, std::FILE* f)
{
    r.start_within(f);
}

template <class Reader>
failure split_scan(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                   Reader& a, Reader& b, record_figures& fig, std::int32_t cap)
{
    fig = record_figures{};
    auto alone = [&] {
        std::rewind(f);
        begin(a, f, -1);
        return figures(scan_times(a, cap, true, false, 0.0), fig);
    };
    // The second half starts after the first line end at or after `half`;
    // the first half ends there. No line end in reach: one scan.
    std::FILE* g = open_at(half);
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
    begin(a, f, half + skipped);

    scan second;
    static checkpoints marks;
    marks.n = 0;
    // About a thousandth of the count at most between two places (and the
    // first doubling halves their number): the read again stays short.
    marks.stride = cap / 1024 > 0 ? cap / 1024 : 1;
    std::thread other = platform::quiet_thread([&] { second = scan_times(b, cap, false, false, 0.0, &marks); });
    const scan first = scan_times(a, cap, true, false, 0.0);
    other.join();

    // The first half decides alone when its data end before the split, it
    // fails, or the count ends inside it.
    if (a.ended_at_text() || first.status != fault::none || first.count >= cap) return figures(first, fig);
    // A half pair at the split (the second half's numbers pair the other
    // way round) or no sample before it (a table's header may then reach
    // past the split): one scan after all.
    if (first.half || !first.any) return alone();

    // Join: the second half's samples follow the first's, its lines follow
    // the first half's line ends, and its first time must not be earlier
    // than the first half's last.
    const std::int64_t line0 = a.position_line() - 1;
    scan joined = first;
    if (second.any && !(second.status == fault::time_not_finite && second.sample == 1) &&
        second.first < first.last) {
        joined.status = fault::time_backwards;
        joined.sample = first.count + 1;
        joined.line = line0 + second.first_line;
        return figures(joined, fig);
    }
    const std::int64_t want = cap - first.count;   // samples the count takes from the second half
    if (second.count > want || (second.status != fault::none && second.sample > want)) {
        // The count stops inside the second half, where it found nothing
        // wrong: its last time is that of sample `want`, read again from
        // the nearest place before it.
        checkpoint from{0, skipped, first.last};
        for (int q = 0; q < marks.n && marks.at[q].count <= want; ++q) from = marks.at[q];
        std::fclose(g);
        g = open_at(half + from.offset);
        if (!g) return alone();
        begin_within(b, g);
        const scan rest = scan_times(b, want - from.count, false, true, from.last);
        if (rest.status != fault::none || rest.count != want - from.count) return alone();
        joined.count = cap;
        joined.last = rest.any ? rest.last : from.last;
        return figures(joined, fig);
    }
    if (second.status != fault::none) {
        joined.status = second.status;
        joined.why = second.why;
        joined.sample = first.count + second.sample;
        joined.line = line0 + second.line;
        return figures(joined, fig);
    }
    joined.count = first.count + second.count;
    if (second.any) joined.last = second.last;
    return figures(joined, fig);
}

}  // namespace

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     text_pairs& a, text_pairs& b, record_figures& fig, std::int32_t cap)
{
    return split_scan(f, half, open_at, a, b, fig, cap);
}

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     column_pairs& a, column_pairs& b, record_figures& fig, std::int32_t cap)
{
    return split_scan(f, half, open_at, a, b, fig, cap);
}

}  // namespace spectrel
