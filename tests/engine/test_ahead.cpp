// The segment pass's chunked reading against one reader over the whole
// input: every read (values to the bit, count, line), and how the data end
// (failure, line, quote, text, lines left), the same for records whose
// trouble falls in a later chunk, across chunk ends, or nowhere.
#include "engine/pipeline.h"
#include "engine/source/ahead.h"
#include "engine/source/checks.h"
#include "engine/source/record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace spectrel;
using testsupport::failing_file;
using testsupport::text_file;

namespace {

// One read as the caller sees it: the count returned, the time, the amplitude and the line the
// reader then reports.
struct step {
    int got;
    double t;
    float a;
    std::int64_t line;
    bool operator==(const step& o) const
    {
        // Bits are compared, so a NaN amplitude equals itself, which == would deny, and -0.0
        // differs from 0.0.
        return got == o.got && std::memcmp(&t, &o.t, sizeof t) == 0 && std::memcmp(&a, &o.a, sizeof a) == 0 &&
               line == o.line;
    }
};

struct reading {
    std::vector<step> steps;
    fault fail = fault::none;
    failure why;
    bool ended_at_text = false;
    std::int64_t lines_left = 0;
};

// Up to 200000 reads, and the end.
template <class Source>
void read_through(Source& src, reading& r)
{
    // The bound ends the loop should a reader fail to report its end.
    for (int q = 0; q < 200000; ++q) {
        // The -1 values show what a read leaves alone: after a half pair or at the end, both
        // readers must have left the same fields untouched.
        step s{0, -1.0, -1.0f, 0};
        s.got = src.read(s.t, s.a);
        s.line = src.line();
        r.steps.push_back(s);
        // The step is stored before this test, so the read that ended the data, with its count of
        // 0 or 1 and its line, is compared too.
        if (s.got != 2) break;
    }
    r.fail = src.failure();
    r.why = src.why();
}

// Static: a reader is large. The readings ahead are made before the
// threads that help them, so that at exit the threads end first.
text_pairs one;
text_pairs seq;
pairs_ahead ahead;
table_ahead table_rows;
// The transform thread alone, and with the most chunk helpers beside it
// (whatever the machine's cores).
transformer helper;
transformer crew;
const bool crews_set = [] {
    helper.converters().set_count(0);
    crew.converters().set_count(ahead_work::max_helpers - 1);
    return true;
}();

// Who helps a reading: 0 no thread, 1 the transform thread, 2 the crew.
idle_helper* helpers(int who)
{
    return who == 0 ? nullptr : who == 1 ? static_cast<idle_helper*>(&helper) : &crew;
}

std::FILE* open_text(const std::string& text, bool fail_after)
{
    return fail_after ? failing_file(text) : text_file(text);
}

// The reference reading: a single reader over the whole text, given its checks before it starts.
reading by_one(const std::string& text, const record_checks& c, bool fail_after)
{
    std::FILE* f = open_text(text, fail_after);
    reading r;
    one.set_checks(c);
    one.start(f);
    read_through(one, r);
    r.ended_at_text = one.ended_at_text();
    // Lines left are asked for only when text ended the data; otherwise the field stays 0 in both
    // readings.
    if (r.ended_at_text) r.lines_left = one.lines_left();
    std::fclose(f);
    return r;
}

// head: bytes taken from the input before (as from a pipe), handed over.
reading by_chunks(const std::string& text, const record_checks& c, bool fail_after, std::size_t head)
{
    std::FILE* f = open_text(text, fail_after);
    std::vector<char> taken(head);
    if (head > 0) {
        EXPECT_EQ(std::fread(taken.data(), 1, head, f), head);
    }
    reading r;
    crew.lend(ahead);
    ahead.start(f, c, taken.data(), head, seq, &crew);
    read_through(ahead, r);
    r.ended_at_text = seq.ended_at_text();
    if (r.ended_at_text) r.lines_left = seq.lines_left();
    ahead.finish();
    std::fclose(f);
    return r;
}

// Lines "t a" from line `from` on, about `bytes` of them.
std::string lines(std::size_t bytes, int from = 0)
{
    std::string s;
    char buf[64];
    // Whole lines are added until the size is reached, so the text ends with a line end and may be
    // longer than asked by part of a line.
    for (int k = from; s.size() < bytes; ++k) {
        std::snprintf(buf, sizeof buf, "%.6f\t%.6e\n", k * 0.001, 0.5 + 0.25 * ((k * 7919) % 13));
        s += buf;
    }
    return s;
}

}  // namespace

