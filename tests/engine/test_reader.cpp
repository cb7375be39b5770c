// The record reader: the layouts of the input format, the half pair and the
// end of the data, failures (a read error, a number too long to read), the
// line of each pair, and a differential test against the C library's
// formatted reading over seeded random records.
#include "engine/source/record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using spectrel::fault;
using spectrel::text_pairs;

namespace {

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

struct sample {
    double t;
    float a;
    int got;   // values converted: 2, or 1 for the half pair
};

// Reads every pair of an open stream from its current position.
std::vector<sample> read_pairs(text_pairs& src, std::FILE* f, std::size_t limit)
{
    src.start(f);
    std::vector<sample> out;
    for (;;) {
        double t = -1.0;
        float a = -1.0f;
        const int got = src.read(t, a);
        if (got == 0) break;
        out.push_back({t, a, got});
        if (out.size() > limit) break;   // cannot happen; guards the loop
    }
    // Once ended, the data stay ended.
    double t = 0.0;
    float a = 0.0f;
    EXPECT_EQ(src.read(t, a), 0);
    EXPECT_EQ(src.read_time(t), 0);
    return out;
}

std::vector<sample> read_all(const std::string& text)
{
    auto src = std::make_unique<text_pairs>();
    std::FILE* f = testsupport::text_file(text);
    const auto out = read_pairs(*src, f, text.size());
    // A whole file read to its end is no failure, whatever it holds.
    EXPECT_EQ(src->failure(), fault::none);
    // The advisor's reading, which converts only the times, sees the same
    // samples end at the same place.
    std::rewind(f);
    src->start(f);
    std::size_t q = 0;
    double t = 0.0;
    for (int got; (got = src->read_time(t)) != 0; ++q) {
        if (q >= out.size()) break;
        EXPECT_EQ(got, out[q].got) << q;
        EXPECT_TRUE(same_bits(t, out[q].t)) << q;
    }
    EXPECT_EQ(q, out.size());
    EXPECT_EQ(src->failure(), fault::none);
    std::fclose(f);
    return out;
}

// The same record read with the C library: " %lf" then " %f", counting a
// half pair as a sample and ending there.
std::vector<sample> read_with_scanf(const std::string& text)
{
    std::vector<sample> out;
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    for (;;) {
        double t;
        if (std::fscanf(f, " %lf", &t) != 1) break;
        float a = -1.0f;
        if (std::fscanf(f, " %f", &a) != 1) {
            out.push_back({t, -1.0f, 1});
            break;
        }
        out.push_back({t, a, 2});
    }
    std::fclose(f);
    return out;
}

void expect_same(const std::vector<sample>& got, const std::vector<sample>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t q = 0; q < got.size(); ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(got[q].got, want[q].got);
        EXPECT_TRUE(same_bits(got[q].t, want[q].t)) << got[q].t << " vs " << want[q].t;
        if (want[q].got == 2) {
            EXPECT_TRUE(same_bits(got[q].a, want[q].a)) << got[q].a << " vs " << want[q].a;
        }
    }
}

}  // namespace

TEST(Reader, AllLayoutsGiveTheSameSamples)
{
    const char* layouts[] = {
        "0 1.5\n0.1 -2\n0.2 3e-1\n0.3 +4\n",
        "0 1.5\r\n0.1 -2\r\n0.2 3e-1\r\n0.3 +4\r\n",
        "0 1.5 0.1 -2 0.2 3e-1 0.3 +4",
        "0\n1.5\n0.1\n-2\n0.2\n3e-1\n0.3\n+4\n",
        "  \t0\t1.5\n\n0.1\r\n -2 0.2 3E-1\v0.3\f+4.  ",
        "0e0 1.50 .1 -2.0 0.2 .3 3.e-1 4",
    };
    for (const char* text : layouts) {
        SCOPED_TRACE(text);
        const auto s = read_all(text);
        ASSERT_EQ(s.size(), 4u);
        const double t[] = {0, 0.1, 0.2, 0.3};
        const float a[] = {1.5f, -2.0f, 0.3f, 4.0f};
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(s[q].got, 2);
            EXPECT_EQ(s[q].t, t[q]);
            EXPECT_EQ(s[q].a, a[q]);
        }
    }
}

TEST(Reader, WhereTheDataEnd)
{
    struct c {
        std::string text;
        std::size_t samples;
        int last_got;   // 2 for a whole pair, 1 for a half pair
    };
    const c cases[] = {
        {"", 0, 0},
        {" \r\n\t ", 0, 0},
        {"time accel\n0 1\n0.1 2\n", 0, 0},        // a header gives no data
        {"0 1\n0.1 2\n0.2", 3, 1},                 // ends after a time
        {"0 1\n0.1 2\n0.2\n", 3, 1},
        {"0 1\n0.1 oops\n0.2 3\n", 2, 1},          // a word as amplitude
        {"0 1\nend 0.1 2\n", 1, 2},                // a word as time
        {"0 1\n0.1 -\n0.2 3\n", 2, 1},             // the half pair ends the data ...
        {"0 1\n0.1 +-2\n0.2 3\n", 2, 1},           // ... even where a later read could go on
        {std::string("0 1\n0.1 2\n\0 0.2 3\n", 18), 2, 2},   // a NUL byte
        {"0 inf 0.1 -INF 0.2 nan 0.3 NaN", 4, 2},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.text);
        const auto s = read_all(cs.text);
        ASSERT_EQ(s.size(), cs.samples);
        if (cs.samples) {
            EXPECT_EQ(s.back().got, cs.last_got);
        }
    }
    // Infinities and not-a-numbers are numbers like any other.
    const auto s = read_all("0 inf 0.1 -INF 0.2 nan");
    EXPECT_TRUE(std::isinf(s[0].a) && s[0].a > 0);
    EXPECT_TRUE(std::isinf(s[1].a) && s[1].a < 0);
    EXPECT_TRUE(std::isnan(s[2].a));
}

