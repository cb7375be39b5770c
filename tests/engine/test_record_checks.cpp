// The record's own checks, reader by reader: pairs read by lines (comments
// passed over, text inside the data a failure with its quote or the end of
// the data, lines of one number or more than two), tables read with their
// checks (the field count of the first row, columns by name or from the
// first row, quoted headers, a byte-order mark, empty fields, decimal
// commas), the time steps of checked_pairs, and one rule for a number longer
// than the look-ahead wherever it falls.
#include "engine/source/checks.h"
#include "engine/source/columns.h"
#include "engine/source/record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace spectrel;
using namespace std::string_literals;

namespace {

struct got {
    std::int64_t samples = 0;
    std::vector<double> times;
    failure why;
    bool ended_at_text = false;
    std::int64_t lines_left = 0;
};

template <class Reader, class Start>
got read_all(Reader& r, const std::string& text, Start start, bool times_only)
{
    std::FILE* f = testsupport::text_file(text);
    start(r, f);
    got g;
    double t = 0.0;
    float a = 0.0f;
    while ((times_only ? r.read_time(t) : r.read(t, a)) != 0) {
        ++g.samples;
        g.times.push_back(t);
    }
    g.why = r.why();
    g.ended_at_text = r.ended_at_text();
    g.lines_left = r.lines_left();
    std::fclose(f);
    return g;
}

}  // namespace

TEST(RecordChecks, PairsByLines)
{
    struct c {
        const char* name;
        std::string text;
        bool stop;
        std::int64_t samples;
        fault kind;
        std::int64_t line;
        std::string quote;
        std::int64_t fields;    // for field_count
        std::int64_t left;      // lines left unread, with stop
    };
    const std::vector<c> cases = {
        {"plain", "0 1\n0.1 2\n0.2 3\n", false, 3, fault::none, 0, "", 0, 0},
        {"comments, blank lines, CR LF, a trailing comment", "# head\n\n0 1\r\n# mid\n0.1\t2 # note\n \n0.2 3", false,
         3, fault::none, 0, "", 0, 0},
        {"text inside", "0 1\n0.1 2\nlogger restart\n0.2 3\n", false, 2, fault::stray_text, 3, "logger restart", 0,
         0},
        // The quote is the line from its first byte, not from where the
        // reading stopped in it.
        {"text after a number", "0 1\n0.1 2x\n", false, 1, fault::stray_text, 2, "0.1 2x", 0, 0},
        {"text in place of the amplitude", "0 1\n0.1 n/a\n", false, 1, fault::stray_text, 2, "0.1 n/a", 0, 0},
        {"a number cut after its exponent's e", "0 1\n0.1 1.0e\n", false, 1, fault::stray_text, 2, "0.1 1.0e", 0, 0},
        {"a NUL in the line, quoted with it", "0 1\n  0.1 1.0\0x\n"s, false, 1, fault::stray_text, 2, "0.1 1.0\0x"s,
         0, 0},
        // Numbers with decimal commas on a later line: the hint the first
        // line gets (read as a table); with stop_at_text, the end.
        {"decimal commas", "0 1\n0.001 1\n0,002 2,5\n", false, 2, fault::decimal_commas, 3, "0,002 2,5", 0, 0},
        {"decimal commas, stopped at", "0 1\n0.001 1\n0,002 2,5\n", true, 2, fault::none, 0, "", 0, 1},
        {"a comma that is not decimal", "0 1\n0.1, 2\n", false, 1, fault::stray_text, 2, "0.1, 2", 0, 0},
        {"a line of one number", "0 1\n0.1\n0.2 3\n", false, 1, fault::field_count, 2, "", 1, 0},
        {"a last line of one number", "0 1\n0.1 2\n0.2", false, 2, fault::field_count, 3, "", 1, 0},
        {"three numbers", "0 1\n0.1 2 7\n", false, 1, fault::field_count, 2, "", 3, 0},
        {"two pairs on a line", "0 1 0.1 2\n", false, 0, fault::field_count, 1, "", 4, 0},
        {"a footer, stopped at", "0 1\n0.1 2\nEND\n1\n\n", true, 2, fault::none, 0, "", 0, 3},
        {"a footer without a last line end", "0 1\n0.1 2\nEND\n1", true, 2, fault::none, 0, "", 0, 2},
        {"the quote stops at the line end", "0 1\n\xff\x01 " + std::string(100, 'z') + "\n", false, 1,
         fault::stray_text, 2, "\xff\x01 " + std::string(44, 'z'), 0, 0},
    };
    auto r = std::make_unique<text_pairs>();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        for (const bool times_only : {false, true}) {
            const got g = read_all(
                *r, cs.text,
                [&cs](text_pairs& x, std::FILE* f) {
                    record_checks k;
                    k.lines = true;
                    k.stop_at_text = cs.stop;
                    x.set_checks(k);
                    x.start(f);
                },
                times_only);
            EXPECT_EQ(g.samples, cs.samples);
            EXPECT_EQ(g.why.kind, cs.kind);
            if (cs.kind != fault::none) {
                EXPECT_EQ(g.why.line, cs.line);
            }
            if (cs.kind == fault::stray_text || cs.kind == fault::decimal_commas) {
                EXPECT_EQ(std::string(g.why.quote, g.why.quote_size), cs.quote);
            }
            if (cs.kind == fault::field_count) {
                EXPECT_EQ(g.why.detail, cs.fields);
            }
            EXPECT_EQ(g.ended_at_text, cs.stop);
            EXPECT_EQ(g.lines_left, cs.left);
        }
    }
    // Without the checks the same reader reads the record as pairs of
    // numbers, whatever the lines.
    const got plain = read_all(
        *r, "0 1 0.1 2\n0.2\n3\nEND\n", [](text_pairs& x, std::FILE* f) {
            x.set_checks(record_checks{});
            x.start(f);
        },
        false);
    EXPECT_EQ(plain.samples, 3);
    EXPECT_EQ(plain.why.kind, fault::none);
    EXPECT_TRUE(plain.ended_at_text);
}