TEST(Ahead, ReadsAsOneReaderDoes)
{
    const std::size_t chunk = pairs_ahead::chunk;
    // The head is a little more than two chunks long, which places the trouble after it in a later
    // chunk and away from a multiple of the chunk size. The body after it leaves several more
    // chunks to read.
    const std::string body = lines(5 * chunk);
    const std::string head = lines(2 * chunk + 123);
    struct c {
        const char* name;
        std::string text;
        bool strict;
        bool stop = false;
        bool fail_after = false;
    };
    // Longer than a chunk, so a whole chunk can lie inside this number without a line end to cut
    // at.
    const std::string long_number = "1." + std::string(chunk + 1000, '5');
    // Without the check by lines, numbers pair up across line ends. After "1 2 3" the 3 takes the
    // time of the next line as its amplitude, and the pairs that follow stay shifted by one
    // number, so a later chunk cannot assume that its first number is a time. The same stray words
    // appear three times because they are handled by different checks: none, by lines, and by
    // lines with a stop at text.
    const c cases[] = {
        {"clean", body, false},
        {"clean_by_lines", body, true},
        {"no_last_line_end", body + "9 9", true},
        {"crlf", [&] {
             std::string s;
             // With two bytes to a line end, a chunk may also end between the two.
             for (char ch : body) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return s;
         }(),
         true},
        {"three_numbers_shift_the_pairs", head + "1 2 3\n" + body, false},
        {"text_ends_the_data", head + "logger restart\n" + body, false},
        {"stray_text", head + "logger restart\n" + body, true},
        {"stop_at_text", head + "logger restart\n" + body, true, true},
        {"one_number_on_a_line", head + "7\n" + body, true},
        {"comments_and_blank_lines", head + "# note\n\n   \n# another\n" + body + "\n\n", true},
        {"only_blank_lines_for_a_chunk", head + std::string(chunk + 10, '\n') + body, false},
        {"line_longer_than_a_chunk", head + "5 " + long_number + "\n" + body, false},
        {"amplitude_not_finite", head + "0.5 inf\n0.6 nan\n" + body, true},
        {"number_cut_by_a_read_error", head + "0.5 1.5e", false, false, true},
        {"read_error_after_whole_lines", body, true, false, true},
    };
    for (const auto& cs : cases) {
        record_checks checks;
        checks.lines = cs.strict;
        checks.stop_at_text = cs.stop;
        // Nothing taken beforehand, a small part, and as much as the reader accepts.
        for (std::size_t given : {std::size_t{0}, std::size_t{1000}, pairs_ahead::head_cap}) {
            SCOPED_TRACE(std::string(cs.name) + ", head " + std::to_string(given));
            if (cs.fail_after && given > 0) continue;   // a failing stream is read from its start
            const reading want = by_one(cs.text, checks, cs.fail_after);
            const reading got = by_chunks(cs.text, checks, cs.fail_after, given);
            // The sizes must match before the loop indexes both lists, and the first differing
            // read ends the comparison, which spares thousands of reports.
            ASSERT_EQ(got.steps.size(), want.steps.size());
            for (std::size_t q = 0; q < want.steps.size(); ++q) ASSERT_TRUE(got.steps[q] == want.steps[q]) << q;
            EXPECT_EQ(got.fail, want.fail);
            EXPECT_EQ(got.why.kind, want.why.kind);
            EXPECT_EQ(got.why.line, want.why.line);
            EXPECT_STREQ(got.why.quote, want.why.quote);
            EXPECT_EQ(got.ended_at_text, want.ended_at_text);
            EXPECT_EQ(got.lines_left, want.lines_left);
        }
    }
}