TEST(Reader, HalfPairLeavesTheAmplitudeSlotAlone)
{
    auto src = std::make_unique<text_pairs>();
    std::FILE* f = testsupport::text_file("0.5 2\n0.75\n");
    src->start(f);
    double t = 0.0;
    float a = 0.0f;
    EXPECT_EQ(src->read(t, a), 2);
    a = 42.0f;
    EXPECT_EQ(src->read(t, a), 1);
    EXPECT_EQ(t, 0.75);
    EXPECT_EQ(a, 42.0f);
    EXPECT_EQ(src->read(t, a), 0);
    EXPECT_EQ(src->failure(), fault::none);
    std::fclose(f);
}

TEST(Reader, RoundsLikeTheCLibraryAtTheEdges)
{
    // Values where rounding straight to float differs from rounding to
    // double first, values out of range, and long mantissas.
    const std::string text =
        "0 0.1000000014901161193847656250000001\n"
        "1 1.00000005960464477539062500000001\n"
        "2 1.000000059604644775390625\n"
        "3 3.4028235e38\n"
        "4 3.5e38\n"
        "5 -1e39\n"
        "6 1e-46\n"
        "7 1e-40\n"
        "1e309 -1e-400\n"
        "-1e-400 2.4703282292062327e-324\n"
        "1e-320 0.000000000000000000000000000000000000000000000000000000000001\n"
        "123456789012345678901234567890 1.5\n"
        "+.5e+1 +5.\n";
    expect_same(read_all(text), read_with_scanf(text));
}

TEST(Reader, AgreesWithTheCLibraryOnRandomRecords)
{
    // Records drawn from the input format: signs, points, exponents, tabs,
    // CR LF, pairs across line ends; some end with a word or a half pair.
    // Sizes run past the reader's buffer so numbers straddle refills.
    std::mt19937_64 gen(20121023);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    auto digits = [&](int count) {
        std::string s;
        for (int q = 0; q < count; ++q) s += static_cast<char>('0' + pick(10));
        return s;
    };
    auto number = [&]() {
        std::string s;
        switch (pick(4)) {
        case 0: s += '-'; break;
        case 1: s += '+'; break;
        default: break;
        }
        if (pick(200) == 0) return s + (pick(2) ? "inf" : "nan");
        switch (pick(4)) {
        case 0: s += digits(1 + pick(8)); break;
        case 1: s += digits(1 + pick(6)) + "." + digits(pick(9)); break;
        case 2: s += "." + digits(1 + pick(12)); break;
        default: s += digits(pick(3)) + "." + digits(1 + pick(25)); break;
        }
        if (pick(3) == 0) {
            s += pick(2) ? 'e' : 'E';
            if (pick(2)) s += pick(2) ? '-' : '+';
            s += std::to_string(pick(50) == 0 ? 30 + pick(400) : pick(40));
        }
        return s;
    };
    const char* spaces[] = {" ", "\t", "\n", "\r\n", "  ", " \t ", "\n\n"};
    for (int rec = 0; rec < 12; ++rec) {
        SCOPED_TRACE(rec);
        std::string text;
        const int pairs = rec < 3 ? 1 + pick(20) : 20000 + pick(120000);
        for (int q = 0; q < pairs; ++q) {
            text += number();
            text += spaces[pick(2) ? 0 : pick(7)];
            text += number();
            text += spaces[pick(3) ? 2 : pick(7)];
        }
        switch (rec % 4) {
        case 1: text += "0.5"; break;                 // trailing half pair
        case 2: text += "1.0 word 2.0 3.0\n"; break;  // a word as amplitude
        case 3: text += "stop 1 2\n"; break;          // a word as time
        default: break;
        }
        expect_same(read_all(text), read_with_scanf(text));
    }
}

namespace {

// A record whose numbers sit at every offset around the end of the
// reader's first buffer (1 MiB), each written with many digits so that a
// refill in the middle of one would change its value.
std::string numbers_across_the_first_refill()
{
    std::string text;
    std::mt19937_64 gen(7);
    auto digits = [&](int count) {
        std::string d;
        for (int q = 0; q < count; ++q) d += static_cast<char>('0' + gen() % 10);
        return d;
    };
    int k = 0;
    while (text.size() < text_pairs::bufcap - text_pairs::lookahead - 200) {
        text += std::to_string(k++) + " 1\n";
    }
    // Up past the end of the first buffer and on by more than a look-ahead,
    // in steps of one to 61 characters per number.
    while (text.size() < text_pairs::bufcap + 2 * text_pairs::lookahead) {
        const int len = 1 + static_cast<int>(gen() % 60);
        text += digits(1 + len / 3) + "." + digits(len) + "e-" + std::to_string(gen() % 30);
        text += gen() % 2 ? " " : "\n";
    }
    text += "0.5 ";
    return text;
}

// A number of 70002 characters, more than the reader's look-ahead.
std::string too_long_number()
{
    return "1." + std::string(70000, '0');
}

// Text of pairs up to where a too-long number still starts inside the
// reader's first buffer but runs past its end: `pairs` whole pairs, one per
// line.
std::string padding_to_the_buffer_end(int& pairs)
{
    std::string text;
    pairs = 0;
    while (text.size() < text_pairs::bufcap - text_pairs::lookahead - 100) {
        text += std::to_string(pairs++) + " 1\n";
    }
    return text;
}

}  // namespace