TEST(RecordChecks, TablesWithTheirChecks)
{
    struct c {
        const char* name;
        std::string text;
        std::vector<int> numbers;          // asked by number (0: by the name below); empty: none asked
        std::vector<std::string> names;
        bool time;
        double rate;
        std::int64_t samples;
        int tcol;                          // the columns read, once settled
        int acol;
        fault kind;
        std::int64_t line;
        std::int64_t detail;
        std::int64_t extra;
    };
    const std::vector<c> cases = {
        {"two fields, none asked", "time,a\n0,1\n0.1,2\n", {}, {}, true, 0.0, 2, 1, 2, fault::none, 0, 0, 0},
        {"one field and a rate", "a\n1\n2\n3\n", {}, {}, true, 10.0, 3, 0, 1, fault::none, 0, 0, 0},
        {"two fields and a rate: times from the rate", "0,1\n5,2\n", {}, {}, true, 10.0, 2, 0, 2, fault::none, 0, 0,
         0},
        {"one field, no rate", "a\n1\n2\n", {}, {}, true, 0.0, 0, 0, 0, fault::one_column, 2, 1, 0},
        {"three fields, none asked", "0,1,2\n", {}, {}, true, 0.0, 0, 0, 0, fault::wide_table, 1, 3, 0},
        {"by name, quoted, any case", "\xEF\xBB\xBF\"Time, s\";\"Accel X, g\";\"Accel Y, g\"\n0;1;2\n0.1;3;4\n",
         {0, 0}, {"time, s", "Accel Y, g"}, true, 0.0, 2, 1, 3, fault::none, 0, 0, 0},
        {"a name and a number", "t a b\n0 1 2\n", {0, 3}, {"t", ""}, true, 0.0, 1, 1, 3, fault::none, 0, 0, 0},
        {"a name not there", "t,a\n0,1\n", {0, 0}, {"t", "b"}, true, 0.0, 0, 0, 0, fault::unknown_name, 2, 1, 0},
        {"a name, no header", "0,1\n", {0, 2}, {"t", ""}, true, 0.0, 0, 0, 0, fault::no_header, 1, 0, 0},
        {"a byte-order mark before the first row", "\xEF\xBB\xBF" "0,1\n0.1,2\n", {1, 2}, {}, true, 0.0, 2, 1, 2,
         fault::none, 0, 0, 0},
        {"text in another column is data", "12:00:01,1.5\n12:00:02,2.5\n", {2}, {}, false, 10.0, 2, 0, 2,
         fault::none, 0, 0, 0},
        {"a row with a field more", "0,1\n0.1,2,3\n", {1, 2}, {}, true, 0.0, 1, 1, 2, fault::field_count, 2, 3, 2},
        {"a row with a field less", "0,1,9\n0.1,2\n", {1, 2}, {}, true, 0.0, 1, 1, 2, fault::field_count, 2, 2, 3},
        {"an empty field in the first row is no header", "t,a\n0,\n0.1,2\n", {1, 2}, {}, true, 0.0, 0, 1, 2,
         fault::empty_field, 2, 2, 0},
        {"an empty field later", "0,1\n0.1,\n", {1, 2}, {}, true, 0.0, 1, 1, 2, fault::empty_field, 2, 2, 0},
        {"a column past the rows' fields", "a,b,c,d\n0,1,2,3\n", {1, 5}, {}, true, 0.0, 0, 1, 5,
         fault::no_such_column, 2, 5, 4},
        {"a header again", "t,a\n0,1\nt,a\n", {1, 2}, {}, true, 0.0, 1, 1, 2, fault::stray_text, 3, 0, 0},
        {"decimal commas", "t;a\n0,5;1,5\n", {1, 2}, {}, true, 0.0, 0, 1, 2, fault::decimal_commas, 2, 0, 0},
        {"a line too long", "0,1\n0," + std::string(70000, '1') + "\n", {1, 2}, {}, true, 0.0, 1, 1, 2,
         fault::line_too_long, 2, 0, 0},
    };
    auto r = std::make_unique<column_pairs>();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        column_choice ch;
        ch.automatic = cs.numbers.empty();
        ch.time = cs.time;
        ch.count = static_cast<int>(cs.numbers.size());
        for (std::size_t q = 0; q < cs.numbers.size(); ++q) {
            ch.number[q] = cs.numbers[q];
            if (q < cs.names.size()) ch.name[q] = cs.names[q];
        }
        record_checks k;
        k.lines = true;
        for (const bool times_only : {false, true}) {
            const got g = read_all(
                *r, cs.text, [&](column_pairs& x, std::FILE* f) { x.start(f, ch, cs.rate, k); }, times_only);
            EXPECT_EQ(g.samples, cs.samples);
            EXPECT_EQ(g.why.kind, cs.kind);
            if (cs.kind == fault::none || g.samples > 0 || cs.kind == fault::empty_field ||
                cs.kind == fault::no_such_column || cs.kind == fault::decimal_commas) {
                EXPECT_EQ(r->time_column(), cs.tcol);
                EXPECT_EQ(r->amplitude_column(0), cs.acol);
            }
            if (cs.kind != fault::none) {
                EXPECT_EQ(g.why.line, cs.line);
                EXPECT_EQ(g.why.detail, cs.detail);
                EXPECT_EQ(g.why.extra, cs.extra);
            }
            if (cs.rate > 0.0 && g.samples > 1) {
                EXPECT_EQ(g.times[1], 1.0 / cs.rate);
            }
        }
    }
    // A footer ends the data with stop_at_text, and its lines are counted.
    record_checks stop;
    stop.lines = true;
    stop.stop_at_text = true;
    const column_choice none = [] {
        column_choice x;
        x.automatic = true;
        return x;
    }();
    const got g = read_all(
        *r, "t,a\n0,1\n0.1,2\nEnd of data\n\nrows: 2\n", [&](column_pairs& x, std::FILE* f) { x.start(f, none, 0.0, stop); },
        false);
    EXPECT_EQ(g.samples, 2);
    EXPECT_EQ(g.why.kind, fault::none);
    EXPECT_TRUE(g.ended_at_text);
    EXPECT_EQ(g.lines_left, 3);
}