TEST(Ahead, SmallChunksReadAsOneReaderDoes)
{
    // Chunks of 8 to 96 bytes over short records: a chunk end at every
    // place in a line, in a number, in a comment, before and after the
    // trouble; with the transform thread, with several helper threads, and
    // without any (the reading thread converts every chunk), by turns.
    const std::string body = lines(900);
    const std::string records[] = {
        body,
        body + "9 9",
        "# head\n\n" + body + "\n# tail\n",
        body + "1 2 3\n" + body,
        body + "logger restart\n" + body,
        body + "7\n" + body,
        body + "0.5 inf\n" + body,
        "  1 2\r\n3 4\r\n\r\n5   6\n" + body,
        // No pair at all: the line of the last pair stays the first line,
        // however many chunks of empty lines came before.
        std::string(40, '\n') + "# a note longer than the smaller chunks, and no line end",
        std::string(40, '\n') + "not data, and longer than the smaller chunks",
    };
    for (const auto& text : records) {
        for (int mode = 0; mode < 3; ++mode) {
            record_checks checks;
            checks.lines = mode > 0;
            checks.stop_at_text = mode == 2;
            const reading want = by_one(text, checks, false);
            for (std::size_t bytes = 8; bytes <= 96; bytes += 11) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", chunks of " << bytes << ": "
                                                  << text.substr(0, 40));
                std::FILE* f = text_file(text);
                reading got;
                ahead.set_chunk_bytes(bytes);
                helper.lend(ahead);
                crew.lend(ahead);
                ahead.start(f, checks, nullptr, 0, seq, helpers(static_cast<int>(bytes % 3)));
                read_through(ahead, got);
                got.ended_at_text = seq.ended_at_text();
                if (got.ended_at_text) got.lines_left = seq.lines_left();
                ahead.finish();
                std::fclose(f);
                ASSERT_EQ(got.steps.size(), want.steps.size());
                for (std::size_t q = 0; q < want.steps.size(); ++q)
                    ASSERT_TRUE(got.steps[q] == want.steps[q]) << q;
                EXPECT_EQ(got.fail, want.fail);
                EXPECT_EQ(got.why.line, want.why.line);
                EXPECT_STREQ(got.why.quote, want.why.quote);
                EXPECT_EQ(got.ended_at_text, want.ended_at_text);
                EXPECT_EQ(got.lines_left, want.lines_left);
            }
        }
    }
    ahead.set_chunk_bytes(pairs_ahead::chunk);
}

TEST(Ahead, TheTroubleIsFoundWhereItIs)
{
    // Text three chunks in: the line counted over the chunks before it.
    const std::string head = lines(3 * pairs_ahead::chunk);
    record_checks checks;
    checks.lines = true;
    const reading r = by_chunks(head + "logger restart\n", checks, false, 0);
    // A reading that ended early would make the line check below say little, so many reads are
    // required first.
    ASSERT_GT(r.steps.size(), 3000u);
    EXPECT_EQ(r.fail, fault::stray_text);
    EXPECT_EQ(r.why.line, static_cast<std::int64_t>(r.steps.size()));
    EXPECT_STREQ(r.why.quote, "logger restart");
}