TEST(Reader, NumbersAcrossTheBufferRefillConvertAsStrtodAndStrtof)
{
    // Every value agrees to the bit with strtod (times) and strtof
    // (amplitudes), and with the formatted reading.
    const std::string text = numbers_across_the_first_refill();
    const auto got = read_all(text);
    expect_same(got, read_with_scanf(text));
    const char* p = text.c_str();
    std::size_t q = 0;
    for (;; ++q) {
        char* end = nullptr;
        const double t = std::strtod(p, &end);
        if (end == p) break;
        p = end;
        ASSERT_LT(q, got.size());
        ASSERT_TRUE(same_bits(got[q].t, t)) << q;
        const float a = std::strtof(p, &end);
        if (end == p) {
            EXPECT_EQ(got[q].got, 1);
            ++q;
            break;
        }
        p = end;
        ASSERT_TRUE(same_bits(got[q].a, a)) << q;
    }
    EXPECT_EQ(q, got.size());
    EXPECT_GT(q, text_pairs::bufcap / 64);
}

TEST(Reader, ReadErrorIsAFailureNotTheEndOfTheData)
{
    struct c {
        const char* name;
        std::FILE* (*open)();
        std::size_t pairs;   // whole pairs given before the failure
    };
    const c cases[] = {
        // A directory opens for reading on Linux, and every read of it fails
        // (EISDIR).
        {"directory", [] { return std::fopen("/", "rb"); }, 0},
        {"error_after_data", [] { return testsupport::failing_file("0 1\n0.1 2\n0.2 3\n"); }, 3},
        {"error_after_a_half_pair", [] { return testsupport::failing_file("0 1\n0.1"); }, 1},
        {"error_at_once", [] { return testsupport::failing_file(""); }, 0},
    };
    auto src = std::make_unique<text_pairs>();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        for (bool times_only : {false, true}) {
            SCOPED_TRACE(times_only ? "read_time" : "read");
            std::FILE* f = cs.open();
            if (!f) GTEST_SKIP() << "no failing stream on this C library";
            src->start(f);
            std::size_t whole = 0;
            for (;;) {
                double t = 0.0;
                float a = 0.0f;
                const int got = times_only ? src->read_time(t) : src->read(t, a);
                if (got == 0) break;
                // A half pair cut short by the error is not a sample.
                ASSERT_EQ(got, 2);
                ++whole;
            }
            // The stream really failed: the test is about an error, not
            // about an end of file.
            EXPECT_TRUE(std::ferror(f));
            EXPECT_EQ(whole, cs.pairs);
            EXPECT_EQ(src->failure(), fault::read_error);
            double t = 0.0;
            EXPECT_EQ(src->read_time(t), 0);
            std::fclose(f);
        }
    }
}

TEST(Reader, NumberLongerThanTheLookAheadIsAFailure)
{
    // The long number starts inside the reader's buffer and runs past its
    // end, as a time and as an amplitude; what follows it is never read.
    int pairs = 0;
    const std::string pad = padding_to_the_buffer_end(pairs);
    struct c {
        const char* name;
        std::string text;
        std::int64_t whole;   // pairs read before the failure
    };
    const c cases[] = {
        {"time", pad + too_long_number() + " 2\n3 4\n", pairs},
        {"amplitude", pad + "5 " + too_long_number() + "\n3 4\n", pairs},
        {"longer_than_the_buffer", "0 1\n" + std::string(text_pairs::bufcap + 10, '7') + " 2\n", 1},
        // Wherever it falls: in a small file read whole into the buffer too.
        {"time_in_a_small_file", too_long_number() + " 2\n3 4\n", 0},
        {"amplitude_in_a_small_file", "0 1\n5 " + too_long_number() + "\n3 4\n", 1},
        {"at_the_end_of_a_small_file", "0 1\n5 2\n" + too_long_number(), 2},
        {"one_past_the_look_ahead", "1." + std::string(text_pairs::lookahead - 1, '0') + " 2\n", 0},
    };
    auto src = std::make_unique<text_pairs>();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        for (bool times_only : {false, true}) {
            SCOPED_TRACE(times_only ? "read_time" : "read");
            std::FILE* f = testsupport::text_file(cs.text);
            src->start(f);
            std::int64_t whole = 0;
            int got = 0;
            double t = 0.0;
            float a = 0.0f;
            while ((got = times_only ? src->read_time(t) : src->read(t, a)) == 2) ++whole;
            EXPECT_EQ(got, 0);
            EXPECT_EQ(whole, cs.whole);
            EXPECT_EQ(src->failure(), fault::too_long);
            // The failure is found on the line after the last whole pair.
            EXPECT_EQ(src->line(), cs.whole + 1);
            EXPECT_EQ(src->read(t, a), 0);
            std::fclose(f);
        }
    }
}

TEST(Reader, NumberOfTheLookAheadLengthIsRead)
{
    // 65536 characters: the longest number the reader takes, as a time and
    // as an amplitude, in a small file and across the end of the buffer.
    const std::string longest = "1." + std::string(text_pairs::lookahead - 3, '0') + "5";
    ASSERT_EQ(longest.size(), text_pairs::lookahead);
    int pairs = 0;
    const std::string pad = padding_to_the_buffer_end(pairs);
    const std::string texts[] = {longest + " " + longest + "\n2 3\n",
                                 pad + longest + " " + longest + "\n2 3\n"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        const auto s = read_all(text);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(text.size() > longest.size() * 3 ? pairs + 2 : 2));
        const sample& big = s[s.size() - 2];
        EXPECT_EQ(big.got, 2);
        EXPECT_EQ(big.t, std::strtod(longest.c_str(), nullptr));
        EXPECT_EQ(big.a, std::strtof(longest.c_str(), nullptr));
        EXPECT_EQ(s.back().t, 2.0);
        EXPECT_EQ(s.back().a, 3.0f);
    }
}

