// The run of one analysis (analyse) through an observer that records every
// event: the order of the events, PSD lines and figures bit for bit those of
// the stages run by hand, one pass against two, each failure with its kind,
// sample and line in both, several channels against each column alone, and
// an observer that ends the run.
#include "engine/analysis.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace spectrel;

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

std::string ev(const char* name, int ch)
{
    return std::string(name) + " " + std::to_string(ch);
}

// What the observer was told of one segment.
struct seen_segment {
    int ch;
    std::int32_t k;
    std::uint64_t ave, grms, std_dev, kurt, df;   // their bits
    bool operator==(const seen_segment& o) const
    {
        return ch == o.ch && k == o.k && ave == o.ave && grms == o.grms && std_dev == o.std_dev && kurt == o.kurt &&
               df == o.df;
    }
};

seen_segment seen(int ch, std::int32_t k, const segment& seg, const timing& tm)
{
    return seen_segment{ch, k, bits(seg.ave), bits(seg.grms), bits(seg.std_dev), bits(seg.kurt), bits(tm.df)};
}

void expect_same_summary(const psd_summary& a, const psd_summary& b)
{
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.nave, b.nave);
    EXPECT_EQ(bits(a.df), bits(b.df));
    EXPECT_EQ(bits(a.peak), bits(b.peak));
    EXPECT_EQ(bits(a.peak_freq), bits(b.peak_freq));
    EXPECT_EQ(bits(a.rms), bits(b.rms));
}

// Records every event in order (a PSD line as "psd_line ch"), the segments'
// figures, each channel's PSD text and summary.
class recorder final : public observer {
public:
    plan choice;                       // the plan counted() sets
    bool go_on_counted = true;
    bool go_on_ready = true;
    std::function<void()> on_counted;  // something to do when counted

    std::vector<std::string> events;
    std::vector<seen_segment> segments;
    record_figures fig;
    std::int32_t end_ns[max_channels] = {};
    std::string psd[max_channels];
    psd_summary sum[max_channels];

    void table_header(const std::string& line) override { events.push_back("table_header " + line); }
    bool counted(const record_figures& f, plan& p) override
    {
        events.push_back("counted");
        fig = f;
        p = choice;
        if (on_counted) on_counted();
        return go_on_counted;
    }
    bool ready(const plan& /*p*/) override
    {
        events.push_back("ready");
        return go_on_ready;
    }
    void no_first_value() override { events.push_back("no_first_value"); }
    void segment_read(int ch, std::int32_t k, const segment& seg, const timing& tm) override
    {
        events.push_back(ev("segment_read", ch) + " " + std::to_string(k));
        segments.push_back(seen(ch, k, seg, tm));
    }
    void end_of_data(int ch, const segment& seg, const plan& /*p*/) override
    {
        events.push_back(ev("end_of_data", ch));
        end_ns[ch] = seg.ns;
    }
    bool psd_open(int ch, const outcome&) override
    {
        events.push_back(ev("psd_open", ch));
        open_ = ch;
        return true;
    }
    void psd_line(const char* text, std::size_t len) override
    {
        events.push_back(ev("psd_line", open_));
        psd[open_].append(text, len);
    }
    void psd_done(int ch, const psd_summary& s) override
    {
        events.push_back(ev("psd_done", ch));
        sum[ch] = s;
        lines[ch].clear();
        for (std::int32_t j = 0; j < s.nlines; ++j) lines[ch].push_back(bits(s.lines[j]));
    }
    bool wants_statistics() const override { return statistics; }
    bool statistics = true;                       // what wants_statistics() answers
    std::vector<std::uint64_t> lines[max_channels];   // each PSD's lines, their bits

    // Only the events of channel ch, renamed to channel 0; the events of no
    // channel are kept.
    std::vector<std::string> events_of(int ch) const
    {
        std::vector<std::string> out;
        const std::string mine = " " + std::to_string(ch);
        for (const std::string& e : events) {
            const std::size_t sp = e.find(' ');
            if (e.rfind("table_header", 0) == 0 || sp == std::string::npos) {
                out.push_back(e);
                continue;
            }
            const std::size_t end = e.find(' ', sp + 1);
            if (e.substr(sp, end - sp) != mine) continue;
            out.push_back(e.substr(0, sp) + " 0" + (end == std::string::npos ? "" : e.substr(end)));
        }
        return out;
    }

private:
    int open_ = 0;
};

workspace& shared_workspace()
{
    static auto ws = std::make_unique<workspace>();
    return *ws;
}

// The shape of the record: pairs, or a table with a time column 1 and the
// given amplitude columns.
record_input pairs_input()
{
    return record_input{};
}

record_input table_input(const std::vector<int>& cols)
{
    record_input in;
    in.table = true;
    in.tcol = 1;
    in.nacols = static_cast<int>(cols.size());
    for (std::size_t q = 0; q < cols.size(); ++q) in.acols[q] = cols[q];
    return in;
}

// Runs analyse on the record in the file named `file` (as the front ends
// open it: by name, so that a long one is counted in parts) in ws.
outcome run_file(const std::string& file, record_input in, const request& rq, workspace& ws, recorder& obs)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return outcome{};
    in.f = f;
    in.name = file.c_str();
    const outcome r = analyse(in, rq, ws, obs);
    std::fclose(f);
    return r;
}

// Runs analyse on text: in one pass with plan p, or counted first (the
// observer then chooses p); each PSD weighted by w.
outcome run(const std::string& text, record_input in, const plan& p, bool one_pass, recorder& obs,
            const weighting& w = {})
{
    std::FILE* f = testsupport::text_file(text);
    in.f = f;
    request rq;
    rq.w = w;
    if (one_pass) rq.p = p;
    obs.choice = p;
    const outcome r = analyse(in, rq, shared_workspace(), obs);
    std::fclose(f);
    return r;
}

// The analysis of a record of pairs by its stages, as a front end's loop
// runs them: the count, then read2, and holddat, transform and read3 while
// the segments come full, then the PSD.
struct by_hand {
    failure counted;
    record_figures fig;
    std::vector<seen_segment> segments;
    timing tm;
    std::int32_t end_ns = 0;
    std::string psd;
    psd_summary sum;
};