namespace {

// n times whose steps are 1 and 501 in turn.
std::vector<double> alternating(int n)
{
    std::vector<double> t;
    for (int k = 0; k < n; ++k) t.push_back(k == 0 ? 0.0 : t.back() + (k % 2 ? 1.0 : 501.0));
    return t;
}

}  // namespace

TEST(RecordChecks, TimeSteps)
{
    struct c {
        const char* name;
        std::vector<double> times;
        bool allow;
        fault kind;
        std::int64_t sample;
        double step;
        double interval;
        std::int64_t uneven;
    };
    const std::vector<c> cases = {
        {"even", {0, 1, 2, 3, 4}, false, fault::none, 0, 0, 0, 0},
        {"within half an interval", {0, 1, 2.49, 3, 3.51}, false, fault::none, 0, 0, 0, 0},
        {"a gap", {0, 1, 2, 3.6, 4.6}, false, fault::uneven_step, 4, 1.6, 1, 0},
        {"a repeated time", {0, 1, 1, 2}, false, fault::uneven_step, 3, 0, 1, 0},
        {"a repeated first time", {0, 0, 1, 2}, false, fault::uneven_step, 2, 0, 0, 0},
        // Within half an interval of the grid 0, 0.8, 1.6, 2.4.
        {"a short step on a grid", {0, 1, 1.4, 2.4}, false, fault::none, 0, 0, 0, 0},
        {"allowed and counted", {0, 1, 1, 2, 5, 6}, true, fault::none, 0, 0, 0, 2},
        {"a repeated first time, allowed", {0, 0, 1, 2}, true, fault::none, 0, 0, 0, 1},
        // Steps of 1 and 501 in turn: a gap at the first 501, however few
        // samples follow (23 were taken as a grid of 251).
        {"steps of 1 and 501 in turn, 23 samples", alternating(23), false, fault::uneven_step, 3, 501, 1, 0},
        {"steps of 1 and 501 in turn, 24 samples", alternating(24), false, fault::uneven_step, 3, 501, 1, 0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string text;
        for (double t : cs.times) text += std::to_string(t) + " 1\n";
        std::FILE* f = testsupport::text_file(text);
        auto src = std::make_unique<text_pairs>();
        src->start(f);
        checked_pairs chk;
        record_checks k;
        k.even = true;
        k.allow_gaps = cs.allow;
        chk.start(*src, k);
        double t = 0.0;
        float a = 0.0f;
        std::int64_t n = 0;
        while (chk.read(t, a) != 0) ++n;
        std::fclose(f);
        EXPECT_EQ(chk.status(), cs.kind);
        if (cs.kind != fault::none) {
            EXPECT_EQ(chk.sample(), cs.sample);
            EXPECT_NEAR(chk.step(), cs.step, 1e-6);
            EXPECT_NEAR(chk.interval(), cs.interval, 1e-6);
        } else {
            EXPECT_EQ(n, static_cast<std::int64_t>(cs.times.size()));
        }
        EXPECT_EQ(chk.uneven(), cs.uneven);
    }
}

namespace {

// Times k + jitter(k) for k from 0 to n - 1, a gap of one interval (a
// missing sample) before sample `gap_at` (from 1; 0: none).
std::vector<double> grid_times(int n, double jitter, int gap_at, unsigned seed)
{
    std::vector<double> t;
    unsigned x = seed;
    for (int k = 0; k < n; ++k) {
        x = x * 1664525u + 1013904223u;
        const double u = (x >> 8) / 16777216.0;   // 0 to 1
        t.push_back(k + (gap_at > 0 && k + 1 >= gap_at ? 1.0 : 0.0) + jitter * (2.0 * u - 1.0));
    }
    return t;
}

struct checked_run {
    std::int64_t samples = 0;
    fault kind = fault::none;
    std::int64_t sample = 0;
    std::int64_t line = 0;
    std::int64_t uneven = 0;
    std::vector<std::int64_t> stretch_samples;   // with split: each stretch's samples
    double rate = 0.0;
};

// With split, `segment` is the segment the stretches are read into (0: none
// known).
checked_run check_times(const std::vector<double>& times, bool allow, bool split, std::int32_t segment = 0)
{
    std::string text;
    char b[64];
    for (double t : times) {
        std::snprintf(b, sizeof b, "%.9f 1\n", t);
        text += b;
    }
    std::FILE* f = testsupport::text_file(text);
    auto src = std::make_unique<text_pairs>();
    src->start(f);
    checked_pairs chk;
    record_checks k;
    k.even = true;
    k.allow_gaps = allow;
    k.split_gaps = split;
    chk.start(*src, k, segment);
    checked_run g;
    double t = 0.0;
    float a = 0.0f;
    std::int64_t in_stretch = 0;
    for (;;) {
        if (chk.read(t, a) != 0) {
            ++g.samples;
            ++in_stretch;
            continue;
        }
        if (!chk.at_gap()) break;
        g.stretch_samples.push_back(in_stretch);
        in_stretch = 0;
        chk.next_stretch();
    }
    if (split) g.stretch_samples.push_back(in_stretch);
    std::fclose(f);
    g.kind = chk.status();
    g.sample = chk.sample();
    g.line = chk.fail_line();
    g.uneven = chk.uneven();
    g.rate = chk.even_rate();
    return g;
}

}  // namespace

// Time stamps that wander around an even grid pass, each within half an
// interval of it, though single steps then differ by more; a missing
// sample fails where it is, early in the record or late, jittered or not;
// allowed, it is counted; split, it ends a stretch.
TEST(RecordChecks, AnEvenGridWithJitterAndItsGaps)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        for (const double jitter : {0.0, 0.1, 0.3}) {
            const checked_run g = check_times(grid_times(2000, jitter, 0, seed), false, false);
            EXPECT_EQ(g.kind, fault::none) << jitter << " at sample " << g.sample;
            EXPECT_EQ(g.samples, 2000);
            EXPECT_NEAR(g.rate, 1999.0 / 1999.0, 1e-3);
        }
    }
    struct c {
        double jitter;
        int gap_at;
    };
    // Exact times: a gap anywhere. Jittered: a gap once the grid is known
    // from the samples before it.
    std::vector<c> cases;
    for (int at : {2, 3, 5, 10, 17, 31, 32, 33, 40, 100, 1999}) cases.push_back({0.0, at});
    for (int at : {40, 100, 777, 1999}) cases.push_back({0.3, at});
    for (const c& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.jitter) + " gap before " + std::to_string(cs.gap_at));
        const std::vector<double> t = grid_times(2000, cs.jitter, cs.gap_at, 7);
        const checked_run failed = check_times(t, false, false);
        EXPECT_EQ(failed.kind, fault::uneven_step);
        EXPECT_EQ(failed.sample, cs.gap_at);
        EXPECT_EQ(failed.line, cs.gap_at);
        const checked_run joined = check_times(t, true, false);
        EXPECT_EQ(joined.kind, fault::none);
        EXPECT_EQ(joined.uneven, 1);
        EXPECT_EQ(joined.samples, 2000);
        const checked_run split = check_times(t, false, true, 16);
        EXPECT_EQ(split.kind, fault::none);
        EXPECT_EQ(split.samples, 2000);
        // The stretch ends at the gap. A gap among the first few samples is
        // found a few samples after it (at the sixth): the stretch ends
        // there, too short for a segment, and the next begins at the sample
        // found.
        const std::vector<std::int64_t> want = cs.gap_at < 6
                                                   ? std::vector<std::int64_t>{5, 1995}
                                                   : std::vector<std::int64_t>{cs.gap_at - 1, 2001 - cs.gap_at};
        EXPECT_EQ(split.stretch_samples, want);
        EXPECT_NEAR(split.rate, 1.0, 1e-3);   // the stretches' own rate, the gap left out
        if (cs.gap_at < 6) {
            // Found after samples that follow it were passed on, with
            // segments no longer than those: it cannot be split there.
            const checked_run late = check_times(t, false, true, 4);
            EXPECT_EQ(late.kind, fault::uneven_step);
            EXPECT_EQ(late.sample, cs.gap_at);
        }
    }
}