TEST(Reader, LineIsThatOfTheLastPairsTime)
{
    // Pair by pair: the line on which its time stands, whatever the layout.
    const std::string text = "0 1\n\n0.1\n2\r\n  0.2 3 0.3\t4\n\n\n0.4\n";
    const std::int64_t want_line[] = {1, 3, 5, 5, 8};
    const int want_got[] = {2, 2, 2, 2, 1};
    auto src = std::make_unique<text_pairs>();
    std::FILE* f = testsupport::text_file(text);
    src->start(f);
    EXPECT_EQ(src->offset(), 0);
    std::int64_t before = 0;
    for (int q = 0; q < 5; ++q) {
        SCOPED_TRACE(q);
        double t = 0.0;
        float a = 0.0f;
        EXPECT_EQ(src->read(t, a), want_got[q]);
        EXPECT_EQ(src->line(), want_line[q]);
        EXPECT_GT(src->offset(), before);
        before = src->offset();
    }
    double t = 0.0;
    EXPECT_EQ(src->read_time(t), 0);
    EXPECT_EQ(src->offset(), static_cast<std::int64_t>(text.size()));
    // A new start forgets the lines read before.
    std::rewind(f);
    src->start(f);
    EXPECT_EQ(src->read_time(t), 2);
    EXPECT_EQ(src->line(), 1);
    EXPECT_EQ(src->read_time(t), 2);
    EXPECT_EQ(src->line(), 3);
    std::fclose(f);
}

TEST(Reader, NoStreamGivesNoData)
{
    auto src = std::make_unique<text_pairs>();
    src->start(nullptr);
    double t = 0.0;
    float a = 0.0f;
    EXPECT_EQ(src->read(t, a), 0);
    EXPECT_EQ(src->failure(), fault::none);
}

TEST(Reader, NumbersOfManyDigitsConvertAsStrtodAndStrtof)
{
    // Up to 19 significant digits (as numpy.savetxt's "%.18e" writes them)
    // over every decimal exponent a double or a float can take, with the
    // subnormals, the overflows and the values halfway between two floats
    // or two doubles: each conversion, to the bit, what the C library gives,
    // through both the reader and convert().
    std::mt19937_64 gen(18);
    std::vector<std::string> numbers;
    char buf[64];
    for (int q = 0; q < 60000; ++q) {
        const int digits = 15 + static_cast<int>(gen() % 5);   // 15 .. 19
        std::string m = std::to_string(1 + gen() % 9);
        for (int d = 1; d < digits; ++d) m += static_cast<char>('0' + gen() % 10);
        const int ex = static_cast<int>(gen() % 680) - 345;
        numbers.push_back((gen() % 2 ? "-" : "") + m.substr(0, 1) + "." + m.substr(1) + "e" + std::to_string(ex));
    }
    for (int q = 0; q < 20000; ++q) {
        // Doubles of every magnitude as "%.18e" prints them, and the points
        // halfway between neighbouring floats and neighbouring doubles.
        std::uint64_t bits = gen();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        std::snprintf(buf, sizeof buf, "%.18e", x);
        numbers.emplace_back(buf);
        const auto fb = static_cast<std::uint32_t>(gen() & 0x7F7FFFFFu);
        float f;
        std::memcpy(&f, &fb, sizeof f);
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
        std::snprintf(buf, sizeof buf, "%.18e", mid);
        numbers.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%.16e", x);
        numbers.emplace_back(buf);
    }
    std::string text;
    for (const auto& s : numbers) {
        double t;
        float a;
        const char* e = s.c_str() + s.size();
        ASSERT_EQ(spectrel::convert(s.c_str(), e, t), e) << s;
        ASSERT_EQ(spectrel::convert(s.c_str(), e, a), e) << s;
        ASSERT_TRUE(same_bits(t, std::strtod(s.c_str(), nullptr))) << s;
        ASSERT_TRUE(same_bits(a, std::strtof(s.c_str(), nullptr))) << s;
        text += s + " " + s + "\n";
    }
    const auto got = read_all(text);
    ASSERT_EQ(got.size(), numbers.size());
    for (std::size_t q = 0; q < numbers.size(); ++q) {
        ASSERT_TRUE(same_bits(got[q].t, std::strtod(numbers[q].c_str(), nullptr))) << numbers[q];
        ASSERT_TRUE(same_bits(got[q].a, std::strtof(numbers[q].c_str(), nullptr))) << numbers[q];
    }
}

// The numbers of the table below, built from their parts: every digit count
// from 1 to 25 split at every point, with and without a sign, over
// exponents that give subnormals, overflows and the edges of the exact
// powers of ten of each type, and the points halfway between two floats.
std::vector<std::string> adversarial_numbers(std::mt19937_64& gen)
{
    std::vector<std::string> out = {"0",      "-0",      "+0",     ".5",        "5.",         "-.5e1",
                                    "0.000",  "1e-45",   "1e-46",  "1.4e-45",   "7e-46",      "3.4028235e38",
                                    "3.5e38", "1e-310",  "4.9e-324", "2.4e-324", "1.7976931348623157e308",
                                    "1e309",  "9007199254740993", "16777217", "1e22", "1e23", "1e10", "1e11"};
    const char* exps[] = {"", "e0", "e+5", "e-5", "E-38", "e-45", "e-320", "e308", "e39", "e-22", "e22", "e-10", "e+10"};
    for (int digits = 1; digits <= 25; ++digits) {
        for (int point = 0; point <= digits; ++point) {
            std::string m;
            for (int d = 0; d < digits; ++d) m += static_cast<char>('0' + gen() % 10);
            m.insert(static_cast<std::size_t>(point), ".");
            if (m == ".") continue;
            const char* sign = gen() % 3 == 0 ? "-" : (gen() % 5 == 0 ? "+" : "");
            out.push_back(sign + m + exps[gen() % (sizeof exps / sizeof *exps)]);
        }
    }
    // The points halfway between neighbouring floats (and just off them),
    // where a float got by way of a double may round the wrong way.
    char buf[64];
    for (int q = 0; q < 400; ++q) {
        const auto fb = static_cast<std::uint32_t>(gen() & 0x7F7FFFFFu);
        float f;
        std::memcpy(&f, &fb, sizeof f);
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
        std::snprintf(buf, sizeof buf, "%.*e", 8 + q % 14, q % 2 ? mid : std::nextafter(mid, 0.0));
        out.emplace_back(buf);
    }
    return out;
}