by_hand stages(const std::string& text, const plan& p)
{
    by_hand h;
    auto readers = std::make_unique<record_readers>();
    auto seg = std::make_unique<segment>();
    auto sp = std::make_unique<spectrum>();
    auto tb = std::make_unique<tables>();
    std::FILE* f = testsupport::text_file(text);
    record_input in = pairs_input();
    in.f = f;
    record rec = open_record(in, *readers);
    EXPECT_FALSE(rec.fail());
    h.counted = advise(rec.start(false), h.fig);
    pair_source& src = rec.start(false);
    clear(*sp);
    make_tables(p.nsegment, *tb);
    read_result x = read2(src, p, *seg, h.tm);
    for (std::int32_t k = 1; !x.end && !x.fail; ++k) {
        h.segments.push_back(seen(0, k, *seg, h.tm));
        holddat(p, *seg);
        transform(p, *tb, seg->ave, seg->y, *sp);
        x = read3(src, p, *seg);
    }
    std::fclose(f);
    EXPECT_TRUE(x.end);
    EXPECT_EQ(x.fail.kind, fault::none);
    h.end_ns = seg->ns;
    h.sum = psd(*sp, p.nsegment, h.tm.df, [&h](const char* t, std::size_t len) { h.psd.append(t, len); });
    return h;
}

// 100 samples 1 ms apart: two tones and an offset.
std::string hundred()
{
    return testsupport::record(100, 0.001, [](int i) { return 0.5 + std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i); });
}

const plan plans[] = {
    make_plan(16, mean_removal::keep, window_kind::rect),
    make_plan(32, mean_removal::remove, window_kind::hann),
    make_plan(8, mean_removal::remove, window_kind::rect),
    make_plan(64, mean_removal::keep, window_kind::hann),
};

std::string name_of(const plan& p)
{
    return std::to_string(p.nsegment) + (p.mean == mean_removal::remove ? " remove" : " keep") +
           (p.window == window_kind::hann ? " hann" : " rect");
}

}  // namespace

TEST(Analysis, TwoPassesTellEveryEventInOrderAndMatchTheStagesByHand)
{
    const std::string text = hundred();
    for (const plan& p : plans) {
        SCOPED_TRACE(name_of(p));
        const by_hand want = stages(text, p);
        ASSERT_EQ(want.counted.kind, fault::none);
        recorder obs;
        const outcome r = run(text, pairs_input(), p, false, obs);
        ASSERT_EQ(r.fail.kind, fault::none);
        EXPECT_FALSE(r.stopped);

        // counted, ready, segments 1 .. K, the end of the data, the PSD.
        std::vector<std::string> order = {"counted", "ready"};
        for (std::size_t k = 1; k <= want.segments.size(); ++k) order.push_back("segment_read 0 " + std::to_string(k));
        order.push_back("end_of_data 0");
        order.push_back("psd_open 0");
        for (std::int32_t q = 0; q < p.nsegment / 2; ++q) order.push_back("psd_line 0");
        order.push_back("psd_done 0");
        EXPECT_EQ(obs.events, order);
        // Overlapping by half: 1 + (100 - n) / (n / 2) segments.
        EXPECT_EQ(want.segments.size(), static_cast<std::size_t>(1 + (100 - p.nsegment) / p.nhs));

        // The count's figures and table.
        EXPECT_TRUE(r.rec.counted);
        EXPECT_EQ(obs.fig.N, 100);
        EXPECT_EQ(obs.fig.N, want.fig.N);
        EXPECT_EQ(bits(obs.fig.t_first), bits(want.fig.t_first));
        EXPECT_EQ(bits(obs.fig.t_last), bits(want.fig.t_last));
        EXPECT_EQ(obs.fig.nrows, want.fig.nrows);
        EXPECT_EQ(bits(obs.fig.rows[0].E), bits(want.fig.rows[0].E));
        EXPECT_EQ(r.rec.samples, 100);
        EXPECT_EQ(bits(r.rec.t_last), bits(want.fig.t_last));

        // The plan the observer chose, the time base, every segment's
        // figures, the rest at the end, the PSD: the bits of the stages.
        EXPECT_EQ(r.p.nsegment, p.nsegment);
        EXPECT_EQ(r.p.mean, p.mean);
        EXPECT_EQ(r.p.window, p.window);
        EXPECT_EQ(bits(r.tm.df), bits(want.tm.df));
        EXPECT_EQ(bits(r.tm.dt), bits(want.tm.dt));
        EXPECT_EQ(bits(r.tm.time1), bits(want.tm.time1));
        EXPECT_EQ(obs.segments, want.segments);
        EXPECT_EQ(obs.end_ns[0], want.end_ns);
        EXPECT_EQ(obs.psd[0], want.psd);
        EXPECT_EQ(std::count(obs.psd[0].begin(), obs.psd[0].end(), '\n'), p.nsegment / 2);
        expect_same_summary(obs.sum[0], want.sum);
        EXPECT_EQ(obs.sum[0].nave, static_cast<std::int32_t>(want.segments.size()));
    }
}

TEST(Analysis, OnePassGivesTheBytesOfTwoPasses)
{
    const std::string text = hundred();
    for (const plan& p : plans) {
        SCOPED_TRACE(name_of(p));
        recorder two;
        recorder one;
        const outcome r2 = run(text, pairs_input(), p, false, two);
        const outcome r1 = run(text, pairs_input(), p, true, one);
        ASSERT_EQ(r2.fail.kind, fault::none);
        ASSERT_EQ(r1.fail.kind, fault::none);
        // The same events, less the count.
        ASSERT_EQ(two.events.front(), "counted");
        EXPECT_EQ(one.events, std::vector<std::string>(two.events.begin() + 1, two.events.end()));
        EXPECT_EQ(one.segments, two.segments);
        EXPECT_EQ(one.psd[0], two.psd[0]);
        EXPECT_FALSE(one.psd[0].empty());
        expect_same_summary(one.sum[0], two.sum[0]);
        // The record's figures taken on the way are the count's.
        EXPECT_FALSE(r1.rec.counted);
        EXPECT_EQ(r1.rec.samples, r2.rec.samples);
        EXPECT_EQ(bits(r1.rec.t_first), bits(r2.rec.t_first));
        EXPECT_EQ(bits(r1.rec.t_last), bits(r2.rec.t_last));
    }
}