// The checks over the chunks, in spans as the segment pass reads (the
// common samples decided in blocks, straight from a chunk), against the
// same checks over one reader, a read at a time: the same amplitudes, and
// the same verdict to the bit (its sample, line, step and interval), the
// same counts, stretches, times and rate, on clean records and on records
// whose trouble the blocks must leave to the checks' other ways.
namespace {

// All that the checks report after a reading, together with the amplitudes they passed on, so that
// two ways of reading can be compared field by field.
struct checked_reading {
    std::vector<float> a;
    std::vector<std::int64_t> stretch_samples;
    fault status = fault::none;
    fault fail = fault::none;
    std::int64_t sample = 0, fail_line = 0, line = 0, count = 0, uneven = 0, first_uneven = 0, stretches = 0;
    double step = 0, interval = 0, first = 0, last = 0, rate = 0;
};

// Reports a difference without ending the test, so one run shows all the fields that disagree. The
// bits are compared because a value computed in blocks might differ only in its last place.
void same_bits(double x, double y, const char* what)
{
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << what << ": " << x << " against " << y;
}

// Reads through chk: spans of `span` (0: one read() at a time), on past
// each gap where the checks split, up to an amplitude that is not finite.
checked_reading read_checked(checked_pairs& chk, int span)
{
    checked_reading r;
    std::int64_t in_stretch = 0;
    for (;;) {
        bool ended = false;
        bool bad = false;
        if (span == 0) {
            double t = 0.0;
            float a = 0.0f;
            // Only 0 ends the single reads. A half pair returns 1 and is counted as a sample with
            // amplitude 0, which the zeroed buffer of the spans gives too.
            if (chk.read(t, a) == 0) {
                ended = true;
            } else {
                r.a.push_back(a);
                ++in_stretch;
                bad = !std::isfinite(a);
            }
        } else {
            float buf[2 * 1000] = {};   // a half pair leaves its amplitude as it was
            double t = 0.0;
            // The amplitudes go to every second float, as the stride of 2 asks, so the buffer of
            // 2000 floats holds spans of up to 1000.
            const std::int32_t got = chk.read_span(buf, 2, span, t);
            for (std::int32_t q = 0; q < got; ++q) r.a.push_back(buf[2 * q]);
            in_stretch += got;
            // Looking at the last sample is enough as long as a span stops at an amplitude that is
            // not finite. Such a span may be short, so it must not be taken for the end.
            bad = got > 0 && !std::isfinite(buf[2 * (got - 1)]);
            ended = got < span && !bad;
        }
        // The order matters: a bad amplitude ends the reading outright, a full span goes on, and
        // only a short one leads to the question of a gap.
        if (bad) break;
        if (!ended) continue;
        // The reading comes up short both at a gap and at the end of the data. At a gap the
        // samples so far are filed as one stretch and the checks are told to begin the next.
        if (!chk.at_gap()) break;
        r.stretch_samples.push_back(in_stretch);
        in_stretch = 0;
        chk.next_stretch();
    }
    // The last stretch has no gap after it, so it is filed here. The list thus has one entry even
    // for a record without gaps.
    r.stretch_samples.push_back(in_stretch);
    r.status = chk.status();
    r.fail = chk.failure();
    r.sample = chk.sample();
    r.fail_line = chk.fail_line();
    r.line = chk.line();
    r.count = chk.count();
    r.uneven = chk.uneven();
    r.first_uneven = chk.first_uneven_line();
    r.stretches = chk.stretches();
    r.step = chk.step();
    r.interval = chk.interval();
    r.first = chk.first_time();
    r.last = chk.last_time();
    r.rate = chk.even_rate();
    return r;
}

// n lines "t a" on a grid of 1 ms with jitter, `edit` applied to line k's
// text (from 0) where it gives one.
std::string grid(int n, double jitter, std::string (*edit)(int, const std::string&))
{
    std::string s;
    char buf[64];
    unsigned x = 12345;
    for (int k = 0; k < n; ++k) {
        // A small generator in unsigned arithmetic, where overflow wraps by definition, so the
        // jitter is the same on each run. The top 24 of 32 bits divided by 2^24 give u from 0 up
        // to but not including 1.
        x = x * 1664525u + 1013904223u;
        const double u = (x >> 8) / 16777216.0;
        // The jitter moves a time by at most that fraction of a millisecond to either side. With
        // 0.3, neighbouring steps lie between 0.4 and 1.6 ms, so the times still increase.
        std::snprintf(buf, sizeof buf, "%.6f\t%.6e\n", (k + jitter * (2.0 * u - 1.0)) * 0.001,
                      0.5 + 0.25 * ((k * 7919) % 13) - 1.5);
        // What edit returns replaces the line: an empty string drops the sample, the line twice
        // repeats it, and the line itself leaves it as it is.
        s += edit ? edit(k, buf) : std::string(buf);
    }
    return s;
}

checked_pairs chk_one;
checked_pairs chk_chunks;

// The amplitudes of src read in spans (0: a read() at a time) up to the end
// or an amplitude that is not finite, then the last time, its line and
// how the data ended.
struct span_reading {
    std::vector<float> a;
    double last = 0.0;
    std::int64_t line = 0;
    fault fail = fault::none;
};

// Takes the base type, so the single reader and the chunked one go through the same code.
span_reading read_spans(pair_source& src, int span)
{
    span_reading r;
    for (;;) {
        // Zeroed for each round, so that a half pair, which brings no amplitude, gives 0 however
        // the samples are read.
        float buf[2 * 1000] = {};
        double t = 0.0;
        // A single read counts as one sample if it returned anything, so a half pair is kept as it
        // is in a span.
        const std::int32_t got = span == 0 ? src.read(t, buf[0]) != 0 : src.read_span(buf, 2, span, t);
        for (std::int32_t q = 0; q < got; ++q) r.a.push_back(buf[2 * q]);
        if (got > 0) r.last = t;
        // The reading ends when nothing came, at an amplitude that is not finite, or at a span
        // that was not filled.
        if (got == 0 || !std::isfinite(buf[2 * (got - 1)]) || (span > 0 && got < span)) break;
    }
    r.line = src.line();
    r.fail = src.failure();
    return r;
}

}  // namespace