// Stretches of an exact grid shorter than the first samples checked
// together, split at each gap: each stretch ends at its gap, and the rate is
// the grid's (the gaps split at the 32nd sample made the stretches hold
// their gaps: 20 kept of 23 gave a rate of 0.899).
TEST(RecordChecks, ShortStretchesOfAnExactGridSplitAtTheirGaps)
{
    struct c {
        const char* name;
        int kept;   // samples kept, then `lost` lost, over and over (once: then none lost again)
        int lost;
        bool once;
    };
    for (const c& cs : {c{"20 kept, 3 lost", 20, 3, false}, c{"30 kept, 3 lost", 30, 3, false},
                        c{"6 kept, 1 lost", 6, 1, false}, c{"one gap after sample 10", 10, 1, true},
                        c{"one gap after sample 31", 31, 2, true}}) {
        SCOPED_TRACE(cs.name);
        std::vector<double> t;
        std::vector<std::int64_t> want;
        const int n = 2300;
        for (int k = 0, in = 0; k < n; ++k) {
            const int period = cs.kept + cs.lost;
            if ((!cs.once || k < period) && k % period >= cs.kept) continue;
            t.push_back(k * 1e-3);
            ++in;
            if ((!cs.once || k < period) && k % period == cs.kept - 1) {
                want.push_back(in);
                in = 0;
            }
            if (k == n - 1 && in > 0) want.push_back(in);
        }
        const checked_run r = check_times(t, false, true, 64);
        EXPECT_EQ(r.kind, fault::none);
        EXPECT_EQ(r.samples, static_cast<std::int64_t>(t.size()));
        EXPECT_EQ(r.stretch_samples, want);
        EXPECT_NEAR(r.rate, 1000.0, 1e-9);
    }
    // The last stretch's first few samples, checked at the data's end: a
    // gap after the first of them leaves that one a stretch of its own, out
    // of the rate; in a stretch as long as a segment, it fails.
    std::vector<double> t;
    for (int k = 0; k < 1000; ++k) t.push_back(k * 1e-3);
    for (const double s : {1.010, 1.020, 1.021, 1.022}) t.push_back(s);
    const checked_run r = check_times(t, false, true, 64);
    EXPECT_EQ(r.kind, fault::none);
    EXPECT_EQ(r.stretch_samples, (std::vector<std::int64_t>{1000, 4}));
    EXPECT_NEAR(r.rate, 1000.0, 1e-9);
    const checked_run whole = check_times(t, false, true, 4);
    EXPECT_EQ(whole.kind, fault::uneven_step);
    EXPECT_EQ(whole.sample, 1002);
}

