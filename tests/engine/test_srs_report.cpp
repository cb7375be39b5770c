// The shock response spectrum's part of the report: a required spectrum of
// amplitudes (its slopes in 20 log10 dB), the verdict of a spectrum against
// it (bounds, the worst, the failing ranges, both polarities), the list of
// natural frequencies from a file, and the highest value.
#include "engine/report/srs_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

// A line whose primary frame has these peaks (the residual at rest).
srs_line line_of(double fn, double positive, double negative)
{
    srs_line l;
    l.fn = fn;
    l.primary.positive.value = positive;
    l.primary.negative.value = negative;
    return l;
}

}  // namespace

// A slope in dB/oct of an amplitude: +6.0206 dB (20 log10 2) doubles the
// level each octave, -20 log10 2 halves it; the levels as written are kept.
TEST(SrsProfile, SlopesAreDecibelsOfAmplitude)
{
    const double db2 = 20.0 * std::log10(2.0);
    const std::string text = "# required\n100 +" + std::to_string(db2) + " dB/oct\n400 50\n800 50\n1600 -" +
                             std::to_string(db2) + " dB/oct\n";
    const profile p = read_amplitude_profile(text);
    ASSERT_FALSE(p.fail) << failure_text(p.fail);
    ASSERT_EQ(p.points.size(), 4u);
    EXPECT_NEAR(p.points[0].level, 12.5, 1e-6);   // two octaves below 400 Hz: a quarter
    EXPECT_EQ(p.points[1].level, 50.0);
    EXPECT_NEAR(p.points[3].level, 25.0, 1e-6);
    // The same text as a PSD profile: the slope's decibels are of power.
    EXPECT_NEAR(read_profile(text).points[0].level, 50.0 / 16.0, 1e-5);
    // A typo is a profile's failure, at its line.
    const profile bad = read_amplitude_profile("100 10\n200 +6 dB/oc\n400 20\n");
    ASSERT_TRUE(bad.fail);
    EXPECT_EQ(bad.fail.line, 2);
}

// The verdict, line by line against a flat required spectrum of 100 from
// 100 to 1000 Hz within +6,-3 dB: what is outside, the worst by its ratio to
// its own bound, the failing ranges low to high; with both polarities the
// negative peak is judged too.
TEST(SrsVerdict, LinesOutsideTheirBoundsMakeTheFailingRanges)
{
    const std::vector<breakpoint> flat = {{100.0, 100.0, 1}, {1000.0, 100.0, 2}};
    const double up = std::pow(10.0, 6.0 / 20.0);
    const double down = std::pow(10.0, -3.0 / 20.0);
    struct judged {
        const char* name;
        std::vector<srs_line> lines;
        bool both;
        bool pass;
        int lines_judged;
        std::vector<failing_range> failing;
        double worst_frequency;
    };
    const std::vector<judged> cases = {
        {"within, the edges included",
         {line_of(50, 900, 0), line_of(100, 100 * up, 0), line_of(200, 100 * down * 1.0000001, -1), line_of(2000, 1, 0)},
         false, true, 2, {}, 100},
        {"two ranges",
         {line_of(100, 100, -1), line_of(200, 300, -1), line_of(300, 250, -1), line_of(400, 100, -1),
          line_of(500, 50, -1), line_of(600, 100, -1)},
         false, false, 6, {{200, 300, 20 * std::log10(3.0)}, {500, 500, 20 * std::log10(0.5)}}, 500},
        {"the negative peak alone short", {line_of(100, 100, -50), line_of(200, 100, -100)}, true, false, 2,
         {{100, 100, 20 * std::log10(0.5)}}, 100},
        {"the same on the maximax", {line_of(100, 100, -50), line_of(200, 100, -100)}, false, true, 2, {}, 100},
        {"none in the band", {line_of(10, 100, 0), line_of(2000, 100, 0)}, false, false, 0, {}, NAN},
    };
    for (const judged& j : cases) {
        SCOPED_TRACE(j.name);
        srs_tolerance tol;
        tol.both = j.both;
        srs_verdict v;
        srs_judge(flat, j.lines, tol, v);
        EXPECT_TRUE(v.judged);
        EXPECT_EQ(v.pass, j.pass);
        EXPECT_EQ(v.lines, j.lines_judged);
        ASSERT_EQ(v.failing.size(), j.failing.size());
        int outside = 0;
        for (std::size_t q = 0; q < j.failing.size(); ++q) {
            EXPECT_EQ(v.failing[q].low, j.failing[q].low);
            EXPECT_EQ(v.failing[q].high, j.failing[q].high);
            EXPECT_NEAR(v.failing[q].worst_db, j.failing[q].worst_db, 1e-12);
            for (const srs_line& l : j.lines) outside += l.fn >= j.failing[q].low && l.fn <= j.failing[q].high;
        }
        EXPECT_EQ(v.outside, outside);
        if (std::isnan(j.worst_frequency))
            EXPECT_TRUE(std::isnan(v.worst_frequency));
        else
            EXPECT_EQ(v.worst_frequency, j.worst_frequency);
        ASSERT_EQ(v.level.size(), j.lines.size());
        for (std::size_t k = 0; k < j.lines.size(); ++k)
            EXPECT_EQ(std::isnan(v.level[k]), j.lines[k].fn < 100 || j.lines[k].fn > 1000);
    }
}

// The natural frequencies of a file, and each mistake at its line.
TEST(SrsFrequencyList, OneALineIncreasingWithComments)
{
    std::vector<double> fn;
    ASSERT_FALSE(read_frequencies("# natural frequencies\n100\n\n  200.5  # a comment\n1e3\n", fn));
    EXPECT_EQ(fn, (std::vector<double>{100.0, 200.5, 1000.0}));
    const struct {
        std::string text;
        int line;
    } bad[] = {{"100\n100\n", 2}, {"100\n50\n", 2}, {"100\nabc\n", 2}, {"0\n", 1}, {"-5\n", 1},
               {"100 200\n", 1}, {"nan\n", 1}, {"# none\n", 0}, {"", 0},
               // strtod's other syntaxes are not numbers here, as in the options
               {"100\n0x10p4\n", 2}, {"0x10\n", 1}, {"infinity\n", 1}, {"1e400\n", 1},
               // a NUL byte would end the word early and the rest go unread
               {std::string("100\0junk\n200\n", 14), 1}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        const failure f = read_frequencies(b.text, fn);
        ASSERT_TRUE(f);
        EXPECT_EQ(f.line, b.line);
        EXPECT_EQ(f.kind, fault::bad_profile);
    }
}

// The highest maximax over both frames, and its frequency (the lowest on a
// tie).
TEST(SrsHighest, LargestMaximaxAndItsFrequency)
{
    srs_channel c;
    c.lines = {line_of(10, 3, -1), line_of(20, 2, -5), line_of(30, 1, -5), line_of(40, 4, 0)};
    c.lines[3].residual.negative.value = -4.5;
    srs_highest(c);
    EXPECT_EQ(c.highest, 5.0);
    EXPECT_EQ(c.highest_frequency, 20.0);
}