TEST(Reader, CommonLinesConvertAsStrtodAndStrtofWithTheirLines)
{
    // Lines of two numbers among an empty line, blanks before the time or
    // the line end, a '\r' before it, several blanks and tabs between the
    // numbers, and read by lines a comment line or a comment after the pair.
    // Every pair, read by lines or not, from a file or as a chunk, is the C
    // library's conversion to the bit, on the line it stands on.
    const auto numbers = [] {
        std::mt19937_64 gen(27);
        return adversarial_numbers(gen);
    }();
    const char* seps[] = {" ", "\t", " \t  ", "\t\t"};
    struct want {
        std::string t, a;
        std::int64_t line;
    };
    for (const bool by_lines : {false, true}) {
        std::mt19937_64 gen(by_lines ? 2 : 1);
        const char* ends[] = {"\n", "\r\n", " \n", by_lines ? "\t# note\n" : "\t\n"};
        std::vector<want> wants;
        std::string text;
        std::int64_t line = 1;
        for (int round = 0; round < 4; ++round) {
            for (std::size_t q = 0; q < numbers.size(); ++q) {
                const std::string& t = numbers[q];
                const std::string& a = numbers[(q * 7 + static_cast<std::size_t>(round)) % numbers.size()];
                switch (gen() % 16) {
                case 0:
                    text += by_lines ? "# comment 1 2\n" : "\n";
                    ++line;
                    break;
                case 1:
                    text += "\n";
                    ++line;
                    break;
                case 2: text += "  "; break;
                default: break;
                }
                wants.push_back({t, a, line});
                text += t + seps[gen() % 4] + a + (gen() % 4 == 0 ? ends[gen() % 4] : "\n");
                ++line;
            }
        }
        for (const int way : {0, 1, 2, 3}) {
            // From a file or as a chunk, each pair by read() or the common
            // lines by read_common() in blocks of 1 to 64 pairs.
            const bool chunk = way % 2 == 1;
            const bool common = way >= 2;
            SCOPED_TRACE(std::string(by_lines ? "by lines" : "free") + (chunk ? ", chunk" : ", file") +
                         (common ? ", common lines in blocks" : ""));
            auto src = std::make_unique<text_pairs>();
            spectrel::record_checks checks;
            checks.lines = by_lines;
            src->set_checks(checks);
            std::FILE* f = nullptr;
            // The chunk: every line but the first, its lines counted from
            // its own first line.
            const std::int64_t skipped_lines = chunk ? 1 : 0;
            if (chunk) {
                const std::size_t from = text.find('\n') + 1;
                ASSERT_LE(text.size() - from, text_pairs::bufcap);
                src->start_chunk(text.data() + from, text.size() - from);
            } else {
                f = testsupport::text_file(text);
                src->start(f);
            }
            std::size_t q = 0;
            while (q < wants.size() && wants[q].line <= skipped_lines) ++q;
            std::size_t by_common = 0;
            while (q < wants.size()) {
                double tb[64];
                float ab[64];
                std::int32_t lb[64];
                std::int32_t k = 0;
                if (common) {
                    const auto n = static_cast<std::int32_t>(1 + gen() % 64);
                    k = src->read_common(tb, ab, lb, 1, n);
                    ASSERT_LE(k, n);
                    ASSERT_LE(static_cast<std::size_t>(k), wants.size() - q);
                    by_common += static_cast<std::size_t>(k);
                } else {
                    ASSERT_EQ(src->read(tb[0], ab[0]), 2) << wants[q].t << " " << wants[q].a;
                    lb[0] = static_cast<std::int32_t>(src->line() - 1);
                    k = 1;
                }
                for (std::int32_t j = 0; j < k; ++j, ++q) {
                    SCOPED_TRACE(wants[q].t + " " + wants[q].a);
                    EXPECT_TRUE(same_bits(tb[j], std::strtod(wants[q].t.c_str(), nullptr)));
                    EXPECT_TRUE(same_bits(ab[j], std::strtof(wants[q].a.c_str(), nullptr)));
                    ASSERT_EQ(lb[j] + 1, wants[q].line - skipped_lines);
                }
                if (k > 0) {
                    ASSERT_EQ(src->line(), wants[q - 1].line - skipped_lines);
                }
                if (common && k == 0 && q < wants.size()) {
                    // A line read_common() leaves to read().
                    SCOPED_TRACE(wants[q].t + " " + wants[q].a);
                    double t = 0.0;
                    float a = 0.0f;
                    ASSERT_EQ(src->read(t, a), 2);
                    EXPECT_TRUE(same_bits(t, std::strtod(wants[q].t.c_str(), nullptr)));
                    EXPECT_TRUE(same_bits(a, std::strtof(wants[q].a.c_str(), nullptr)));
                    ASSERT_EQ(src->line(), wants[q].line - skipped_lines);
                    ++q;
                }
            }
            // Most of these numbers convert by the quick ways, and most lines
            // are common: read_common() must have taken a good share.
            if (common) {
                EXPECT_GT(by_common, wants.size() / 4);
            }
            double t = 0.0;
            float a = 0.0f;
            EXPECT_EQ(src->read(t, a), 0);
            EXPECT_EQ(src->failure(), fault::none);
            EXPECT_EQ(src->position_line(), line - skipped_lines);
            if (f) std::fclose(f);
        }
    }
}