TEST(Analysis, FailuresWithTheirSampleAndLineInOneAndTwoPasses)
{
    // 12 pairs 0.1 s apart, amplitudes 1 .. 12, with line `at` replaced.
    auto pairs_with = [](int at, const std::string& line) {
        std::string s;
        for (int q = 1; q <= 12; ++q)
            s += q == at ? line + "\n" : std::to_string((q - 1) * 0.1) + " " + std::to_string(q) + "\n";
        return s;
    };
    // A table of three amplitude columns under a header, 12 rows, with row
    // `at` replaced.
    auto table_with = [](int at, const std::string& row) {
        std::string s = "time,a,b,c\n";
        for (int q = 1; q <= 12; ++q)
            s += q == at ? row + "\n" : std::to_string((q - 1) * 0.1) + "," + std::to_string(q) + ",2,3\n";
        return s;
    };
    struct c {
        const char* name;
        std::string text;
        record_input in;
        std::int32_t n;
        fault kind;
        std::int64_t sample, line, detail;
    };
    const c cases[] = {
        {"nan_amplitude_in_a_later_segment", pairs_with(7, "0.6 nan"), pairs_input(), 4,
         fault::amplitude_not_finite, 7, 7, 0},
        {"amplitude_too_large_first", pairs_with(1, "0 1e39"), pairs_input(), 4, fault::amplitude_not_finite, 1, 1, 0},
        {"nan_time", pairs_with(5, "nan 5"), pairs_input(), 4, fault::time_not_finite, 5, 5, 0},
        {"time_backwards", pairs_with(6, "0.35 6"), pairs_input(), 4, fault::time_backwards, 6, 6, 0},
        {"one_sample", "0 1\n", pairs_input(), 4, fault::too_few, 0, 0, 0},
        {"empty", "", pairs_input(), 4, fault::too_few, 0, 0, 0},
        {"flat_record", "1 1\n1 2\n1 3\n", pairs_input(), 4, fault::no_advance, 0, 0, 0},
        {"flat_first_segment", "0 1\n0 2\n0 3\n0 4\n0.1 5\n0.2 6\n", pairs_input(), 4, fault::first_segment_flat, 0, 0,
         0},
        {"segment_longer_than_record", pairs_with(0, ""), pairs_input(), 16, fault::longer_than_record, 0, 0, 12},
        {"ns_error", "0 1\n0.01 3\n0.02 5\n", pairs_input(), 2, fault::ns_error, 0, 0, 1},
        {"bad_table_line", "time,acc\n0,1\n0.1,2\n0.2\n0.3,4\n0.4,5\n", table_input({2}), 4, fault::bad_line, 3, 4, 0},
        {"nan_in_the_second_channel", table_with(7, "0.6,7,nan,3"), table_input({2, 3, 4}), 4,
         fault::amplitude_not_finite, 7, 8, 1},
    };
    for (const auto& cs : cases) {
        for (const bool one_pass : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cs.name << (one_pass ? ", one pass" : ", two passes"));
            recorder obs;
            const outcome r =
                run(cs.text, cs.in, make_plan(cs.n, mean_removal::remove, window_kind::hann), one_pass, obs);
            EXPECT_EQ(r.fail.kind, cs.kind);
            EXPECT_EQ(r.fail.sample, cs.sample);
            EXPECT_EQ(r.fail.line, cs.line);
            EXPECT_EQ(r.fail.detail, cs.detail);
            EXPECT_FALSE(r.stopped);
            // No PSD from a failed run.
            for (const std::string& e : obs.events) EXPECT_EQ(e.find("psd_"), std::string::npos) << e;
        }
    }

    // A record flat throughout and longer than a segment: the count sees it
    // whole; read once, its first segment shows it first.
    const std::string flat = "1 1\n1 2\n1 3\n1 4\n1 5\n";
    const plan p = make_plan(4, mean_removal::keep, window_kind::rect);
    recorder two;
    recorder one;
    EXPECT_EQ(run(flat, pairs_input(), p, false, two).fail.kind, fault::no_advance);
    EXPECT_EQ(run(flat, pairs_input(), p, true, one).fail.kind, fault::first_segment_flat);
}

TEST(Analysis, RecordChangedBetweenThePasses)
{
    // A pair appended once the count is made: the pass reads one sample
    // more than was counted.
    const std::string text = hundred();
    std::FILE* f = testsupport::text_file(text);
    record_input in = pairs_input();
    in.f = f;
    recorder obs;
    obs.choice = make_plan(16, mean_removal::remove, window_kind::hann);
    obs.on_counted = [f] {
        std::fseek(f, 0, SEEK_END);
        std::fputs("0.100000 1.0\n", f);
        std::fflush(f);
    };
    const outcome r = analyse(in, request{}, shared_workspace(), obs);
    std::fclose(f);
    EXPECT_EQ(r.fail.kind, fault::changed);
    for (const std::string& e : obs.events) EXPECT_EQ(e.find("psd_"), std::string::npos) << e;
}

// Each channel of a table is the run of its column alone: its events, its
// PSD's bytes, its summary and its segments; also where the channels' PSD
// lines are many and formatted on both threads, in both conventions, with
// more channels than are formatted ahead of the one handed out.
TEST(Analysis, EachChannelOfATableIsItsColumnAlone)
{
    std::string text = "time,a,b,c\n";
    char row[160];
    for (int q = 0; q < 70; ++q) {
        std::snprintf(row, sizeof row, "%.4f,%.6e,%.6e,%.6e\n", q * 0.002, std::sin(0.9 * q), 2.0 - 0.03 * q,
                      static_cast<double>((q * q) % 7));
        text += row;
        if (q == 30) text += "# a comment\n\n";
    }
    // Eight columns in segments the transform thread takes: the text
    // formatted ahead fits in its idle hand-over; five columns, or segments
    // transformed where they are read, do not (a buffer of its own).
    std::string many = "time,a,b,c,d,e,f,g,h\n";
    for (int q = 0; q < 20000; ++q) {
        std::snprintf(row, sizeof row, "%.4f,%.6e,%.6e,%.6e,%.6e,%.6e,%.3f,%.6e,%.6e\n", q * 0.002,
                      std::sin(0.9 * q), 2.0 - 0.03 * q, static_cast<double>((q * q) % 7),
                      std::cos(0.013 * q) * 1e-12, -std::sin(1.7 * q) * 1e30, std::sin(0.05 * q),
                      std::cos(2.9 * q) * 3e-20, std::sin(q * 0.31) + std::cos(q * 1.3));
        many += row;
    }
    plan standard = make_plan(8192, mean_removal::remove, window_kind::hann);
    standard.conv = convention::standard;
    plan handed = make_plan(16384, mean_removal::remove, window_kind::hann);
    handed.conv = convention::standard;
    struct c {
        const std::string* text;
        const char* header;
        std::vector<int> cols;
        std::vector<plan> plans;
    };
    const c cases[] = {
        {&text, "table_header time,a,b,c", {2, 3, 4}, {plans[0], plans[1]}},
        {&many, "table_header time,a,b,c,d,e,f,g,h", {2, 3, 4, 5, 6},
         {make_plan(8192, mean_removal::keep, window_kind::rect), standard}},
        {&many, "table_header time,a,b,c,d,e,f,g,h", {2, 3, 4, 5, 6, 7, 8, 9}, {standard, handed}},
    };
    for (const c& cs : cases) {
        const int K = static_cast<int>(cs.cols.size());
        for (const plan& p : cs.plans) {
            for (const bool one_pass : {false, true}) {
                SCOPED_TRACE(::testing::Message() << name_of(p) << (p.conv == convention::standard ? " standard" : "")
                                                  << (one_pass ? ", one pass" : ", two passes"));
                recorder all;
                const outcome r = run(*cs.text, table_input(cs.cols), p, one_pass, all);
                ASSERT_EQ(r.fail.kind, fault::none);
                EXPECT_EQ(r.channels, K);
                EXPECT_EQ(all.events.front(), cs.header);
                for (int k = 0; k < K; ++k) {
                    SCOPED_TRACE(cs.cols[static_cast<std::size_t>(k)]);
                    recorder alone;
                    ASSERT_EQ(run(*cs.text, table_input({cs.cols[static_cast<std::size_t>(k)]}), p, one_pass, alone)
                                  .fail.kind,
                              fault::none);
                    EXPECT_EQ(all.events_of(k), alone.events);
                    EXPECT_EQ(all.psd[k], alone.psd[0]);
                    EXPECT_FALSE(alone.psd[0].empty());
                    expect_same_summary(all.sum[k], alone.sum[0]);
                    std::vector<seen_segment> mine;
                    for (seen_segment s : all.segments)
                        if (s.ch == k) {
                            s.ch = 0;
                            mine.push_back(s);
                        }
                    EXPECT_EQ(mine, alone.segments);
                }
                // The channels differ, so the comparison above can fail.
                for (int k = 1; k < K; ++k) EXPECT_NE(all.psd[k - 1], all.psd[k]);
            }
        }
    }
}