TEST(Ahead, CheckedSpansDecideAsCheckedReads)
{
    struct c {
        const char* name;
        std::string text;
    };
    const c cases[] = {
        {"even", grid(4000, 0.0, nullptr)},
        {"jittered", grid(4000, 0.3, nullptr)},
        {"a missing sample early", grid(4000, 0.0, [](int k, const std::string& l) { return k == 20 ? "" : l; })},
        {"a missing sample late", grid(4000, 0.2, [](int k, const std::string& l) { return k == 3100 ? "" : l; })},
        {"two gaps", grid(4000, 0.0, [](int k, const std::string& l) { return k == 900 || k == 2900 ? "" : l; })},
        {"a repeated line", grid(4000, 0.0, [](int k, const std::string& l) { return k == 2222 ? l + l : l; })},
        {"a time backwards", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 1500 ? std::string("1.400000\t1.0\n") : l;
         })},
        {"a time not a number", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 1700 ? std::string("nan\t1.0\n") : l;
         })},
        {"an infinite time", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 1701 ? std::string("inf\t1.0\n") : l;
         })},
        {"an amplitude not finite", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 2500 ? std::string("2.500000\tinf\n") : l;
         })},
        {"a step off the grid by 0.6", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 2000 ? std::string("2.000600\t1.0\n") : l;
         })},
        {"a comment and text", grid(4000, 0.0, [](int k, const std::string& l) {
             return k == 1000 ? "# note\n" + l : k == 3000 ? "logger restart\n" + l : l;
         })},
        {"a half pair at the end", grid(3000, 0.0, nullptr) + "3.000000\n"},
    };
    for (const auto& cs : cases) {
        // Unchecked, as the dialogue's segment pass reads.
        for (const bool strict : {false, true}) {
            record_checks checks;
            checks.lines = strict;
            std::FILE* f1 = text_file(cs.text);
            one.set_checks(checks);
            one.start(f1);
            const span_reading want = read_spans(one, 0);
            std::fclose(f1);
            for (const int span : {7, 1000}) {
                SCOPED_TRACE(::testing::Message() << cs.name << ", unchecked, by lines " << strict << ", spans of "
                                                  << span);
                std::FILE* f = text_file(cs.text);
                ahead.set_chunk_bytes(97);
                crew.lend(ahead);
                ahead.start(f, checks, nullptr, 0, seq, &crew);
                const span_reading got = read_spans(ahead, span);
                ahead.finish();
                std::fclose(f);
                ASSERT_EQ(got.a.size(), want.a.size());
                EXPECT_EQ(std::memcmp(got.a.data(), want.a.data(), want.a.size() * sizeof(float)), 0);
                same_bits(got.last, want.last, "last time");
                EXPECT_EQ(got.line, want.line);
                EXPECT_EQ(got.fail, want.fail);
            }
        }
        for (int mode = 0; mode < 5; ++mode) {
            record_checks checks;
            checks.lines = mode != 4;
            checks.even = mode != 3;
            checks.allow_gaps = mode == 1;
            checks.split_gaps = mode == 2;
            std::FILE* f1 = text_file(cs.text);
            one.set_checks(checks);
            one.start(f1);
            chk_one.start(one, checks);
            const checked_reading want = read_checked(chk_one, 0);
            std::fclose(f1);
            for (const std::size_t bytes : {std::size_t{97}, pairs_ahead::chunk}) {
                for (const int span : {1, 7, 1000}) {
                    SCOPED_TRACE(::testing::Message() << cs.name << ", mode " << mode << ", chunks of " << bytes
                                                      << ", spans of " << span);
                    std::FILE* f = text_file(cs.text);
                    ahead.set_chunk_bytes(bytes);
                    // Small chunks with several helpers, whole ones with one.
                    idle_helper* who = helpers(bytes == pairs_ahead::chunk ? 1 : 2);
                    helper.lend(ahead);
                    crew.lend(ahead);
                    ahead.start(f, checks, nullptr, 0, seq, who);
                    chk_chunks.start(ahead, checks);
                    const checked_reading got = read_checked(chk_chunks, span);
                    ahead.finish();
                    std::fclose(f);
                    ASSERT_EQ(got.a.size(), want.a.size());
                    EXPECT_EQ(std::memcmp(got.a.data(), want.a.data(), want.a.size() * sizeof(float)), 0);
                    EXPECT_EQ(got.stretch_samples, want.stretch_samples);
                    EXPECT_EQ(got.status, want.status);
                    EXPECT_EQ(got.fail, want.fail);
                    EXPECT_EQ(got.sample, want.sample);
                    EXPECT_EQ(got.fail_line, want.fail_line);
                    EXPECT_EQ(got.line, want.line);
                    EXPECT_EQ(got.count, want.count);
                    EXPECT_EQ(got.uneven, want.uneven);
                    EXPECT_EQ(got.first_uneven, want.first_uneven);
                    EXPECT_EQ(got.stretches, want.stretches);
                    same_bits(got.step, want.step, "step");
                    same_bits(got.interval, want.interval, "interval");
                    same_bits(got.first, want.first, "first time");
                    same_bits(got.last, want.last, "last time");
                    same_bits(got.rate, want.rate, "rate");
                }
            }
        }
    }
    ahead.set_chunk_bytes(pairs_ahead::chunk);
}

