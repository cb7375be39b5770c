// Scaling of the power sums into the one-sided PSD, its lines, the peak and
// the overall rms; and the whole analysis of a worked record, from the
// text to the PSD lines.
#include "engine/plan.h"
#include "engine/psd.h"
#include "engine/psdline.h"
#include "engine/source/record.h"
#include "engine/segments.h"
#include "engine/spectral.h"
#include "opened_record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

struct psd_out {
    std::string file;   // the lines handed to the sink, in order
    int calls = 0;
    psd_summary sum;
    std::unique_ptr<spectrum> sp;
};

psd_out run_psd(const std::vector<double>& sums, std::int32_t averages, double step)
{
    psd_out r;
    r.sp = std::make_unique<spectrum>();
    clear(*r.sp);
    r.sp->nave = averages;
    for (std::size_t q = 0; q < sums.size(); ++q) r.sp->mag[q] = sums[q];
    r.sum = psd(*r.sp, static_cast<std::int32_t>(sums.size()), step, [&r](const char* text, std::size_t len) {
        r.file.append(text, len);
        ++r.calls;
    });
    return r;
}

// The lines as the C library prints them.
std::string printf_lines(const double* mag, int count, double df)
{
    std::string s;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%10.4e %10.4e \n", i * df, mag[i]);
        s += line;
    }
    return s;
}

// The whole analysis of a text record by its stages: the first segment,
// then later ones while they come full, each transformed.
psd_out by_stages(const std::string& text, const plan& p)
{
    testsupport::opened_record rec;
    auto seg = std::make_unique<segment>();
    auto tb = std::make_unique<tables>();
    make_tables(p.nsegment, *tb);
    psd_out r;
    r.sp = std::make_unique<spectrum>();
    clear(*r.sp);
    std::FILE* f = testsupport::text_file(text);
    pair_source& src = rec.open(f);
    timing tm;
    read_result res = read2(src, p, *seg, tm);
    while (!res.end && !res.fail) {
        holddat(p, *seg);
        transform(p, *tb, seg->ave, seg->y, *r.sp);
        res = read3(src, p, *seg);
    }
    std::fclose(f);
    EXPECT_TRUE(res.end);
    EXPECT_EQ(res.fail.kind, fault::none);
    r.sum = psd(*r.sp, p.nsegment, tm.df, [&r](const char* line, std::size_t len) {
        r.file.append(line, len);
        ++r.calls;
    });
    return r;
}

}  // namespace

TEST(Psd, DoublesEveryLineButDcAndLeavesOutNyquist)
{
    // Sums over 2 segments, df 0.5 Hz: a line's PSD is sum/df/nave, doubled
    // except at DC; line n/2 and above are not written.
    const auto r = run_psd({3.0, 1.0, 0.25, 0.5, 7.0, 0.5, 0.25, 1.0}, 2, 0.5);
    EXPECT_EQ(r.file,
              "0.0000e+00 3.0000e+00 \n"
              "5.0000e-01 2.0000e+00 \n"
              "1.0000e+00 5.0000e-01 \n"
              "1.5000e+00 1.0000e+00 \n");
    EXPECT_EQ(r.calls, 4);
    EXPECT_EQ(r.sp->mag[4], 7.0);   // untouched
    // The PSD is left in place of the sums.
    const double want[] = {3.0, 2.0, 0.5, 1.0};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(r.sp->mag[q], want[q]) << q;
    // rms = sqrt(df * (2 + 0.5 + 1)), without the DC line.
    EXPECT_EQ(r.sum.rms, std::sqrt(3.5 * 0.5));
    EXPECT_EQ(r.sum.peak, 2.0);
    EXPECT_EQ(r.sum.peak_freq, 0.5);
    EXPECT_EQ(r.sum.m, 8);
    EXPECT_EQ(r.sum.df, 0.5);
    EXPECT_EQ(r.sum.nave, 2);
    char rms[32];
    std::snprintf(rms, sizeof rms, "%10.3e", r.sum.rms);
    EXPECT_STREQ(rms, " 1.323e+00");
}

