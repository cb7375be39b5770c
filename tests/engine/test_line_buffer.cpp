// The text readers' buffer on its own: the refill and its limit, the end of a
// part's input (end_at), the bytes handed in (put_back), the count of the
// lines left across refills, and a read error that ends the input.
#include "engine/source/line_buffer.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using spectrel::line_buffer;

namespace {

// The buffer with its insides in view.
class open_buffer : public line_buffer {
public:
    using line_buffer::input_offset;
    using line_buffer::lines_to_end;
    using line_buffer::pass_line_end;
    using line_buffer::refill;
    using line_buffer::resume_input;
    using line_buffer::start_input;

    // The bytes held from the read position on.
    std::string held() const { return std::string(buf_ + pos_, len_ - pos_); }
    bool at_end() const { return at_eof_; }
    bool read_failed() const { return io_error_; }
    // Zero bytes after the data, as the scanners rely on.
    bool padded() const
    {
        for (std::size_t k = 0; k < pad; ++k)
            if (buf_[len_ + k] != 0) return false;
        return true;
    }
};

// Lines of 1 to 40 bytes, about `bytes` in all, the last one ended or not.
std::string lines_of(std::size_t bytes, bool last_ended, std::int64_t& lines)
{
    std::string text;
    lines = 0;
    for (int k = 0; text.size() < bytes; ++k) {
        text.append(static_cast<std::size_t>(k % 40), 'x');
        text += '\n';
        ++lines;
    }
    if (!last_ended) text += "tail";
    if (!last_ended) ++lines;
    return text;
}

}  // namespace

TEST(LineBuffer, EndAtKeepsOnlyThePartsBytes)
{
    // The reading starts after "head\n" (5 bytes); the part ends `limit`
    // bytes after the file's position.
    const std::string text = "head\none\ntwo\nthree\n";
    struct c {
        const char* name;
        std::int64_t limit;
        bool ok;
        const char* held;
        std::int64_t lines;
    };
    const c cases[] = {
        {"before_the_start", 3, false, "one\ntwo\nthree\n", 3},
        {"at_the_start", 5, true, "", 0},
        {"after_a_line_end", 9, true, "one\n", 1},
        {"inside_a_line", 11, true, "one\ntw", 2},
        {"past_the_end", 100, true, "one\ntwo\nthree\n", 3},
    };
    auto b = std::make_unique<open_buffer>();
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::FILE* f = testsupport::text_file(text);
        ASSERT_NE(f, nullptr);
        b->start_input(f, -1);
        ASSERT_EQ(b->pass_line_end(), 5);
        EXPECT_EQ(b->end_at(cs.limit), cs.ok);
        EXPECT_EQ(b->held(), cs.held);
        EXPECT_TRUE(b->padded());
        EXPECT_EQ(b->at_end(), true);
        EXPECT_EQ(b->lines_to_end(), cs.lines);
        std::fclose(f);
    }
}

TEST(LineBuffer, EndAtRefusedOnceTheBufferHasMovedOn)
{
    std::int64_t lines = 0;
    const std::string text = lines_of(3 * line_buffer::bufcap, true, lines);
    std::FILE* f = testsupport::text_file(text);
    ASSERT_NE(f, nullptr);
    auto b = std::make_unique<open_buffer>();
    b->start_input(f, -1);
    b->refill();
    EXPECT_TRUE(b->end_at(static_cast<std::int64_t>(text.size())));
    b->start_input(f, -1);
    std::rewind(f);
    b->refill();
    EXPECT_EQ(b->lines_to_end(), lines);
    // The bytes of the buffer are no longer the first of the input.
    EXPECT_FALSE(b->end_at(10));
    EXPECT_EQ(b->input_offset(), static_cast<std::int64_t>(text.size()));
    std::fclose(f);
}

TEST(LineBuffer, RefillReadsUpToTheLimit)
{
    struct c {
        const char* name;
        std::int64_t limit;
        const char* held;
        std::int64_t lines;
    };
    const c cases[] = {
        {"no_limit", -1, "0123\n4567\n89", 3},
        {"within_a_line", 7, "0123\n45", 2},
        {"at_a_line_end", 5, "0123\n", 1},
        {"nothing", 0, "", 0},
    };
    auto b = std::make_unique<open_buffer>();
    for (const c& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::FILE* f = testsupport::text_file("0123\n4567\n89");
        ASSERT_NE(f, nullptr);
        b->start_input(f, cs.limit);
        b->refill();
        EXPECT_EQ(b->held(), cs.held);
        EXPECT_TRUE(b->at_end());
        EXPECT_TRUE(b->padded());
        EXPECT_EQ(b->lines_to_end(), cs.lines);
        std::fclose(f);
    }
}

TEST(LineBuffer, LinesToEndCountsAcrossRefills)
{
    auto b = std::make_unique<open_buffer>();
    for (const bool last_ended : {true, false}) {
        SCOPED_TRACE(last_ended ? "last_line_ended" : "last_line_open");
        std::int64_t lines = 0;
        const std::string text = lines_of(2 * line_buffer::holdcap + 12345, last_ended, lines);
        std::FILE* f = testsupport::text_file(text);
        ASSERT_NE(f, nullptr);
        b->start_input(f, -1);
        // From after the first line ("\n" alone).
        ASSERT_EQ(b->pass_line_end(), 1);
        EXPECT_EQ(b->lines_to_end(), lines - 1);
        EXPECT_EQ(b->input_offset(), static_cast<std::int64_t>(text.size()));
        std::fclose(f);
    }
}

TEST(LineBuffer, ReadErrorEndsTheInputAndIsKept)
{
    std::FILE* f = testsupport::failing_file("0 1\n0.5 2\n");
    if (!f) GTEST_SKIP() << "no failing stream on this C library";
    auto b = std::make_unique<open_buffer>();
    b->start_input(f, -1);
    b->refill();
    EXPECT_EQ(b->held(), "0 1\n0.5 2\n");
    EXPECT_TRUE(b->at_end());
    EXPECT_TRUE(b->read_failed());
    std::fclose(f);

    // read_up_to alone: full before the end of the file, or at its end.
    f = testsupport::text_file("abcdef");
    ASSERT_NE(f, nullptr);
    char to[8] = {};
    std::size_t len = 1;
    bool at_eof = false;
    bool io_error = false;
    spectrel::read_up_to(f, to, len, 4, at_eof, io_error);
    EXPECT_EQ(std::string(to + 1, len - 1), "abc");
    EXPECT_FALSE(at_eof);
    spectrel::read_up_to(f, to, len, 8, at_eof, io_error);
    EXPECT_EQ(std::string(to + 1, len - 1), "abcdef");
    EXPECT_TRUE(at_eof);
    EXPECT_FALSE(io_error);
    std::fclose(f);
}

TEST(LineBuffer, BytesHandedInAndAResumedOffset)
{
    auto b = std::make_unique<open_buffer>();
    b->start_input(nullptr, -1);
    EXPECT_TRUE(b->at_end());
    b->put_back("0 1\n0.", 6);
    b->put_back("5 2", 3);
    EXPECT_EQ(b->held(), "0 1\n0.5 2");
    EXPECT_TRUE(b->padded());
    b->resume_input(1000, true);
    EXPECT_EQ(b->input_offset(), 1000);
    EXPECT_TRUE(b->read_failed());
    EXPECT_EQ(b->lines_to_end(), 2);
    EXPECT_EQ(b->input_offset(), 1009);
}