// Tables: the rows read ahead in chunks against the table's one reader,
// every row (time and every amplitude column to the bit, line), and how
// the data end (failure, its line, figures and quote; the lines skipped).
namespace {

// One row read from a table. The amplitudes are kept as a vector because the number of columns
// differs from case to case, and a read that brought no row leaves it empty.
struct table_step {
    int got;
    double t;
    std::vector<float> row;
    std::int64_t line;
    bool operator==(const table_step& o) const
    {
        // (memcmp is not given an empty vector's data, which may be null)
        return got == o.got && std::memcmp(&t, &o.t, sizeof t) == 0 && row.size() == o.row.size() &&
               (row.empty() || std::memcmp(row.data(), o.row.data(), row.size() * sizeof(float)) == 0) &&
               line == o.line;
    }
};

struct table_reading {
    std::vector<table_step> steps;
    fault fail = fault::none;
    failure why;
    std::int64_t skipped = 0;
    std::int64_t first_skipped = 0;
    bool chunked = false;   // the rows went through the chunks
};

column_pairs table_one;
column_pairs table_seq;

struct table_case {
    const char* name;
    std::string text;
    std::vector<int> cols;   // the time column, then the amplitude columns
    bool checked = true;     // columns and lines checked (else the start by numbers)
    bool skip = false;       // lines that are not data skipped
    bool fail_after = false;
};

// Both ways of reading begin here, so they start from the same columns and checks.
void start_table(column_pairs& r, std::FILE* f, const table_case& c)
{
    if (c.checked) {
        column_choice choice;
        // This count includes the time column, the count of the start by numbers does not: for the
        // columns 1, 2, 3, 4 they are 4 and 3.
        choice.count = static_cast<int>(c.cols.size());
        for (std::size_t k = 0; k < c.cols.size(); ++k) choice.number[k] = c.cols[k];
        record_checks checks;
        checks.lines = true;
        checks.skip_text = c.skip;
        r.start(f, choice, 0.0, checks);
    } else {
        r.start(f, c.cols[0], c.cols.data() + 1, static_cast<int>(c.cols.size()) - 1, 0.0);
    }
    // Comes after either start, and table_rows.start_rest() is called only on a reader that has
    // been through it.
    r.prime();
}

// Serves the table's one reader and the chunked one, which offer the same read(), line(), row()
// and failure calls. The width is the number of amplitude columns.
template <class Source>
void read_table(Source& src, std::size_t width, table_reading& r)
{
    for (int q = 0; q < 400000; ++q) {
        table_step s{0, -1.0, {}, 0};
        float a = -1.0f;
        s.got = src.read(s.t, a);
        s.line = src.line();
        if (s.got == 2) {
            // Copied at once, because row() points at the reader's own data and the next read may
            // change it. It is used only after a read that gave a full row.
            s.row.assign(src.row(), src.row() + width);
            // The amplitude that read() returns has to be the first of the chosen columns.
            EXPECT_EQ(std::memcmp(&a, src.row(), sizeof a), 0);
        }
        r.steps.push_back(s);
        if (s.got != 2) break;
    }
    r.fail = src.failure();
    r.why = src.why();
}

table_reading table_by_one(const table_case& c)
{
    std::FILE* f = open_text(c.text, c.fail_after);
    table_reading r;
    start_table(table_one, f, c);
    read_table(table_one, c.cols.size() - 1, r);
    r.skipped = table_one.skipped();
    r.first_skipped = table_one.first_skipped_line();
    std::fclose(f);
    return r;
}

table_reading table_by_chunks(const table_case& c, std::size_t chunk_bytes, int helped)
{
    std::FILE* f = open_text(c.text, c.fail_after);
    table_reading r;
    start_table(table_seq, f, c);
    table_rows.set_chunk_bytes(chunk_bytes);
    helper.lend(table_rows);
    crew.lend(table_rows);
    r.chunked = table_rows.start_rest(f, table_seq, helpers(helped));
    if (r.chunked)
        read_table(table_rows, c.cols.size() - 1, r);
    else
        read_table(table_seq, c.cols.size() - 1, r);
    r.skipped = table_seq.skipped();
    r.first_skipped = table_seq.first_skipped_line();
    table_rows.finish();
    std::fclose(f);
    return r;
}

// The asserts leave only this function; the caller goes on with its next case.
void expect_same(const table_reading& got, const table_reading& want)
{
    ASSERT_EQ(got.steps.size(), want.steps.size());
    for (std::size_t q = 0; q < want.steps.size(); ++q) ASSERT_TRUE(got.steps[q] == want.steps[q]) << q;
    EXPECT_EQ(got.fail, want.fail);
    EXPECT_EQ(got.why.kind, want.why.kind);
    EXPECT_EQ(got.why.line, want.why.line);
    EXPECT_EQ(got.why.detail, want.why.detail);
    EXPECT_EQ(got.why.extra, want.why.extra);
    EXPECT_STREQ(got.why.quote, want.why.quote);
    EXPECT_EQ(got.skipped, want.skipped);
    EXPECT_EQ(got.first_skipped, want.first_skipped);
}

// Rows "t,a1,...,a8" from row `from` on, about `bytes` of them.
std::string table_lines(std::size_t bytes, int from = 0, const char* sep = ",")
{
    std::string s;
    char buf[64];
    for (int k = from; s.size() < bytes; ++k) {
        std::snprintf(buf, sizeof buf, "%.6f", k * 0.001);
        s += buf;
        for (int j = 0; j < 8; ++j) {
            // Wide arithmetic is needed, as row 1000000 times 7919 is beyond 32 bits. The shift of
            // 3 j gives the eight columns of a row eight different values, so a column taken for
            // another one shows.
            const long long level = (static_cast<long long>(k) + 3 * j) * 7919 % 13;
            std::snprintf(buf, sizeof buf, "%s%.6e", sep, 0.5 + 0.25 * static_cast<double>(level));
            s += buf;
        }
        s += '\n';
    }
    return s;
}

// Short rows "t,a,b,c" (about 16 bytes), from row `from` on.
std::string short_rows(std::size_t bytes, int from = 0)
{
    std::string s;
    char buf[64];
    for (int k = from; s.size() < bytes; ++k) {
        // The three columns have periods of 7, 5 and 3 rows, so a row or a column out of place
        // shows soon.
        std::snprintf(buf, sizeof buf, "%.2f,%d,%.1f,%d\n", k * 0.01, k % 7, (k % 5) * 0.5, -(k % 3));
        s += buf;
    }
    return s;
}

}  // namespace