// A weighted run hands out the lines of the plain run weighted, in its
// file and its summary; a sine on a line integrates to its amplitude over
// 2 pi f and (2 pi f)^2, exactly with the rectangular window, within the
// Hann window's spread into the lines beside it.
TEST(Analysis, WeightedRunsGiveTheWeightedLines)
{
    const std::string text = hundred();
    for (const plan& p : plans) {
        SCOPED_TRACE(name_of(p));
        recorder plain;
        ASSERT_EQ(run(text, pairs_input(), p, true, plain).fail.kind, fault::none);
        const std::vector<double> lines(plain.sum[0].lines, plain.sum[0].lines + plain.sum[0].nlines);
        for (const weighting w : {weighting{3.0, 0}, weighting{1.0, 1}, weighting{0.5, 2}}) {
            SCOPED_TRACE(std::to_string(w.gain) + " " + std::to_string(w.integrals));
            recorder got;
            const outcome out = run(text, pairs_input(), p, true, got, w);
            ASSERT_EQ(out.fail.kind, fault::none);
            // The run divides at the bins' true frequencies, k fs / n, with
            // fs the whole record's rate.
            EXPECT_EQ(out.fs, 99.0 / (out.rec.t_last - out.rec.t_first));
            weighting at = w;
            at.bin_hz = out.fs / p.nsegment;
            at.window = p.window;
            std::vector<double> want = lines;
            const psd_summary ws = weighted(plain.sum[0], want.data(), at);
            std::string want_text;
            psd_lines(ws, [&want_text](const char* t, std::size_t len) { want_text.append(t, len); });
            expect_same_summary(got.sum[0], ws);
            EXPECT_EQ(got.psd[0], want_text);
            EXPECT_NE(got.psd[0], plain.psd[0]);
            ASSERT_EQ(got.sum[0].nlines, ws.nlines);
            for (std::int32_t k = 0; k < ws.nlines; ++k) EXPECT_EQ(bits(got.sum[0].lines[k]), bits(want[k])) << k;
        }
    }

    // A sine of amplitude 2 at line 100 of 1024 samples at 1000 samples/s,
    // in the standard convention (a whole number of periods per segment).
    const double fs = 1000.0;
    const double f0 = 100.0 * fs / 1024.0;
    std::string amps;
    char row[64];
    for (int q = 0; q < 16384; ++q) {
        std::snprintf(row, sizeof row, "%.9f\n", 2.0 * std::sin(2.0 * pi * f0 * q / fs));
        amps += row;
    }
    record_input in;
    in.table = true;
    in.tcol = 0;
    in.acols[0] = 1;
    in.rate = fs;
    const double omega = 2.0 * pi * f0;
    for (const window_kind wk : {window_kind::rect, window_kind::hann}) {
        SCOPED_TRACE(wk == window_kind::hann ? "hann" : "rect");
        plan p = make_plan(1024, mean_removal::remove, wk);
        p.conv = convention::standard;
        const double leak = wk == window_kind::hann ? 2e-4 : 1e-6;
        recorder acc;
        ASSERT_EQ(run(amps, in, p, true, acc).fail.kind, fault::none);
        EXPECT_NEAR(acc.sum[0].rms, 2.0 / std::sqrt(2.0), 1e-6 * 2.0);
        EXPECT_EQ(acc.sum[0].peak_freq, f0);
        recorder vel;
        ASSERT_EQ(run(amps, in, p, true, vel, weighting{1.0, 1}).fail.kind, fault::none);
        const double v = 2.0 / (std::sqrt(2.0) * omega);
        EXPECT_NEAR(vel.sum[0].rms, v, leak * v);
        recorder dis;
        ASSERT_EQ(run(amps, in, p, true, dis, weighting{1.0, 2}).fail.kind, fault::none);
        const double d = 2.0 / (std::sqrt(2.0) * omega * omega);
        EXPECT_NEAR(dis.sum[0].rms, d, 2.0 * leak * d);
        EXPECT_EQ(dis.sum[0].lines[0], 0.0);
    }
}

