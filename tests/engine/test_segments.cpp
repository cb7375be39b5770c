// The segment readers: the first segment with its time step and frequency
// step, later segments built from the retained half, their statistics, and
// the end of the data.
#include "pairs.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace spectrel;

namespace {

struct Segments : ::testing::Test {
    std::FILE* f = nullptr;

    void open(const std::string& text, std::int32_t nseg)
    {
        reset_state();
        f = std::tmpfile();
        std::fputs(text.c_str(), f);
        std::rewind(f);
        pFile[1] = f;
        pairs::start(f);
        nsegment = nseg;
        nhs = nseg / 2;
        iflag = flag_ready;
    }

    void TearDown() override
    {
        if (f) std::fclose(f);
        pFile[1] = nullptr;
    }
};

}  // namespace

TEST_F(Segments, FirstSegmentSetsTheStepsFromItsFirstAndLastTime)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5 6\n", 4);
    read2();
    EXPECT_EQ(iflag, flag_ready);
    EXPECT_EQ(ns, 4);
    EXPECT_EQ(time1, 0.0);
    EXPECT_EQ(spectrel::time, 0.3);
    EXPECT_DOUBLE_EQ(dt, 0.1);
    EXPECT_DOUBLE_EQ(sr, 10.0);
    EXPECT_DOUBLE_EQ(dur, 0.3);
    // 1/((N-1) dt), not 1/(N dt).
    EXPECT_DOUBLE_EQ(df, 1.0 / 0.3);
    EXPECT_EQ(ave, 2.5);
    EXPECT_DOUBLE_EQ(grms, std::sqrt(7.5));
    EXPECT_DOUBLE_EQ(std_dev, std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(kurt, (1 + 16 + 81 + 256) / (1.25 * 1.25 * 4));
    for (int t = 0; t < 4; ++t) EXPECT_EQ(y[t].re, static_cast<float>(t + 1));
}

TEST_F(Segments, LaterSegmentsCarryTheRawHalfAndUseItsMean)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5 6\n0.6 7\n", 4);
    read2();
    holddat();
    ave = 0.0;
    meanremove(nsegment);   // conditioning must not reach the next segment
    read3();
    EXPECT_EQ(iflag, flag_ready);
    EXPECT_EQ(ns, 2);
    const float want[] = {3, 4, 5, 6};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(y[t].re, want[t]) << t;
        EXPECT_EQ(y[t].im, 0.0f) << t;
    }
    // The statistics are those of the retained half, 3 and 4.
    EXPECT_EQ(ave, 3.5);
    EXPECT_NEAR(std_dev, 0.5, 1e-12);
    EXPECT_EQ(spectrel::time, 0.3);   // later time stamps are dropped
    holddat();
    // One sample left over: not a half segment, so the data end.
    read3();
    EXPECT_EQ(iflag, flag_end);
    EXPECT_EQ(ns, 1);
}

TEST_F(Segments, TrailingTimeAddsASampleOfZero)
{
    open("0 1\n0.1 2\n0.2 3\n0.3 4\n0.4 5\n0.5", 4);
    read2();
    holddat();
    read3();
    EXPECT_EQ(iflag, flag_ready);
    EXPECT_EQ(y[2].re, 5.0f);
    EXPECT_EQ(y[3].re, 0.0f);
    holddat();
    read3();
    EXPECT_EQ(iflag, flag_end);
    EXPECT_EQ(ns, 0);
}

TEST_F(Segments, ShortFirstSegmentSetsTheEndFlagAndKeepsTheSteps)
{
    open("0 1\n0.1 2\n0.2 3\n", 4);
    df = 123.0;
    read2();
    EXPECT_EQ(iflag, flag_end);
    EXPECT_EQ(ns, 3);
    EXPECT_EQ(df, 123.0);
}