TEST(RecordChecks, ASampleBeyondHalfAnIntervalIsOnTheGridWithinTheFitsUncertainty)
{
    // Times jittered by a third of the interval, one way then the other,
    // leave the fitted line some uncertainty (about 0.1 interval at sample
    // 41): a time off the line by a little more than half an interval is
    // within it, one off by far more is a gap.
    struct c {
        double off;
        fault kind;
    };
    for (const c& cs : {c{0.0, fault::none}, c{0.49, fault::none}, c{0.6, fault::none}, c{0.65, fault::none},
                        c{1.2, fault::uneven_step}, c{-0.6, fault::none}, c{-0.9, fault::uneven_step}}) {
        SCOPED_TRACE(cs.off);
        std::vector<double> t;
        for (int k = 0; k < 41; ++k) t.push_back(k + (k % 2 ? 0.3 : -0.3) + (k == 0 ? 0.3 : 0.0));
        t.push_back(41 + cs.off);
        for (int k = 42; k < 60; ++k) t.push_back(k);
        const checked_run r = check_times(t, false, false);
        EXPECT_EQ(r.kind, cs.kind);
        if (cs.kind != fault::none) {
            EXPECT_EQ(r.sample, 42);
        }
    }
}

namespace {

// An even record of n samples at 5 kHz whose times are written to the
// microsecond ("%.6f"), as a text record's are read: k / 5000 to the
// nearest microsecond, correctly rounded to a double.
class long_even_record final : public pair_source {
public:
    explicit long_even_record(std::int64_t n) : n_(n) {}
    int read(double& t, float& a) override
    {
        if (k_ >= n_) return 0;
        t = static_cast<double>(k_ * 200) / 1e6;
        a = 0.0f;
        ++k_;
        return 2;
    }
    int read_time(double& t) override
    {
        float a = 0.0f;
        return read(t, a);
    }
    fault failure() const override { return fault::none; }
    std::int64_t line() const override { return k_; }
    std::int64_t offset() const override { return k_; }

private:
    std::int64_t n_;
    std::int64_t k_ = 0;
};

}  // namespace