namespace {

// What a reader shows after a read: the pair and where the reading stands.
struct read_state {
    int got = 0;
    double t = 0.0;
    float a = 0.0f;
    std::int64_t line = 0, position_line = 0, offset = 0;
};

read_state state_of(const text_pairs& src, int got, double t, float a)
{
    return {got, t, a, src.line(), src.position_line(), src.offset()};
}

void expect_same_state(const read_state& x, const read_state& y)
{
    EXPECT_EQ(x.got, y.got);
    EXPECT_TRUE(same_bits(x.t, y.t)) << x.t << " " << y.t;
    EXPECT_TRUE(same_bits(x.a, y.a)) << x.a << " " << y.a;
    EXPECT_EQ(x.line, y.line);
    EXPECT_EQ(x.position_line, y.position_line);
    EXPECT_EQ(x.offset, y.offset);
}

// Reads the record six ways (by lines, by lines skipping text, free; from a
// file or as a chunk), once pair by pair with read() and once taking the
// common lines in blocks of random size with read_common() (and the times with
// read_common_times() against read_time()): the pairs, their lines, the
// position and offset after each block, and how the data end must agree.
// Adds to by_layout the lines the block reading took by their layout.
// Starts r on text, as a chunk or from a file: the file, for the caller to
// close (null for a chunk).
std::FILE* start_on(text_pairs& r, const spectrel::record_checks& c, bool chunk, const std::string& text)
{
    r.set_checks(c);
    if (chunk) {
        r.start_chunk(text.data(), text.size());
        return nullptr;
    }
    std::FILE* f = testsupport::text_file(text);
    r.start(f);
    return f;
}

void expect_blocks_as_pair_by_pair(const std::string& name, const std::string& text, std::int64_t& by_layout)
{
    for (const int way : {0, 1, 2, 3, 4, 5}) {
        // By lines, by lines skipping text, or free; from a file or as
        // a chunk (what fits in the buffer).
        const bool chunk = way % 2 == 1;
        if (chunk && text.size() > text_pairs::bufcap) continue;
        spectrel::record_checks checks;
        checks.lines = way < 4;
        checks.skip_text = way >= 2 && way < 4;
        SCOPED_TRACE(name + (checks.lines ? (checks.skip_text ? ", skipping text" : ", by lines") : ", free") +
                     (chunk ? ", chunk" : ", file"));
        auto one = std::make_unique<text_pairs>();
        auto blocks = std::make_unique<text_pairs>();
        std::FILE* f = start_on(*one, checks, chunk, text);
        std::FILE* g = start_on(*blocks, checks, chunk, text);
        std::vector<read_state> want;
        for (;;) {
            double t = 0.0;
            float a = 0.0f;
            const int got = one->read(t, a);
            want.push_back(state_of(*one, got, t, a));
            if (got == 0) break;
        }
        std::mt19937_64 gen(static_cast<std::uint64_t>(way) + 5);
        std::size_t q = 0;
        std::size_t by_common = 0;
        while (q < want.size()) {
            double tb[40];
            float ab[40];
            std::int32_t lb[40];
            const auto n = static_cast<std::int32_t>(1 + gen() % 40);
            const std::int32_t k = blocks->read_common(tb, ab, lb, 0, n);
            ASSERT_LE(k, n);
            ASSERT_LE(static_cast<std::size_t>(k), want.size() - q - 1) << "pairs past the data's end";
            for (std::int32_t j = 0; j < k; ++j) {
                const read_state& w = want[q + static_cast<std::size_t>(j)];
                ASSERT_EQ(w.got, 2);
                EXPECT_TRUE(same_bits(tb[j], w.t));
                EXPECT_TRUE(same_bits(ab[j], w.a));
                EXPECT_EQ(lb[j], w.line);
            }
            q += static_cast<std::size_t>(k);
            by_common += static_cast<std::size_t>(k);
            if (k > 0) {
                const read_state& w = want[q - 1];
                expect_same_state(state_of(*blocks, 2, w.t, w.a), w);
            }
            double t = 0.0;
            float a = 0.0f;
            const int got = blocks->read(t, a);
            expect_same_state(state_of(*blocks, got, t, a), want[q]);
            ++q;
            if (got == 0) break;
        }
        EXPECT_EQ(q, want.size());
        EXPECT_EQ(blocks->failure(), one->failure());
        EXPECT_EQ(blocks->ended_at_text(), one->ended_at_text());
        EXPECT_EQ(blocks->skipped(), one->skipped());
        EXPECT_EQ(blocks->first_skipped_line(), one->first_skipped_line());
        const spectrel::failure x = blocks->why();
        const spectrel::failure y = one->why();
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.line, y.line);
        EXPECT_EQ(x.detail, y.detail);
        EXPECT_EQ(std::string(x.quote, x.quote_size), std::string(y.quote, y.quote_size));
        // The times alone (the amplitudes stepped over) in blocks, as
        // read_time() gives them.
        auto times = std::make_unique<text_pairs>();
        auto blocks_t = std::make_unique<text_pairs>();
        std::FILE* h1 = start_on(*times, checks, chunk, text);
        std::FILE* h2 = start_on(*blocks_t, checks, chunk, text);
        std::vector<read_state> want_t;
        for (;;) {
            double t = 0.0;
            const int got = times->read_time(t);
            want_t.push_back(state_of(*times, got, t, 0.0f));
            if (got == 0) break;
        }
        q = 0;
        while (q < want_t.size()) {
            double tb[40];
            std::int32_t lb[40];
            const auto n = static_cast<std::int32_t>(1 + gen() % 40);
            const std::int32_t k = blocks_t->read_common_times(tb, lb, 0, n);
            ASSERT_LE(k, n);
            ASSERT_LE(static_cast<std::size_t>(k), want_t.size() - q - 1) << "times past the data's end";
            for (std::int32_t j = 0; j < k; ++j) {
                const read_state& w = want_t[q + static_cast<std::size_t>(j)];
                ASSERT_EQ(w.got, 2);
                EXPECT_TRUE(same_bits(tb[j], w.t));
                EXPECT_EQ(lb[j], w.line);
            }
            q += static_cast<std::size_t>(k);
            if (k > 0) expect_same_state(state_of(*blocks_t, 2, tb[k - 1], 0.0f), want_t[q - 1]);
            double t = 0.0;
            const int got = blocks_t->read_time(t);
            expect_same_state(state_of(*blocks_t, got, t, 0.0f), want_t[q]);
            ++q;
            if (got == 0) break;
        }
        EXPECT_EQ(q, want_t.size());
        EXPECT_EQ(blocks_t->failure(), times->failure());
        EXPECT_EQ(blocks_t->ended_at_text(), times->ended_at_text());
        if (h1) std::fclose(h1);
        if (h2) std::fclose(h2);
        // The long record's common lines go the quick way (read freely,
        // its data end at its first comment).
        if (checks.lines && text.size() > 100000) {
            EXPECT_GT(by_common, want.size() / 2);
        }
        by_layout += blocks->lines_by_layout() + blocks_t->lines_by_layout();
        if (f) std::fclose(f);
        if (g) std::fclose(g);
    }
}

}  // namespace

