// Scaling of the power sums into the one-sided PSD, the PSD file, the peak
// and the overall rms.
#include "outfile.h"
#include "psdline.h"
#include "state.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

using namespace spectrel;
using testsupport::tempdir;

namespace {

struct psd_out {
    std::string file;
    std::string console;
};

psd_out run_psd(const std::vector<double>& sums, std::int32_t averages, double step)
{
    tempdir dir;
    const std::string name = dir / "out.psd";
    reset_state();
    nsegment = static_cast<std::int32_t>(sums.size());
    nave = averages;
    df = step;
    for (std::size_t q = 0; q < sums.size(); ++q) mag[q] = sums[q];
    EXPECT_EQ(outfile::open(name.c_str(), nullptr), outfile::opened::ok);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    psd();
    std::fflush(stdout);
    psd_out r{testsupport::read_file(name), ::testing::internal::GetCapturedStdout()};
    EXPECT_FALSE(outerr);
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
    EXPECT_EQ(mag[4], 7.0);   // untouched
    // rms = sqrt(df * (2 + 0.5 + 1)), without the DC line.
    EXPECT_EQ(rms, std::sqrt(3.5 * 0.5));
    EXPECT_EQ(peak, 2.0);
    EXPECT_NE(r.console.find("\n\n\n m= 8\n df =  5.000e-01 \n nave = 2 "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("\n\n The peak is:       0.5 Hz         2 G^2/Hz \n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("\n overall rms =  1.323e+00 "), std::string::npos) << r.console;
}

TEST(Psd, PeakRules)
{
    struct c {
        const char* name;
        std::vector<double> sums;
        const char* peak_line;
    };
    const c cases[] = {
        // Equal largest lines: the lower frequency is reported.
        {"tie", {0, 1, 3, 3, 0, 3, 3, 1}, "The peak is:         2 Hz         6 G^2/Hz"},
        // A large DC line is never the peak.
        {"dc", {100, 1, 2, 1, 0, 1, 2, 1}, "The peak is:         2 Hz         4 G^2/Hz"},
        // No line above 0: the peak and its frequency print as 0.
        {"none", {5, 0, 0, 0, 0, 0, 0, 0}, "The peak is:         0 Hz         0 G^2/Hz"},
        {"two_lines", {4, 1}, "The peak is:         0 Hz         0 G^2/Hz"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto r = run_psd(cs.sums, 1, 1.0);
        EXPECT_NE(r.console.find(cs.peak_line), std::string::npos) << r.console;
    }
}

TEST(Psd, TwoSampleSegmentWritesTheDcLineAlone)
{
    // Samples 1 and 3, 0.01 s apart: mag[0] = 4, df = 100 Hz.
    const auto r = run_psd({4.0, 1.0}, 1, 100.0);
    EXPECT_EQ(r.file, "0.0000e+00 4.0000e-02 \n");
    EXPECT_EQ(rms, 0.0);
    EXPECT_NE(r.console.find("\n overall rms =  0.000e+00 "), std::string::npos);
}

TEST(Psd, LargestSegmentWritesHalfItsLines)
{
    std::vector<double> sums(65536, 1.0);
    const auto r = run_psd(sums, 3, 0.25);
    std::size_t lines = 0;
    for (char c : r.file) lines += c == '\n';
    EXPECT_EQ(lines, 32768u);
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
    for (std::size_t q = 0; q + 1 < values.size(); ++q) {
        char want[64];
        char got[psdline_cap];
        const int wl = std::snprintf(want, sizeof want, "%10.4e %10.4e \n", values[q], values[q + 1]);
        const std::size_t gl = psdline(got, values[q], values[q + 1]);
        ASSERT_EQ(std::string(got, gl), std::string(want, static_cast<std::size_t>(wl)))
            << values[q] << " " << values[q + 1];
    }
}
