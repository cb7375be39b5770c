// The segment-size advisor: the scan of the record (alone, or split in two
// halves scanned at once), and the figures and table from its count and
// times.
#include "engine/advisor.h"

#include "engine/source/columns.h"

#include "platform/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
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
    if (s.status != fault::none) return fail_known(s.status, s.why, s.sample, s.line);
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
failure split_scan(std::FILE* f, const std::int64_t* at, int cuts,
                   const std::function<std::FILE*(std::int64_t)>& open_at, Reader* const* r, record_figures& fig,
                   std::int32_t cap)
{
    fig = record_figures{};
    Reader& a = *r[0];
    auto alone = [&] {
        std::rewind(f);
        begin(a, f, -1);
        return figures(scan_times(a, cap, true, false, 0.0), fig);
    };
    const int parts = std::min(std::max(cuts, 0), max_split_parts - 1) + 1;
    if (parts < 2) return alone();

    // Part q (from 1) starts after the first line end at or after at[q - 1]
    // (its start, from[q]) and ends where part q + 1 starts; part 0 is the
    // record's start. No line end in reach, or parts that would overlap (a
    // line longer than a part): one scan.
    std::FILE* g[max_split_parts] = {};
    struct closer {
        std::FILE** g;
        int n;
        ~closer()
        {
            for (int q = 0; q < n; ++q)
                if (g[q]) std::fclose(g[q]);
        }
    } close_g{g, parts};
    std::int64_t from[max_split_parts] = {};
    for (int q = 1; q < parts; ++q) {
        if (at[q - 1] <= (q > 1 ? at[q - 2] : 0)) return alone();
        g[q] = open_at(at[q - 1]);
        if (!g[q]) return alone();
        const std::int64_t skipped = r[q]->start_after_line_end(g[q]);
        if (skipped < 0) return alone();
        from[q] = at[q - 1] + skipped;
        if (from[q] <= from[q - 1]) return alone();
    }
    begin(a, f, from[1]);
    for (int q = 1; q + 1 < parts; ++q)
        if (!r[q]->end_at(from[q + 1] - at[q - 1])) return alone();

    // About a thousandth of the count at most between two places (and the
    // first doubling halves their number): the read again stays short.
    static checkpoints marks[max_split_parts];
    scan part[max_split_parts];
    std::thread others[max_split_parts];
    for (int q = 1; q < parts; ++q) {
        marks[q].n = 0;
        marks[q].stride = cap / 1024 > 0 ? cap / 1024 : 1;
        try {
            others[q] = platform::quiet_thread(
                [&, q] { part[q] = scan_times(*r[q], cap, false, false, 0.0, &marks[q]); });
        } catch (const std::system_error&) {
            // A thread the system will not start: the parts begun are let
            // finish, and the record is counted in one scan.
            for (int b = 1; b < q; ++b) others[b].join();
            return alone();
        }
    }
    part[0] = scan_times(a, cap, true, false, 0.0);
    for (int q = 1; q < parts; ++q) others[q].join();

    // Join the parts in order: each one's samples follow those before it,
    // its lines follow their line ends, and its first time must not be
    // earlier than the last time before it.
    scan joined = part[0];
    std::int64_t line0 = 0;   // line ends before part q
    for (int q = 1; q < parts; ++q) {
        const scan& before = part[q - 1];
        // The parts so far decide alone when the data end before the split,
        // a part fails, or the count ends inside them.
        if (r[q - 1]->ended_at_text() || before.status != fault::none || joined.count >= cap)
            return figures(joined, fig);
        // A half pair at the split (the next part's numbers pair the other
        // way round) or no sample in the part before (a table's header may
        // then reach past the split): one scan after all.
        if (before.half || !before.any) return alone();

        line0 += r[q - 1]->position_line() - 1;
        const scan& next = part[q];
        if (next.any && !(next.status == fault::time_not_finite && next.sample == 1) && next.first < joined.last) {
            joined.status = fault::time_backwards;
            joined.sample = joined.count + 1;
            joined.line = line0 + next.first_line;
            return figures(joined, fig);
        }
        const std::int64_t want = cap - joined.count;   // samples the count takes from this part
        if (next.count > want || (next.status != fault::none && next.sample > want)) {
            // The count stops inside this part, where it found nothing
            // wrong: its last time is that of sample `want`, read again from
            // the nearest place before it.
            checkpoint again{0, from[q] - at[q - 1], joined.last};
            for (int m = 0; m < marks[q].n && marks[q].at[m].count <= want; ++m) again = marks[q].at[m];
            std::fclose(g[q]);
            g[q] = open_at(at[q - 1] + again.offset);
            if (!g[q]) return alone();
            begin_within(*r[q], g[q]);
            const scan rest = scan_times(*r[q], want - again.count, false, true, again.last);
            if (rest.status != fault::none || rest.count != want - again.count) return alone();
            joined.count = cap;
            joined.last = rest.any ? rest.last : again.last;
            return figures(joined, fig);
        }
        if (next.status != fault::none) {
            joined.status = next.status;
            joined.why = next.why;
            joined.sample = joined.count + next.sample;
            joined.line = line0 + next.line;
            return figures(joined, fig);
        }
        joined.count += next.count;
        if (next.any) joined.last = next.last;
    }
    return figures(joined, fig);
}

}  // namespace

failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, text_pairs* const* r,
                     record_figures& fig, std::int32_t cap)
{
    return split_scan(f, at, cuts, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, const std::int64_t* at, int cuts,
                     const std::function<std::FILE*(std::int64_t)>& open_at, column_pairs* const* r,
                     record_figures& fig, std::int32_t cap)
{
    return split_scan(f, at, cuts, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     text_pairs& a, text_pairs& b, record_figures& fig, std::int32_t cap)
{
    text_pairs* const r[] = {&a, &b};
    return split_scan(f, &half, 1, open_at, r, fig, cap);
}

failure advise_split(std::FILE* f, std::int64_t half, const std::function<std::FILE*(std::int64_t)>& open_at,
                     column_pairs& a, column_pairs& b, record_figures& fig, std::int32_t cap)
{
    column_pairs* const r[] = {&a, &b};
    return split_scan(f, &half, 1, open_at, r, fig, cap);
}

}  // namespace spectrel