TEST(Reader, CommonLinesInBlocksReadAsPairByPair)
{
    // read_common() takes what it can and leaves the rest to read(): the
    // pairs, their lines, the position and offset after each block, and how
    // the data end (failure, quote, text, lines skipped) are those of read()
    // alone; so are read_common_times()'s against read_time()'s, for every kind of line around the common ones, by lines and
    // not, from a file (past several refills of the buffer) and as a chunk.
    std::string big;
    for (int q = 0; q < 30000; ++q) {
        char line[64];
        std::snprintf(line, sizeof line, "%.6f\t%.6e\n", q / 1000.0, std::sin(q * 0.1) * 3e-3);
        big += line;
        if (q % 997 == 0) big += "# note\n";
        if (q % 1499 == 0) big += "\n";
        if (q % 2003 == 0) big += "1.2345678901234567890123 -4.5\n";   // 20+ digits: not the quick way
        if (q % 3001 == 0) big += " 7 8 \r\n";
    }
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"common lines", "0.000000\t1.000000e+00\n0.001000\t-2.500000e-01\n0.002000\t3.000000e-07\n"},
        {"no last line end", "1 2\n3 4"},
        {"CRLF and trailing blanks", "1 2\r\n3\t4 \t\r\n5  6\n"},
        {"comments and blank lines", "# head\n1 2\n\n# mid\n3 4 # after\n5 6\n"},
        {"stray text", "1 2\n3 4\nhello\n5 6\n"},
        {"decimal commas", "1 2\n1,5;2,5\n"},
        {"three numbers", "1 2\n3 4 5\n6 7\n"},
        {"one number", "1 2\n3\n4 5\n"},
        {"two pairs on a line", "1 2 3 4\n5 6\n"},
        {"no blank between", "1 2\n1.5-2.5\n3 4\n"},
        {"inf and nan", "1 2\n3 inf\n4 nan\n5 6\n"},
        {"vertical tab and form feed", "1\v2\n3\f4\n5 6\n"},
        {"hex and words", "1 2\n0x10 3\n4 5e\n6 7\n"},
        {"many digits", "1.00000000000000000000001 2.0000000000000000000000001\n3 4\n"},
        {"subnormal and huge", "1e-320 1e-50\n2 1e39\n1e400 3\n4 5\n"},
        {"signs", "+1 -2\n-0 +0\n+-1 2\n3 4\n"},
        {"leading blanks", "  1 2\n\t3 4\n5 6\n"},
        {"empty", ""},
        {"big, with odd lines", big},
    };
    std::int64_t by_layout = 0;
    for (const auto& c : cases) expect_blocks_as_pair_by_pair(c.name, c.text, by_layout);
}

namespace {

// The formats of the records below: a name, and the line of a pair.
struct line_format {
    const char* name;
    std::string (*line)(double t, double a);
};

// The n bytes snprintf wrote at b.
std::string printed(const char* b, int n)
{
    return std::string(b, static_cast<std::size_t>(n));
}

const line_format tab_e = {"%.6f\\t%.6e", [](double t, double a) {
                               char b[96];
                               return printed(b, std::snprintf(b, sizeof b, "%.6f\t%.6e\n", t, a));
                           }};
const line_format tab_upper_e = {"%.6f\\t%.6E", [](double t, double a) {
                                     char b[96];
                                     return printed(b, std::snprintf(b, sizeof b, "%.6f\t%.6E\n", t, a));
                                 }};
const line_format formats[] = {
    tab_e,
    {"%.6f %.6f", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%.6f %.6f\n", t, a));
     }},
    {"%.18e %.18e", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%.18e %.18e\n", t, a));
     }},
    {"%.3f  %.9E CRLF", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%.3f  %.9E\r\n", t, a));
     }},
    {"%g %g", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%g %g\n", t, a));
     }},
    {"%.0f %.0f", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%.0f %.0f\n", t, a));
     }},
    {"%.6f\\t%.6e and blanks", [](double t, double a) {
         char b[96];
         return printed(b, std::snprintf(b, sizeof b, "%.6f\t%.6e \t\n", t, a));
     }},
};

