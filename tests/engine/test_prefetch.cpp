// Reading ahead on a second thread against reading straight through: the
// same pairs, counts, lines, end of the data and failure, for records that
// cross the read-ahead's chunks and the reader's buffer at every kind of
// place, and for records that end early or fail.
#include "columns.h"
#include "prefetch.h"
#include "record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace spectrel;
using namespace testsupport;

namespace {

struct got {
    int n;
    double t;
    float a;
    std::int64_t line;
};

bool same(const got& x, const got& y)
{
    return x.n == y.n && std::memcmp(&x.t, &y.t, sizeof x.t) == 0 && std::memcmp(&x.a, &y.a, sizeof x.a) == 0 &&
           x.line == y.line;
}

// Reads text through a plain reader and through the read-ahead (with the
// amplitudes or the times only) and counts the pairs that differ.
void compare(const std::string& text, bool times_only, std::int64_t& pairs, int& differ,
             source_failure& failure)
{
    auto plain = std::make_unique<text_pairs>();
    auto inner = std::make_unique<text_pairs>();
    auto ahead = std::make_unique<prefetch>();
    std::FILE* f1 = text_file(text);
    std::FILE* f2 = text_file(text);
    ASSERT_TRUE(f1 && f2);
    plain->start(f1);
    inner->start(f2);
    ahead->start(*inner, times_only);
    pairs = 0;
    differ = 0;
    for (;;) {
        got x{0, -1.0, -1.0f, 0};
        got y{0, -1.0, -1.0f, 0};
        x.n = times_only ? plain->read_time(x.t) : plain->read(x.t, x.a);
        x.line = plain->line();
        y.n = times_only ? ahead->read_time(y.t) : ahead->read(y.t, y.a);
        y.line = ahead->line();
        if (!same(x, y)) ++differ;
        if (x.n == 0 || y.n == 0) break;
        ++pairs;
    }
    // Once ended, the data stay ended.
    double t = 0.0;
    float a = 0.0f;
    if (ahead->read(t, a) != 0) ++differ;
    if (plain->failure() != ahead->failure()) ++differ;
    failure = ahead->failure();
    ahead->stop();
    std::fclose(f1);
    std::fclose(f2);
}

std::string random_record(std::mt19937& rng, std::int64_t count)
{
    std::uniform_real_distribution<double> amp(-3.0, 3.0);
    std::uniform_int_distribution<int> layout(0, 9);
    std::string s;
    char b[64];
    for (std::int64_t q = 0; q < count; ++q) {
        const int l = layout(rng);
        const char* sep = l == 0 ? "\r\n" : l == 1 ? "  " : "\t";
        std::snprintf(b, sizeof b, "%.6f%s%.*e%s", static_cast<double>(q) * 1e-4, sep, l % 8, amp(rng),
                      l == 2 ? " " : "\n");
        s += b;
    }
    return s;
}

}  // namespace

TEST(Prefetch, GivesWhatTheSourceGivesInTheSameOrder)
{
    std::mt19937 rng(4321);
    struct c {
        const char* name;
        std::string text;
        source_failure failure;
    };
    // Around the chunk size (4096 pairs), around the 1 MiB buffer, a half
    // pair at the end, text ending the data, and empty input.
    const c cases[] = {
        {"empty", "", source_failure::none},
        {"one_pair", "0 1\n", source_failure::none},
        {"chunk_minus_one", random_record(rng, 4095), source_failure::none},
        {"chunk", random_record(rng, 4096), source_failure::none},
        {"chunk_plus_one", random_record(rng, 4097), source_failure::none},
        {"several_buffers", random_record(rng, 150000), source_failure::none},
        {"half_pair_after_chunks", random_record(rng, 8192) + "9.5\n", source_failure::none},
        {"word_ends_the_data", random_record(rng, 5000) + "end\n" + random_record(rng, 10), source_failure::none},
        {"too_long", random_record(rng, 6000) + "1." + std::string(70000, '0') + " 2\n", source_failure::too_long},
    };
    for (const auto& cs : cases) {
        for (bool times_only : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cs.name << (times_only ? " times" : " pairs"));
            std::int64_t pairs = 0;
            int differ = 0;
            source_failure failure = source_failure::none;
            compare(cs.text, times_only, pairs, differ, failure);
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(failure, cs.failure);
        }
    }
}

TEST(Prefetch, ReadErrorComesAfterThePairsBeforeIt)
{
    const std::string text = "0 1\n0.1 2\n0.2 3\n";
    std::FILE* f = failing_file(text);
    if (!f) GTEST_SKIP() << "no failing stream on this C library";
    auto inner = std::make_unique<text_pairs>();
    auto ahead = std::make_unique<prefetch>();
    inner->start(f);
    ahead->start(*inner, false);
    double t = 0.0;
    float a = 0.0f;
    int pairs = 0;
    while (ahead->read(t, a) == 2) ++pairs;
    EXPECT_EQ(pairs, 3);
    EXPECT_EQ(ahead->failure(), source_failure::read_error);
    ahead->stop();
    std::fclose(f);
}

TEST(Prefetch, StoppedEarlyEndsItsThread)
{
    // The loop may stop reading long before the data end (an error in a
    // segment): stop() must not wait for the rest of the record.
    std::mt19937 rng(7);
    const std::string text = random_record(rng, 100000);
    std::FILE* f = text_file(text);
    ASSERT_TRUE(f);
    auto inner = std::make_unique<text_pairs>();
    auto ahead = std::make_unique<prefetch>();
    inner->start(f);
    ahead->start(*inner, false);
    double t = 0.0;
    float a = 0.0f;
    for (int q = 0; q < 10; ++q) ASSERT_EQ(ahead->read(t, a), 2);
    ahead->stop();
    // The source was not read to its end: at most the chunks ahead.
    EXPECT_LT(inner->offset(), static_cast<std::int64_t>(text.size()));
    std::fclose(f);
}

TEST(Prefetch, ColumnSourceFailuresKeepTheirLine)
{
    auto inner = std::make_unique<column_pairs>();
    auto ahead = std::make_unique<prefetch>();
    std::string text = "time,a\n";
    for (int q = 0; q < 5000; ++q) text += std::to_string(q) + "," + std::to_string(q % 7) + "\n";
    text += "5000,\n";
    std::FILE* f = text_file(text);
    ASSERT_TRUE(f);
    inner->start(f, 1, 2, 0.0);
    ahead->start(*inner, false);
    double t = 0.0;
    float a = 0.0f;
    int pairs = 0;
    while (ahead->read(t, a) == 2) ++pairs;
    EXPECT_EQ(pairs, 5000);
    EXPECT_EQ(ahead->failure(), source_failure::bad_line);
    EXPECT_EQ(ahead->line(), 5002);
    ahead->stop();
    std::fclose(f);
}
