// The segment pass's chunked reading against one reader over the whole
// input: every read (values to the bit, count, line), and how the data end
// (failure, line, quote, text, lines left), the same for records whose
// trouble falls in a later chunk, across chunk ends, or nowhere.
#include "engine/pipeline.h"
#include "engine/source/ahead.h"
#include "engine/source/record.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace spectrel;
using testsupport::failing_file;
using testsupport::text_file;

namespace {

struct step {
    int got;
    double t;
    float a;
    std::int64_t line;
    bool operator==(const step& o) const
    {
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
    for (int q = 0; q < 200000; ++q) {
        step s{0, -1.0, -1.0f, 0};
        s.got = src.read(s.t, s.a);
        s.line = src.line();
        r.steps.push_back(s);
        if (s.got != 2) break;
    }
    r.fail = src.failure();
    r.why = src.why();
}

// Static: a reader is large.
text_pairs one;
text_pairs seq;
pairs_ahead ahead;
transformer helper;

std::FILE* open_text(const std::string& text, bool fail_after)
{
    return fail_after ? failing_file(text) : text_file(text);
}

reading by_one(const std::string& text, const record_checks& c, bool fail_after)
{
    std::FILE* f = open_text(text, fail_after);
    reading r;
    one.set_checks(c);
    one.start(f);
    read_through(one, r);
    r.ended_at_text = one.ended_at_text();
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
    helper.lend(ahead);
    ahead.start(f, c, taken.data(), head, seq, &helper);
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
    const std::string body = lines(5 * chunk);
    const std::string head = lines(2 * chunk + 123);
    struct c {
        const char* name;
        std::string text;
        bool strict;
        bool stop = false;
        bool fail_after = false;
    };
    const std::string long_number = "1." + std::string(chunk + 1000, '5');
    const c cases[] = {
        {"clean", body, false},
        {"clean_by_lines", body, true},
        {"no_last_line_end", body + "9 9", true},
        {"crlf", [&] {
             std::string s;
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
        for (std::size_t given : {std::size_t{0}, std::size_t{1000}, pairs_ahead::head_cap}) {
            SCOPED_TRACE(std::string(cs.name) + ", head " + std::to_string(given));
            if (cs.fail_after && given > 0) continue;   // a failing stream is read from its start
            const reading want = by_one(cs.text, checks, cs.fail_after);
            const reading got = by_chunks(cs.text, checks, cs.fail_after, given);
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
    // trouble; with the helper thread for every other size, and without it
    // (the reading thread converts every chunk).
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
                ahead.start(f, checks, nullptr, 0, seq, bytes % 2 ? &helper : nullptr);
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
    ASSERT_GT(r.steps.size(), 3000u);
    EXPECT_EQ(r.fail, fault::stray_text);
    EXPECT_EQ(r.why.line, static_cast<std::int64_t>(r.steps.size()));
    EXPECT_STREQ(r.why.quote, "logger restart");
}