TEST(Analysis, ObserverEndsTheRunWithoutAFailure)
{
    const std::string text = hundred();
    const plan p = make_plan(16, mean_removal::remove, window_kind::hann);
    struct c {
        const char* name;
        bool one_pass;
        bool at_counted;   // false: at ready
        std::vector<std::string> events;
    };
    const c cases[] = {
        {"counted", false, true, {"counted"}},
        {"ready_after_the_count", false, false, {"counted", "ready"}},
        {"ready_in_one_pass", true, false, {"ready"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        recorder obs;
        (cs.at_counted ? obs.go_on_counted : obs.go_on_ready) = false;
        const outcome r = run(text, pairs_input(), p, cs.one_pass, obs);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.fail.kind, fault::none);
        EXPECT_EQ(obs.events, cs.events);
        EXPECT_EQ(r.rec.counted, !cs.one_pass);
    }
}

// A record of more than 4 MiB with a name is counted in two halves at once
// (pairs, and a table with a time column; a table timed by a rate is counted
// in one scan): the same figures, the same PSD bytes as one pass.
TEST(Analysis, ALongRecordCountedInTwoHalvesGivesTheBytesOfOnePass)
{
    testsupport::tempdir dir;
    std::string pairs;
    std::string table = "time,x,y\n# logger 7\n";
    char row[128];
    const int rows = 200000;
    for (int q = 0; q < rows; ++q) {
        std::snprintf(row, sizeof row, "%.5f %.6e\n", q * 0.0005, std::sin(0.37 * q) + 0.001 * (q % 17));
        pairs += row;
        std::snprintf(row, sizeof row, "%.5f,%.6e,%.6e\n", q * 0.0005, std::sin(0.37 * q), std::cos(0.011 * q));
        table += row;
    }
    ASSERT_GT(pairs.size(), static_cast<std::size_t>(split_size));
    ASSERT_GT(table.size(), static_cast<std::size_t>(split_size));
    testsupport::write_file(dir / "pairs.txt", pairs);
    testsupport::write_file(dir / "table.csv", table);

    record_input timed_by_rate = table_input({2});
    timed_by_rate.tcol = 0;
    timed_by_rate.rate = 2000.0;
    const struct {
        const char* name;
        std::string file;
        record_input in;
    } cases[] = {
        {"pairs", dir / "pairs.txt", pairs_input()},
        {"table", dir / "table.csv", table_input({2, 3})},
        {"table_timed_by_rate", dir / "table.csv", timed_by_rate},
    };
    const plan p = make_plan(4096, mean_removal::remove, window_kind::hann);
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        recorder two;
        recorder one;
        for (const bool one_pass : {false, true}) {
            request rq;
            if (one_pass) rq.p = p;
            recorder& obs = one_pass ? one : two;
            obs.choice = p;
            const outcome r = run_file(cs.file, cs.in, rq, shared_workspace(), obs);
            ASSERT_EQ(r.fail.kind, fault::none);
            EXPECT_EQ(r.rec.samples, rows);
            EXPECT_EQ(r.rec.counted, !one_pass);
            if (!one_pass) {
                EXPECT_EQ(r.rec.fig.N, rows);
            }
        }
        ASSERT_FALSE(two.psd[0].empty());
        for (int k = 0; k < cs.in.nacols; ++k) {
            EXPECT_EQ(two.psd[k], one.psd[k]);
            expect_same_summary(two.sum[k], one.sum[k]);
        }
        EXPECT_EQ(two.segments, one.segments);
    }
}

// The count stops at its cap; the analysis reads on. With the record's
// checks every time it uses is checked, past the cap too, and a run in two
// passes tells the samples it used, as one pass does. Without them (the
// dialogue) the samples past the cap go in unchecked, as they always have.
TEST(Analysis, TimesPastTheCountsCapAreCheckedWithTheRecordsChecks)
{
    const plan p = make_plan(16, mean_removal::remove, window_kind::hann);
    const std::string clean = testsupport::record(600, 0.001, [](int i) { return std::sin(0.7 * i); });
    // A clock reset at sample 500.
    const std::string reset = testsupport::record(499, 0.001, [](int i) { return std::sin(0.7 * i); }) +
                              testsupport::record(101, 0.001, [](int i) { return std::cos(0.3 * i); });
    const auto go = [&](const std::string& text, bool checks, bool one_pass) {
        std::FILE* f = testsupport::text_file(text);
        record_input in = pairs_input();
        in.f = f;
        in.checks.lines = checks;
        in.checks.even = checks;
        request rq;
        rq.count_cap = 400;
        if (one_pass) rq.p = p;
        recorder obs;
        obs.choice = p;
        const outcome r = analyse(in, rq, shared_workspace(), obs);
        std::fclose(f);
        return r;
    };
    for (const bool one_pass : {false, true}) {
        SCOPED_TRACE(one_pass ? "one pass" : "two passes");
        const outcome a = go(reset, true, one_pass);
        EXPECT_EQ(a.fail.kind, fault::time_backwards);
        EXPECT_EQ(a.fail.sample, 500);
        EXPECT_EQ(a.fail.line, 500);
        const outcome c = go(clean, true, one_pass);
        EXPECT_EQ(c.fail.kind, fault::none);
        EXPECT_EQ(c.rec.samples, 600);
        EXPECT_EQ(bits(c.rec.t_last), bits(0.599));
    }
    const outcome d = go(reset, false, false);
    EXPECT_EQ(d.fail.kind, fault::none);
    EXPECT_EQ(d.rec.samples, 400);
}

// A record cut short between the count and the analysis: with the record's
// checks the run says the file changed, not what the cut looks like (a line
// of one number, a record shorter than its segment); without them (the
// dialogue) it fails as it always has.
TEST(Analysis, ARecordCutShortWhileReadIsAChangedFile)
{
    const std::string text = hundred();
    for (const bool checks : {true, false}) {
        for (const long cut : {40L, 1000L, 1205L}) {
            SCOPED_TRACE(std::to_string(cut) + (checks ? " with the checks" : " without"));
            testsupport::tempdir d;
            const std::string path = d / "r.txt";
            testsupport::write_file(path, text);
            std::FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            record_input in = pairs_input();
            in.f = f;
            in.checks.lines = checks;
            in.checks.even = checks;
            recorder obs;
            obs.choice = make_plan(64, mean_removal::remove, window_kind::hann);
            obs.on_counted = [&path, cut] { ASSERT_EQ(truncate(path.c_str(), cut), 0); };
            const outcome r = analyse(in, request{}, shared_workspace(), obs);
            std::fclose(f);
            if (checks)
                EXPECT_EQ(r.fail.kind, fault::changed) << static_cast<int>(r.fail.kind);
            else
                EXPECT_NE(r.fail.kind, fault::none);
        }
    }
}