TEST(Psd, PeakRules)
{
    struct c {
        const char* name;
        std::vector<double> sums;
        double peak;
        double peak_freq;
    };
    const c cases[] = {
        // Equal largest lines: the lowest frequency is reported.
        {"tie", {0, 1, 3, 3, 0, 3, 3, 1}, 6.0, 2.0},
        {"tie_of_three", {0, 2, 1, 2, 0, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 4.0, 1.0},
        // A large DC line is never the peak.
        {"dc", {100, 1, 2, 1, 0, 1, 2, 1}, 4.0, 2.0},
        // No line above 0: the peak and its frequency are 0.
        {"none", {5, 0, 0, 0, 0, 0, 0, 0}, 0.0, 0.0},
        {"two_lines", {4, 1}, 0.0, 0.0},
        // The Nyquist line is not a candidate.
        {"nyquist", {0, 1, 1, 1, 50, 1, 1, 1}, 2.0, 1.0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto r = run_psd(cs.sums, 1, 1.0);
        EXPECT_EQ(r.sum.peak, cs.peak);
        EXPECT_EQ(r.sum.peak_freq, cs.peak_freq);
    }
}

TEST(Psd, TwoSampleSegmentWritesTheDcLineAlone)
{
    // Samples 1 and 3, 0.01 s apart: mag[0] = 4, df = 100 Hz.
    const auto r = run_psd({4.0, 1.0}, 1, 100.0);
    EXPECT_EQ(r.file, "0.0000e+00 4.0000e-02 \n");
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.sum.rms, 0.0);
    EXPECT_EQ(r.sum.peak, 0.0);
    EXPECT_EQ(r.sum.peak_freq, 0.0);
    EXPECT_EQ(r.sum.m, 2);
}

TEST(Psd, LargestSegmentWritesHalfItsLines)
{
    std::vector<double> sums(65536, 1.0);
    const auto r = run_psd(sums, 3, 0.25);
    std::size_t lines = 0;
    for (char c : r.file) lines += c == '\n';
    EXPECT_EQ(lines, 32768u);
    EXPECT_EQ(r.calls, 32768);
    EXPECT_EQ(r.file, printf_lines(r.sp->mag, 32768, 0.25));
}

TEST(Psd, WorkedSineRecord)
{
    // 40 samples 0.01 s apart of 2 sin(2 pi 12.5 t), 16 samples per
    // segment, rectangular window, no mean removal: four segments, df =
    // 1/0.15 Hz, and all the power on the third line (13.333 Hz).
    struct c {
        const char* name;
        double offset;
        double dc;   // the DC line
    };
    const c cases[] = {{"sine", 0.0, 0.0}, {"sine_plus_one", 1.0, 0.15}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string text;
        char line[64];
        for (int i = 0; i < 40; ++i) {
            const double t = i * 0.01;
            std::snprintf(line, sizeof line, "%.2f %.9g\n", t, 2.0 * std::sin(6.283185307179586 * 12.5 * t) + cs.offset);
            text += line;
        }
        const psd_out r = by_stages(text, make_plan(16, mean_removal::keep, window_kind::rect));
        EXPECT_EQ(r.sum.nave, 4);
        EXPECT_EQ(r.calls, 8);
        EXPECT_NEAR(r.sum.df, 1.0 / 0.15, 1e-9);
        EXPECT_NEAR(r.sp->mag[0], cs.dc, 1e-6);
        EXPECT_NEAR(r.sp->mag[2], 0.3, 1e-6);
        for (int q = 1; q < 8; ++q) {
            if (q != 2) {
                EXPECT_LT(r.sp->mag[q], 1e-12) << q;
            }
        }
        EXPECT_NEAR(r.sum.peak, 0.3, 1e-6);
        EXPECT_NEAR(r.sum.peak_freq, 40.0 / 3.0, 1e-9);
        EXPECT_NEAR(r.sum.rms, std::sqrt(2.0), 1e-6);
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.3f %.1f %.3f", r.sum.peak_freq, r.sum.peak, r.sum.rms);
        EXPECT_STREQ(printed, "13.333 0.3 1.414");
        // The lines' bytes are the C library's.
        EXPECT_EQ(r.file, printf_lines(r.sp->mag, 8, r.sum.df));
        EXPECT_EQ(r.file.substr(2 * 23, 23), "1.3333e+01 3.0000e-01 \n");
    }
}

TEST(PsdLine, SameBytesAsPrintf)
{
    // Values of every kind the PSD file can hold: zeros of both signs,
    // rounding ties of the fifth digit, subnormals, the extremes, non-finite
    // values, and a seeded spread over the whole exponent range.
    std::vector<double> values = {0.0, -0.0, 1.0, 6.666666666666667, 13.333333333333334, 0.3,
                                  1.23445, 1.23455, 9.99995, 9.99994999, 99999.5, 1e-320,
                                  -4.9e-324, 1.7976931348623157e308, 2.2749e-32, 1e100,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 gen(42);
    for (int q = 0; q < 200000; ++q) {
        const std::uint64_t bits = gen();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(std::ldexp(static_cast<double>(gen() % 100000), static_cast<int>(gen() % 80) - 60));
    }
    // Where five digits are decided by a hair: powers of ten, the values
    // that round up to the next one, and fifth-digit ties, each with its
    // neighbours; and a spread of the levels and frequencies a PSD holds.
    for (int k = -310; k <= 308; ++k) {
        const double ten = std::pow(10.0, k);
        for (const double c : {1.0, 9.99995, 1.23445, 5.00005, 9.99985, 3.14155}) {
            const double x = c * ten;
            values.push_back(x);
            values.push_back(std::nextafter(x, 0.0));
            values.push_back(std::nextafter(x, 1e308));
        }
    }
    std::uniform_real_distribution<double> level(-40.0, 12.0);
    for (int q = 0; q < 200000; ++q) values.push_back(std::pow(10.0, level(gen)));
    for (std::size_t q = 0; q + 1 < values.size(); ++q) {
        char want[64];
        char got[psdline_cap];
        const int wl = std::snprintf(want, sizeof want, "%10.4e %10.4e \n", values[q], values[q + 1]);
        const std::size_t gl = psdline(got, values[q], values[q + 1]);
        ASSERT_EQ(std::string(got, gl), std::string(want, static_cast<std::size_t>(wl)))
            << values[q] << " " << values[q + 1];
    }
}

// A PSD's text made a piece at a time, with the frequency fields formatted
// once (from another PSD with the same frequencies) or in each line, holds
// the bytes psd_lines hands out: in both conventions, at frequency steps
// whose fields are wider than ten characters, with lines of every width.
TEST(PsdLine, TextInPiecesAndSharedFrequencyFieldsAreTheLinesBytes)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> level(-320.0, 307.0);
    struct c {
        const char* name;
        double df;
        double fs;   // 0: classic
        std::int32_t nlines;
    };
    const c cases[] = {
        {"classic", 0.78126192, 0.0, 32768},
        {"standard", 51200.0 / 65536.0, 51200.0, 32769},
        {"standard, a step of 1", 1.0, 256.0, 129},
        {"classic, fields of 11 characters", 3.3e100, 0.0, 1000},
        {"standard, subnormal step", 4.9e-324, 1e-321, 300},
        {"classic, one line", 12.5, 0.0, 1},
    };
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::vector<double> a(static_cast<std::size_t>(cs.nlines));
        std::vector<double> b(a.size());
        for (std::size_t q = 0; q < a.size(); ++q) {
            a[q] = std::pow(10.0, level(gen));
            b[q] = q % 5 == 0 ? -a[q] : q % 7 == 0 ? 0.0 : 1.0 / (1.0 + static_cast<double>(q));
        }
        psd_summary pa;
        pa.df = cs.df;
        pa.fs = cs.fs;
        pa.nlines = cs.nlines;
        pa.lines = a.data();
        psd_summary pb = pa;
        pb.lines = b.data();
        ASSERT_TRUE(same_frequencies(pa, pb));
        std::vector<frequency_field> fields(a.size());
        frequency_fields(pa, fields.data());
        for (const psd_summary* s : {&pa, &pb}) {
            std::string want;
            psd_lines(*s, [&want](const char* t, std::size_t len) { want.append(t, len); });
            ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), cs.nlines);
            for (const bool shared : {false, true}) {
                for (const std::int32_t piece : {cs.nlines, 1, 512, 1000}) {
                    SCOPED_TRACE(::testing::Message() << (shared ? "shared fields" : "own fields") << ", pieces of "
                                                      << piece);
                    std::vector<char> room(psdline_cap * static_cast<std::size_t>(piece));
                    std::string got;
                    for (std::int32_t from = 0; from < cs.nlines; from += piece) {
                        const std::int32_t to = std::min(cs.nlines, from + piece);
                        got.append(room.data(),
                                   psd_text(*s, from, to, shared ? fields.data() : nullptr, room.data()));
                    }
                    EXPECT_EQ(got, want);
                }
            }
        }
    }
    // Other frequencies are not the same: another step, the other
    // convention's DC line, another count of lines.
    psd_summary x;
    x.df = 2.0;
    x.nlines = 10;
    psd_summary y = x;
    EXPECT_TRUE(same_frequencies(x, y));
    y.df = std::nextafter(2.0, 3.0);
    EXPECT_FALSE(same_frequencies(x, y));
    y = x;
    y.fs = 20.0;
    EXPECT_FALSE(same_frequencies(x, y));
    y = x;
    y.nlines = 11;
    EXPECT_FALSE(same_frequencies(x, y));
}