// A regular run of the format: times from t0 by steps of dt, amplitudes of
// magnitude `scale` whose signs flip.
std::string run_of(const line_format& f, int lines, double t0, double dt, double scale)
{
    std::string s;
    for (int q = 0; q < lines; ++q) s += f.line(t0 + q * dt, scale * std::sin(q * 0.7 + 0.3));
    return s;
}

}  // namespace

TEST(Reader, LinesOfOneLayoutReadAsPairByPair)
{
    // Lines that keep one layout are read by it, each verified; the reading
    // in blocks must stay that of read() alone wherever the layout changes or
    // a line breaks it. The records: the common formats with times crossing
    // powers of ten and signs flipping; runs of odd layouts; and a regular
    // run with one line changed at each of its bytes in every way.
    struct record {
        std::string name;
        std::string text;
    };
    std::vector<record> regular;
    for (const line_format& fmt : formats) {
        std::string s;
        // Times negative to positive, across 10, 100 and 10^6; amplitudes
        // whose exponent's sign and integer width change, and zero.
        s += run_of(fmt, 300, -0.05, 0.0005, 3e-3);
        s += run_of(fmt, 300, 9.95, 0.0005, 50.0);
        s += run_of(fmt, 300, 99.95, 0.0005, 0.0);
        s += run_of(fmt, 300, 999999.95, 0.0005, 1e4);
        regular.push_back({std::string("regular ") + fmt.name, s});
    }
    // A record of more than two buffers, read past its refills.
    regular.push_back({"regular, long", run_of(tab_e, 40000, 0.0, 5e-5, 2.0)});
    std::int64_t by_layout = 0;
    std::int64_t lines = 0;
    for (const record& r : regular) {
        expect_blocks_as_pair_by_pair(r.name, r.text, by_layout);
        for (char c : r.text) lines += c == '\n';
    }
    // Read by lines and as a chunk, pairs and times, most lines are taken by
    // their layout (the long record is not a chunk: 4 ways of 6).
    EXPECT_GT(by_layout, lines * 4);

    const std::string base = run_of(tab_e, 40, 9.9995, 0.0001, 3e-3);
    const std::string head = base.substr(0, base.find('\n', base.size() / 2) + 1);
    const std::size_t line_end = base.find('\n', head.size());
    const std::string victim = base.substr(head.size(), line_end + 1 - head.size());
    const std::string rest = base.substr(line_end + 1);
    std::vector<record> broken = {
        {"one line of another width", head + "10.00\t-1.500000e-03\n" + rest},
        {"amplitude underflows", head + "10.000000\t1.000000e-100\n" + rest},
        {"amplitude overflows", head + "10.000000\t1.000000e+100\n" + rest},
        {"a comment", head + "# 1 2\n" + rest},
        {"a comment after the pair", head + victim.substr(0, victim.size() - 1) + " # c\n" + rest},
        {"a blank line", head + "\n" + rest},
        {"a half pair", head + "10.000000\n" + rest},
        {"a half pair at the end", base + "10.000000\n"},
        {"three numbers", head + victim.substr(0, victim.size() - 1) + " 4\n" + rest},
        {"CRLF from here on", head + [&] {
             std::string x;
             for (char c : victim + rest) x += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return x;
         }()},
        {"uppercase exponent", head + run_of(tab_upper_e, 20, 10.0, 0.0001, 3e-3)},
        {"plus signs", head + "+10.000000\t+1.500000e-03\n" + rest},
        {"leading zero", head + "010.00000\t1.500000e-03\n" + rest},
        {"no last line end", base.substr(0, base.size() - 1)},
        {"a word of the same width", head + "10.000000\t1.500000e-0x\n" + rest},
    };
    // The victim line changed at each byte in each way: another byte put in
    // its place (a letter, a digit, a blank, a sign, a point, a zero byte),
    // the byte dropped, or a byte put before it.
    for (std::size_t j = 0; j < victim.size(); ++j) {
        for (const char c : {'x', '7', ' ', '\t', '-', '+', '.', 'e', '\0', '\r'}) {
            std::string v = victim;
            if (v[j] == c) continue;
            v[j] = c;
            broken.push_back({"byte " + std::to_string(j) + " made " + std::to_string(static_cast<int>(c)), head + v + rest});
        }
        std::string dropped = victim;
        dropped.erase(j, 1);
        broken.push_back({"byte " + std::to_string(j) + " dropped", head + dropped + rest});
        for (const char c : {'5', ' ', '-'}) {
            std::string v = victim;
            v.insert(j, 1, c);
            broken.push_back({"before byte " + std::to_string(j) + " " + std::to_string(static_cast<int>(c)), head + v + rest});
        }
    }
    // The record cut short inside its last line, as a chunk may end.
    for (std::size_t j = 1; j < victim.size() + 2; ++j)
        broken.push_back({"cut " + std::to_string(j) + " bytes short", base.substr(0, base.size() - j)});
    for (const record& r : broken) expect_blocks_as_pair_by_pair(r.name, r.text, by_layout);
}