TEST(Analysis, RunsThatWantNoStatisticsGiveTheBitsOfRunsThatDo)
{
    // An observer that wants no segment statistics (the module's estimates)
    // has them left unmade on the reading thread: every PSD line, summary,
    // event and failure is the same, to the bit, as for one that wants them,
    // in both conventions, with and without mean removal and a window,
    // segments transformed where they are read (1024) and handed over
    // (16384), half and other overlaps, one channel and several. Where the
    // transforms take the statistics' mean (the classic convention's mean
    // removal) they are made all the same; else they are NaN.
    testsupport::tempdir dir;
    std::string pairs;
    std::string table = "time,x,y\n";
    std::string raw3;
    char row[128];
    for (int q = 0; q < 70000; ++q) {
        const double t = q * 0.0005;
        std::snprintf(row, sizeof row, "%.5f %.6e\n", t, std::sin(0.37 * q) + 0.001 * (q % 17) + 0.5);
        pairs += row;
        std::snprintf(row, sizeof row, "%.5f,%.6e,%.6e\n", t, std::sin(0.37 * q), std::cos(0.011 * q) - 2.0);
        table += row;
        const float v[3] = {static_cast<float>(std::sin(0.37 * q) + 0.001 * (q % 17)),
                            static_cast<float>(std::cos(0.011 * q) - 0.25), static_cast<float>((q % 101) * 0.01)};
        raw3.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    testsupport::write_file(dir / "pairs.txt", pairs);
    testsupport::write_file(dir / "table.csv", table);
    testsupport::write_file(dir / "three.f32", raw3);
    record_input raw;
    raw.raw = true;
    raw.layout.type = raw_type::f32le;
    raw.layout.channels = 3;
    raw.layout.rate = 2000.0;
    const struct {
        const char* name;
        std::string file;
        record_input in;
        int channels;
    } records[] = {
        {"pairs", dir / "pairs.txt", pairs_input(), 1},
        {"table", dir / "table.csv", table_input({2, 3}), 2},
        {"raw_three_channels", dir / "three.f32", raw, 3},
    };
    const struct {
        std::int32_t n;
        std::int32_t nkeep;   // samples kept from one segment into the next
        mean_removal mean;
        window_kind window;
        convention conv;
    } setups[] = {
        {1024, 512, mean_removal::remove, window_kind::hann, convention::classic},
        {1024, 256, mean_removal::remove, window_kind::hann, convention::standard},
        {1024, 0, mean_removal::keep, window_kind::rect, convention::standard},
        {16384, 8192, mean_removal::remove, window_kind::hann, convention::standard},
        {16384, 12288, mean_removal::remove, window_kind::rect, convention::classic},
        {16384, 4096, mean_removal::keep, window_kind::hann, convention::classic},
        {16384, 0, mean_removal::remove, window_kind::hann, convention::standard},
    };
    for (const auto& rc : records) {
        for (const auto& pc : setups) {
            plan p = make_plan(pc.n, pc.mean, pc.window);
            p.conv = pc.conv;
            p.nkeep = pc.nkeep;
            p.nstep = pc.n - pc.nkeep;
            SCOPED_TRACE(std::string(rc.name) + " " + name_of(p) + " nkeep " + std::to_string(pc.nkeep) +
                         (pc.conv == convention::standard ? " standard" : " classic"));
            request rq;
            rq.p = p;
            recorder with;
            recorder without;
            without.statistics = false;
            const outcome a = run_file(rc.file, rc.in, rq, shared_workspace(), with);
            const outcome b = run_file(rc.file, rc.in, rq, shared_workspace(), without);
            ASSERT_FALSE(a.fail);
            ASSERT_FALSE(b.fail);
            EXPECT_EQ(a.channels, rc.channels);
            EXPECT_EQ(with.events, without.events);
            ASSERT_EQ(with.segments.size(), without.segments.size());
            ASSERT_GT(with.segments.size(), std::size_t{2});
            const bool made = pc.mean == mean_removal::remove && pc.conv == convention::classic;
            for (std::size_t q = 0; q < with.segments.size(); ++q) {
                const seen_segment& s = without.segments[q];
                double made_ave, made_kurt;
                std::memcpy(&made_ave, &with.segments[q].ave, sizeof made_ave);
                std::memcpy(&made_kurt, &with.segments[q].kurt, sizeof made_kurt);
                EXPECT_TRUE(std::isfinite(made_ave) && std::isfinite(made_kurt)) << "segment " << q;
                if (made) {
                    EXPECT_TRUE(with.segments[q] == s) << "segment " << q;
                } else {
                    double ave, kurt;
                    std::memcpy(&ave, &s.ave, sizeof ave);
                    std::memcpy(&kurt, &s.kurt, sizeof kurt);
                    EXPECT_TRUE(std::isnan(ave) && std::isnan(kurt)) << "segment " << q;
                    EXPECT_EQ(with.segments[q].df, s.df);
                }
            }
            for (int k = 0; k < rc.channels; ++k) {
                ASSERT_FALSE(with.lines[k].empty());
                EXPECT_EQ(with.lines[k], without.lines[k]) << "channel " << k;
                EXPECT_EQ(with.psd[k], without.psd[k]) << "channel " << k;
                expect_same_summary(with.sum[k], without.sum[k]);
            }
        }
    }
}

TEST(Analysis, HelperThreadsGiveTheBytesOfTheTransformThreadAlone)
{
    // Whole runs, counted and in one pass, by a workspace whose transform
    // thread works alone and by one with the most chunk helpers beside it
    // (whatever the machine's cores): the same events, segments, PSDs and
    // failures. Segments of 16384 samples are handed over, so the helpers
    // convert chunks and transform channels of several segments at once;
    // records of frames (raw samples, one channel and three) are read
    // cheaply, so the reading thread shares the transforms and, given the
    // room, the threads that only transform take up to twelve segments at
    // once.
    testsupport::tempdir dir;
    std::string pairs;
    std::string table = "time,x,y\n";
    std::string backwards;
    char row[128];
    const int rows = 120000;
    for (int q = 0; q < rows; ++q) {
        const double t = q * 0.0005;
        std::snprintf(row, sizeof row, "%.5f %.6e\n", t, std::sin(0.37 * q) + 0.001 * (q % 17));
        pairs += row;
        backwards += q == 90000 ? std::string("40.0 1.0\n") : std::string(row);
        std::snprintf(row, sizeof row, "%.5f,%.6e,%.6e\n", t, std::sin(0.37 * q), std::cos(0.011 * q));
        table += row;
    }
    testsupport::write_file(dir / "pairs.txt", pairs);
    testsupport::write_file(dir / "backwards.txt", backwards);
    testsupport::write_file(dir / "table.csv", table);
    std::string raw1;
    std::string raw3;
    for (int q = 0; q < 400001; ++q) {
        const float v[3] = {static_cast<float>(std::sin(0.37 * q) + 0.001 * (q % 17)),
                            static_cast<float>(std::cos(0.011 * q) - 0.25), static_cast<float>((q % 101) * 0.01)};
        raw1.append(reinterpret_cast<const char*>(v), sizeof(float));
        raw3.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    testsupport::write_file(dir / "one.f32", raw1);
    testsupport::write_file(dir / "three.f32", raw3);
    auto raw_input = [](int channels) {
        record_input in;
        in.raw = true;
        in.layout.type = raw_type::f32le;
        in.layout.channels = channels;
        in.layout.rate = 2000.0;
        return in;
    };
    const struct {
        const char* name;
        std::string file;
        record_input in;
        int channels;
    } cases[] = {
        {"pairs", dir / "pairs.txt", pairs_input(), 1},
        {"time_backwards", dir / "backwards.txt", pairs_input(), 1},
        {"table", dir / "table.csv", table_input({2, 3}), 2},
        {"raw", dir / "one.f32", raw_input(1), 1},
        {"raw_three_channels", dir / "three.f32", raw_input(3), 3},
    };
    auto alone = std::make_unique<workspace>();
    auto crew = std::make_unique<workspace>();
    alone->fourier.converters().set_count(0);
    alone->fourier.spreaders().set_count(0);
    crew->fourier.converters().set_count(ahead_work::max_helpers - 1);
    crew->fourier.spreaders().set_count(8);
    crew->fourier.set_spread_room(std::size_t{6} << 20);
    const plan p = make_plan(16384, mean_removal::remove, window_kind::hann);
    for (const auto& cs : cases) {
        for (const bool one_pass : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cs.name << (one_pass ? ", one pass" : ", counted"));
            recorder obs[2];
            outcome r[2];
            for (int w = 0; w < 2; ++w) {
                record_input in = cs.in;
                in.checks.lines = one_pass;
                request rq;
                if (one_pass) rq.p = p;
                obs[w].choice = p;
                r[w] = run_file(cs.file, in, rq, w == 0 ? *alone : *crew, obs[w]);
            }
            // Frames: twelve segments at once beside the crew, one alone.
            if (cs.in.raw) {
                EXPECT_EQ(crew->fourier.handed_slots(), 12);
                EXPECT_EQ(alone->fourier.handed_slots(), 1);
            }
            EXPECT_EQ(r[0].fail.kind, r[1].fail.kind);
            EXPECT_EQ(r[0].fail.sample, r[1].fail.sample);
            EXPECT_EQ(r[0].fail.line, r[1].fail.line);
            EXPECT_EQ(r[0].rec.samples, r[1].rec.samples);
            EXPECT_EQ(obs[0].events, obs[1].events);
            EXPECT_EQ(obs[0].segments, obs[1].segments);
            for (int k = 0; k < cs.channels; ++k) {
                EXPECT_EQ(obs[0].psd[k], obs[1].psd[k]) << "channel " << k;
                expect_same_summary(obs[0].sum[k], obs[1].sum[k]);
                EXPECT_FALSE(obs[0].psd[k].empty() && r[0].fail.kind == fault::none) << "channel " << k;
            }
            if (std::string(cs.name) == "time_backwards") {
                EXPECT_EQ(r[1].fail.kind, fault::time_backwards);
            } else {
                EXPECT_EQ(r[1].fail.kind, fault::none);
                EXPECT_FALSE(obs[1].psd[0].empty());
            }
        }
    }
}

namespace {

// An analysis of the samples in order, as one beside the segments would be:
// per channel a running count, sum, sum of squares and largest magnitude,
// and a hash of the samples in order (each sample's bits mixed into all
// before it, so that a sample lost, repeated or out of place shows); the
// stretches as told. It notes anything told out of its order.
class running_figures final : public sample_consumer {
public:
    struct channel {
        std::int64_t n = 0;
        double sum = 0.0;
        double sum2 = 0.0;
        float peak = 0.0f;
        std::uint64_t hash = 1469598103934665603ull;
        void add(float v)
        {
            ++n;
            sum += static_cast<double>(v);
            sum2 += static_cast<double>(v) * static_cast<double>(v);
            peak = std::max(peak, std::fabs(v));
            std::uint32_t u;
            std::memcpy(&u, &v, sizeof u);
            hash = (hash ^ u) * 1099511628211ull;
        }
        bool operator==(const channel& o) const
        {
            return n == o.n && bits(sum) == bits(o.sum) && bits(sum2) == bits(o.sum2) && peak == o.peak &&
                   hash == o.hash;
        }
    };
    struct stretch_seen {
        std::int64_t first;
        double t0, dt;
        std::int64_t left;
        bool operator==(const stretch_seen& o) const
        {
            return first == o.first && bits(t0) == bits(o.t0) && bits(dt) == bits(o.dt) && left == o.left;
        }
    };

    int channels = 0;
    int begun = 0;
    int ended = 0;
    bool whole = false;
    std::vector<std::string> out_of_order;
    channel ch[max_channels];
    std::vector<stretch_seen> stretches;

    void begin(int K) override
    {
        channels = K;
        ++begun;
    }
    void stretch(std::int64_t first, double t0, double dt) override
    {
        if (in_stretch_) out_of_order.push_back("a stretch inside a stretch");
        in_stretch_ = true;
        stretches.push_back({first, t0, dt, -1});
    }
    void block(int c, std::int64_t first, const float* a, std::int32_t n) override
    {
        if (!in_stretch_ || c < 0 || c >= channels || first != ch[c].n || n <= 0)
            out_of_order.push_back("block " + std::to_string(c) + " at " + std::to_string(first));
        for (std::int32_t q = 0; q < n && c >= 0 && c < channels; ++q) ch[c].add(a[q]);
    }
    void stretch_end(std::int64_t left) override
    {
        if (!in_stretch_) out_of_order.push_back("the end of no stretch");
        in_stretch_ = false;
        if (!stretches.empty()) stretches.back().left = left;
    }
    void end(bool w) override
    {
        if (in_stretch_ && w) out_of_order.push_back("the end inside a stretch");
        ++ended;
        whole = w;
    }

private:
    bool in_stretch_ = false;
};

running_figures::channel figures_of(const std::vector<float>& v)
{
    running_figures::channel c;
    for (const float x : v) c.add(x);
    return c;
}

// A record's samples as its text gives them: the times and each channel's
// amplitudes, converted as the readers convert them (correctly rounded).
struct samples_of {
    std::vector<double> t;
    std::vector<std::vector<float>> a;
    std::string text;
};

// n rows from time t0, dt apart, of K channels (row i, channel k: f(i, k)),
// as pairs ("t a") or, with a header, a table ("t,a,b,...").
void add_rows(samples_of& s, int n, double t0, double dt, int K, bool table,
              const std::function<double(int, int)>& f)
{
    s.a.resize(static_cast<std::size_t>(K));
    char field[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(field, sizeof field, "%.6f", t0 + i * dt);
        s.text += field;
        s.t.push_back(std::strtod(field, nullptr));
        for (int k = 0; k < K; ++k) {
            std::snprintf(field, sizeof field, "%.6e", f(i, k));
            s.text += (table ? "," : " ") + std::string(field);
            s.a[static_cast<std::size_t>(k)].push_back(std::strtof(field, nullptr));
        }
        s.text += "\n";
    }
}

// The stretch of samples [from, from + L) of s as the segment pass tells it
// with segments of n samples stepping by nstep: its first time, its step
// from its first segment (0 when it has none), the samples left at its end.
running_figures::stretch_seen stretch_of(const std::vector<double>& t, std::int64_t from, std::int64_t L,
                                         const plan& p)
{
    const auto at = [&t, from](std::int64_t q) { return t[static_cast<std::size_t>(from + q)]; };
    if (L < p.nsegment) return {from, at(0), 0.0, L};
    const double dt = (at(p.nsegment - 1) - at(0)) / (p.nsegment - 1);
    return {from, at(0), dt, (L - p.nsegment) % p.nstep};
}

double wave(int i, int k)
{
    return std::sin(0.37 * i + k) + 0.25 * k + 0.001 * (i % 13);
}

}  // namespace

// An analysis of the samples in order is told every sample of each channel
// once, in order, in blocks: the samples the segments are made of, after a
// slice and the checks, each stretch of a split record starting anew; and
// the PSDs of the run are the bits of the run without it.
TEST(Analysis, SamplesInOrderAreEverySampleOnceBesideTheSegments)
{
    const plan p = make_plan(256, mean_removal::remove, window_kind::hann);
    const plan big = make_plan(16384, mean_removal::remove, window_kind::hann);

    samples_of pairs;
    add_rows(pairs, 20000, 0.0, 0.001, 1, false, wave);
    samples_of table;
    table.text = "time,a,b,c\n";
    add_rows(table, 9000, 0.0, 0.0005, 3, true, wave);
    // Two even stretches with a gap between them; the second's first
    // segment is cut short of a third (too few for a segment, told all the
    // same).
    samples_of gaps;
    add_rows(gaps, 3000, 0.0, 0.001, 1, false, wave);
    add_rows(gaps, 2500, 10.0, 0.001, 1, false, [](int i, int k) { return wave(i + 3000, k); });
    add_rows(gaps, 100, 20.0, 0.001, 1, false, [](int i, int k) { return wave(i + 5500, k); });
    // Raw samples, two channels of f32le at 1000 samples/s.
    samples_of raw;
    raw.a.resize(2);
    std::string raw_bytes;
    for (int i = 0; i < 12345; ++i) {
        raw.t.push_back(static_cast<double>(i) / 1000.0);
        for (int k = 0; k < 2; ++k) {
            const float v = static_cast<float>(wave(i, k));
            raw.a[static_cast<std::size_t>(k)].push_back(v);
            raw_bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    raw.text = raw_bytes;

    record_input checked = pairs_input();
    checked.checks.lines = true;
    checked.checks.even = true;
    record_input sliced = checked;
    sliced.checks.has_start = true;
    sliced.checks.start = 2.5005;
    sliced.checks.has_end = true;
    sliced.checks.end = 13.0005;
    record_input split = checked;
    split.checks.split_gaps = true;
    record_input raw_in;
    raw_in.raw = true;
    raw_in.layout.type = raw_type::f32le;
    raw_in.layout.channels = 2;
    raw_in.layout.rate = 1000.0;

    struct c {
        const char* name;
        const samples_of* s;
        record_input in;
        plan p;
        bool one_pass;
        // The stretches as [first, end) of the samples.
        std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    };
    const c cases[] = {
        {"pairs_counted", &pairs, pairs_input(), p, false, {{0, 20000}}},
        {"pairs_in_one_pass", &pairs, checked, p, true, {{0, 20000}}},
        {"pairs_in_segments_handed_over", &pairs, checked, big, true, {{0, 20000}}},
        {"table_of_three_counted", &table, table_input({2, 3, 4}), p, false, {{0, 9000}}},
        {"table_of_three_in_one_pass", &table, table_input({2, 3, 4}), p, true, {{0, 9000}}},
        {"raw_two_channels", &raw, raw_in, p, true, {{0, 12345}}},
        {"raw_counted_from_its_header", &raw, raw_in, p, false, {{0, 12345}}},
        {"slice", &pairs, sliced, p, false, {{2501, 13001}}},
        {"split_gaps", &gaps, split, p, true, {{0, 3000}, {3000, 5500}, {5500, 5600}}},
    };
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        recorder plain;
        recorder fed;
        running_figures in_order;
        outcome r[2];
        for (int with = 0; with < 2; ++with) {
            std::FILE* f = testsupport::text_file(cs.s->text);
            record_input in = cs.in;
            in.f = f;
            request rq;
            if (cs.one_pass) rq.p = cs.p;
            if (with) rq.in_order = &in_order;
            recorder& obs = with ? fed : plain;
            obs.choice = cs.p;
            r[with] = analyse(in, rq, shared_workspace(), obs);
            std::fclose(f);
            ASSERT_EQ(r[with].fail.kind, fault::none);
        }
        // The run is the same with the consumer as without it.
        EXPECT_EQ(fed.events, plain.events);
        EXPECT_EQ(fed.segments, plain.segments);
        for (int k = 0; k < r[0].channels; ++k) {
            EXPECT_FALSE(plain.psd[k].empty());
            EXPECT_EQ(fed.psd[k], plain.psd[k]);
            expect_same_summary(fed.sum[k], plain.sum[k]);
        }
        // Every sample once, in order, in its stretch.
        EXPECT_EQ(in_order.out_of_order, std::vector<std::string>{});
        EXPECT_EQ(in_order.begun, 1);
        EXPECT_EQ(in_order.ended, 1);
        EXPECT_TRUE(in_order.whole);
        ASSERT_EQ(in_order.channels, r[1].channels);
        const std::int64_t from = cs.stretches.front().first;
        const std::int64_t to = cs.stretches.back().second;
        for (int k = 0; k < in_order.channels; ++k) {
            const std::vector<float>& all = cs.s->a[static_cast<std::size_t>(k)];
            const std::vector<float> want(all.begin() + from, all.begin() + to);
            EXPECT_EQ(in_order.ch[k], figures_of(want)) << "channel " << k;
            EXPECT_EQ(in_order.ch[k].n, to - from);
        }
        std::vector<running_figures::stretch_seen> want;
        for (const auto& [a, b] : cs.stretches) {
            running_figures::stretch_seen s = stretch_of(cs.s->t, a, b - a, cs.p);
            s.first -= from;
            want.push_back(s);
        }
        EXPECT_EQ(in_order.stretches, want);
        // The samples the segments are made of, and those left over.
        if (cs.one_pass) {
            EXPECT_EQ(r[1].rec.samples, to - from);
        }
    }
}

// A run that fails in its segment pass ends the samples in order with the
// failure: the samples before it were told, none after.
TEST(Analysis, SamplesInOrderEndWithAFailure)
{
    samples_of s;
    add_rows(s, 3000, 0.0, 0.001, 1, false, wave);
    s.text += "3.0 nan\n";
    add_rows(s, 100, 3.001, 0.001, 1, false, wave);
    const plan p = make_plan(256, mean_removal::remove, window_kind::hann);
    std::FILE* f = testsupport::text_file(s.text);
    record_input in = pairs_input();
    in.f = f;
    request rq;
    rq.p = p;
    running_figures in_order;
    rq.in_order = &in_order;
    recorder obs;
    const outcome r = analyse(in, rq, shared_workspace(), obs);
    std::fclose(f);
    EXPECT_EQ(r.fail.kind, fault::amplitude_not_finite);
    EXPECT_EQ(in_order.ended, 1);
    EXPECT_FALSE(in_order.whole);
    EXPECT_EQ(in_order.out_of_order, std::vector<std::string>{});
    // Whole reads only: the segments read before the failure's.
    EXPECT_LE(in_order.ch[0].n, 3000);
    EXPECT_EQ(in_order.ch[0].n % p.nstep, 0);
    const std::vector<float> before(s.a[0].begin(), s.a[0].begin() + in_order.ch[0].n);
    EXPECT_EQ(in_order.ch[0], figures_of(before));
}
