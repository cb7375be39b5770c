// The segment-size advisor: the record figures and the table of choices.
#include "state.h"

#include "pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace spectrel;

namespace {

// Runs the advisor over a record of count samples 1/rate apart and returns
// what it printed.
std::string advise_on(int count, double step)
{
    reset_state();
    std::FILE* f = std::tmpfile();
    for (int q = 0; q < count; ++q) std::fprintf(f, "%.6f %d\n", q * step, q % 3);
    std::rewind(f);
    pFile[1] = f;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    advise();
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::fclose(f);
    pFile[1] = nullptr;
    return out;
}

// The samples per segment of the table's first row.
long first_row_length(const std::string& out)
{
    const auto at = out.find("\n 1\t");
    if (at == std::string::npos) return -1;
    double dfv = 0.0;
    long L = 0;
    std::sscanf(out.c_str() + at, "\n 1\t%lf\t%ld", &dfv, &L);
    return L;
}

int rows(const std::string& out)
{
    int count = 0;
    for (std::size_t at = out.find("Error"); (at = out.find("\n ", at + 1)) != std::string::npos;)
        if (out[at + 2] >= '1' && out[at + 2] <= '9') ++count;
    return count;
}

}  // namespace

TEST(Advisor, ThousandSamplesGiveTheSevenRowTable)
{
    const std::string out = advise_on(1000, 0.001);
    const std::string want =
        "\n time 0.000000 to 0.999000 sec"
        "\n dur =      0.9990 sec\tns = 1000 samples"
        "\n dt =    0.000999 sec\tsr =    1001.001 samples/sec "
        "\n"
        "\n Choice\t    DF\t      Samples\tSegments  Dof\t Duration\tStd"
        "\n       \t    (Hz)      per seg  \t\t\t\t        Error"
        "\n 1\t     1.955\t512\t   1\t   2\t    0.5115      0.7155"
        "\n 2\t     3.910\t256\t   3\t   6\t    0.7672      0.5060"
        "\n 3\t     7.820\t128\t   7\t   14\t    0.8951      0.3578"
        "\n 4\t    15.641\t64\t   15\t   30\t    0.9590      0.2530"
        "\n 5\t    31.281\t32\t   31\t   62\t    0.9910      0.1789"
        "\n 6\t    62.563\t16\t   62\t   124\t    0.9910      0.1265"
        "\n 7\t   125.125\t8\t   125\t   250\t    0.9990      0.0894"
        "\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(nrecord, 1000);
}

TEST(Advisor, FirstRowAndRowCountAcrossRecordLengths)
{
    struct c {
        int count;
        long first;
        int rows;
    };
    const c cases[] = {
        {2, 2, 1}, {3, 2, 1}, {4, 4, 1}, {7, 4, 1}, {8, 8, 1}, {15, 8, 1},
        {16, 16, 2}, {1023, 512, 7}, {1024, 1024, 8}, {1025, 1024, 8},
        {65536, 65536, 14}, {131071, 65536, 14}, {131072, 65536, 14},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.count);
        const std::string out = advise_on(cs.count, 0.01);
        EXPECT_EQ(first_row_length(out), cs.first);
        EXPECT_EQ(rows(out), cs.rows);
        EXPECT_EQ(nrecord, cs.count);
    }
}

TEST(Advisor, RecordOfAPowerOfTwoSamplesStartsWithThatLength)
{
    // The largest segment comes from ln(N)/ln 2, which must not fall just
    // short of the whole number when N is a power of two.
    for (int p = 1; p <= 17; ++p) {
        const int count = 1 << p;
        SCOPED_TRACE(count);
        EXPECT_EQ(first_row_length(advise_on(count, 0.001)), std::min(count, 65536));
        if (p >= 2) {
            EXPECT_EQ(first_row_length(advise_on(count - 1, 0.001)), count / 2);
        }
    }
}

TEST(Advisor, LongRecordsStartWithSeveralSegmentsOfTheLargestSize)
{
    const std::string out = advise_on(200000, 0.001);
    EXPECT_NE(out.find("\n 1\t     0.015\t65536\t   2\t   2\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\n 2\t     0.031\t32768\t   6\t   12\t"), std::string::npos) << out;
}