// The grid's line is fitted to every sample of a stretch; on a long even
// record its sums must not drift off it (plain sums failed this record at
// sample 398,126,683, calling a step of exactly 200 us uneven).
TEST(RecordChecks, AnEvenRecordOfHalfABillionSamplesStaysOnItsGrid)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "5 x 10^8 checked samples take minutes under a sanitizer; the optimised builds run it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "5 x 10^8 checked samples take minutes under a sanitizer; the optimised builds run it";
#endif
#endif
    constexpr std::int64_t n = 500000000;
    long_even_record rec(n);
    auto c = std::make_unique<checked_pairs>();
    record_checks checks;
    checks.even = true;
    c->start(rec, checks);
    double t = 0.0;
    float a = 0.0f;
    std::int64_t got = 0;
    while (c->read(t, a) != 0) ++got;
    EXPECT_EQ(c->status(), fault::none) << "at sample " << c->sample() << ", interval " << c->interval();
    EXPECT_EQ(got, n);
    EXPECT_EQ(c->stretches(), 1);
    EXPECT_NEAR(c->interval(), 2e-4, 2e-4 * 1e-12);
}

// A number longer than the look-ahead is refused wherever it falls and
// however it is read (converted, or stepped over by the count).
TEST(RecordChecks, ANumberLongerThanTheLookAheadIsRefusedWhereverItFalls)
{
    // A plain number whose value is exact (1e1, its exponent written with
    // 65546 digits): the fast conversion takes it, so only its length can
    // refuse it.
    const std::string big = "1e" + std::string(text_pairs::lookahead + 10, '0') + "1";
    auto r = std::make_unique<text_pairs>();
    for (const std::string& text : {"0 " + big + "\n1 2\n", big + " 1\n", "0 1\n1 " + big}) {
        for (const bool times_only : {false, true}) {
            SCOPED_TRACE(text.substr(0, 8) + (times_only ? " times" : " pairs"));
            const got g = read_all(
                *r, text, [](text_pairs& x, std::FILE* f) {
                    x.set_checks(record_checks{});
                    x.start(f);
                },
                times_only);
            EXPECT_EQ(g.why.kind, fault::too_long);
        }
    }
    // The longest number taken is the look-ahead's length.
    const std::string longest = "1e" + std::string(text_pairs::lookahead - 3, '0') + "1";
    const got g = read_all(
        *r, "0 " + longest + "\n", [](text_pairs& x, std::FILE* f) { x.start(f); }, false);
    EXPECT_EQ(g.why.kind, fault::none);
    EXPECT_EQ(g.samples, 1);
}