TEST(Ahead, TableRowsReadAsTheTablesOneReaderDoes)
{
    const std::size_t chunk = table_ahead::chunk;
    // More than the one reader's buffer: the rows after it go through the chunks.
    const std::size_t big = column_pairs::bufcap + 4 * chunk;
    const std::string header = "time,a1,a2,a3,a4,a5,a6,a7,a8\n";
    const std::string body = table_lines(big);
    const std::string later = table_lines(2 * chunk, 1000000);
    const std::vector<int> single = {1, 2};
    const std::vector<int> three = {1, 2, 3, 4};
    const std::vector<int> eight = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int> shuffled = {3, 9, 2, 5};
    const std::string crlf = [&] {
        std::string s;
        for (char ch : body) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return s;
    }();
    const std::string long_field = "1." + std::string(chunk + 1000, '5');
    const table_case cases[] = {
        {"one_column", header + body, single},
        {"three_columns", header + body, three},
        {"eight_columns", header + body, eight},
        {"columns_in_any_order", header + body, shuffled},
        {"tabs", header + table_lines(big, 0, "\t"), three},
        {"no_header_no_last_line_end", body + "9,9,9,9,9,9,9,9,9", three},
        {"crlf", header + crlf, three},
        {"units_line", header + "s,g,g,g,g,g,g,g,g\n" + body, three},
        {"comments_and_blank_lines", header + body + "# note\n\n   \n# another\n" + later + "\n\n", three},
        {"stray_text", header + body + "logger restart\n" + later, three},
        {"text_skipped", header + body + "logger restart\n" + later + "again\n" + later, three, true, true},
        {"text_skipped_early_and_late", header + "1,2,3,4,5,6,7,8,9\nx\n" + body + "y\n" + later, three, true, true},
        {"a_row_short_of_fields", header + body + "1,2,3\n" + later, three},
        {"an_empty_field", header + body + "1,,3,4,5,6,7,8,9\n" + later, three},
        {"not_a_number", header + body + "1,2,3x,4,5,6,7,8,9\n" + later, three},
        {"amplitude_not_finite", header + body + "1,inf,nan,4,5,6,7,8,9\n" + later, three},
        {"line_longer_than_a_chunk", header + body + "1," + long_field + ",3,4,5,6,7,8,9\n" + later, three},
        {"by_numbers_bad_line", header + body + "1 2\n" + later, three, false},
        {"by_numbers_clean", header + body, eight, false},
        {"cut_by_a_read_error", header + body + "1,2,3", three, true, false, true},
        {"read_error_after_whole_lines", header + body, three, true, false, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const table_reading want = table_by_one(cs);
        ASSERT_GT(want.steps.size(), 3000u);
        for (const int helped : {0, 1, 2}) {
            const table_reading got = table_by_chunks(cs, chunk, helped);
            EXPECT_TRUE(got.chunked);
            expect_same(got, want);
        }
    }
    table_rows.set_chunk_bytes(chunk);
}

TEST(Ahead, SmallTableChunksReadAsTheTablesOneReaderDoes)
{
    // Chunks of 8 to 96 bytes after the one reader's buffer: a chunk end at
    // every place in a row, before and after the trouble.
    const std::string body = short_rows(column_pairs::bufcap + 200);
    const std::string tail = short_rows(600, 50000);
    const std::vector<int> three = {1, 2, 3, 4};
    const table_case cases[] = {
        {"clean", "time,a,b,c\n" + body + tail, three},
        {"comments", body + "# note\n\n" + tail + "# end", three},
        {"stray_text", body + tail + "logger restart\n" + tail, three},
        {"text_skipped", body + tail + "logger restart\n" + tail + "x\n\n", three, true, true},
        {"field_count", body + tail + "1,2\n" + tail, three},
        {"no_last_line_end", body + tail + "5,6,7,8", three},
        {"one_column_by_numbers", body + tail + "1 2\n" + tail, {1, 3}, false},
    };
    for (const auto& cs : cases) {
        const table_reading want = table_by_one(cs);
        for (std::size_t bytes = 8; bytes <= 96; bytes += 11) {
            SCOPED_TRACE(::testing::Message() << cs.name << ", chunks of " << bytes);
            const table_reading got = table_by_chunks(cs, bytes, static_cast<int>(bytes % 3));
            EXPECT_TRUE(got.chunked);
            expect_same(got, want);
        }
    }
    table_rows.set_chunk_bytes(table_ahead::chunk);
}

TEST(Ahead, ATableTheOneReaderHoldsWholeIsReadByIt)
{
    // Nothing to hand on: all of it in the buffer, a rate's times, or
    // text that may end the data.
    column_choice choice;
    // The time column and one amplitude column.
    choice.count = 2;
    choice.number[0] = 1;
    choice.number[1] = 2;
    record_checks checks;
    checks.lines = true;
    std::FILE* f = text_file(table_lines(1000));
    table_seq.start(f, choice, 0.0, checks);
    table_seq.prime();
    // About 1000 bytes fit in the buffer, so there is no rest to read ahead and start_rest()
    // declines.
    EXPECT_FALSE(table_rows.start_rest(f, table_seq, nullptr));
    std::fclose(f);

    const std::string big = table_lines(column_pairs::bufcap + 5000);
    f = text_file(big);
    table_seq.start(f, choice, 0.0, checks);
    table_seq.prime();
    // Now some 5000 bytes lie beyond the buffer and the rest is taken on. No row is read here, so
    // finish() has to end a reading that was only started, before the stream is closed.
    EXPECT_TRUE(table_rows.start_rest(f, table_seq, nullptr));
    table_rows.finish();
    std::fclose(f);

    // The same table again, with only this check changed: the size no longer decides, and the one
    // reader keeps all of it.
    checks.stop_at_text = true;
    f = text_file(big);
    table_seq.start(f, choice, 0.0, checks);
    table_seq.prime();
    EXPECT_FALSE(table_rows.start_rest(f, table_seq, nullptr));
    std::fclose(f);
}
