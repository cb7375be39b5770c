// Opening a record: its kind from its first bytes, and the raw reader's
// decoding and refusals, by their values. (Sound files and universal files
// are tested against plain references end to end, in
// tests/cli/test_readers.py.)
#include "engine/source/frames.h"
#include "engine/source/open.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace spectrel;

// Each row goes through both checks, so a row also proves that bytes taken for one kind are not
// taken for the other.
TEST(OpenRecord, KindFromTheFirstBytes)
{
    struct row {
        const char* name;
        std::string bytes;
        bool sound;
        bool uff;
    };
    // Built by count because a literal of zero bytes would end at its first one; the checks get
    // data() with size(), so embedded zeros still count as bytes.
    const std::string z(8, '\0');
    // The near misses matter most: a first line of -1 occurs in universal files and in text pairs
    // alike, and "-1\n0.5 2\n" has to stay text. The four bytes of "short" match a WAVE file's
    // start but end before the form name at byte 8.
    const row rows[] = {
        {"wav", "RIFF" + std::string(4, '\x10') + "WAVEfmt ", true, false},
        {"big_endian_wav", "RIFX" + std::string(4, '\0') + "WAVEfmt ", true, false},
        {"rf64", "RF64" + std::string(4, '\xff') + "WAVEds64", true, false},
        {"aiff", "FORM" + std::string(4, '\0') + "AIFFCOMM", true, false},
        {"flac", "fLaC" + z, true, false},
        {"riff_that_is_not_wave", "RIFF" + std::string(4, '\0') + "AVI LIST", false, false},
        {"uff_58", "    -1\n    58\n", false, true},
        {"uff_58b", "    -1\n    58b     1     2\n", false, true},
        {"uff_crlf_other_dataset_first", "\r\n    -1\r\n   151\r\nmodel", false, true},
        {"pair_starting_with_minus_one", "-1 2\n0 3\n", false, false},
        {"minus_one_then_a_pair", "-1\n0.5 2\n", false, false},
        {"text_pairs", "0 1.5\n0.1 2\n", false, false},
        {"short", "RIFF", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(looks_like_sound(r.bytes.data(), r.bytes.size()), r.sound);
        EXPECT_EQ(looks_like_uff(r.bytes.data(), r.bytes.size()), r.uff);
    }
}

// Integers are scaled by 2^(bits - 1), so the lowest code gives exactly -1 while the highest stays
// one step below 1: bytes ff 7f in s16le are 32767, giving 32767/32768.
TEST(RawFrames, DecodesFullScaleAndByteOrder)
{
    struct row {
        raw_type type;
        std::vector<unsigned char> bytes;
        float want;
    };
    const row rows[] = {
        {raw_type::s16le, {0x00, 0x80}, -1.0f},
        {raw_type::s16le, {0xff, 0x7f}, 32767.0f / 32768.0f},
        {raw_type::s16be, {0x80, 0x00}, -1.0f},
        {raw_type::s24le, {0x00, 0x00, 0x80}, -1.0f},
        {raw_type::s24be, {0x7f, 0xff, 0xff}, 8388607.0f / 8388608.0f},
        {raw_type::s24le, {0x01, 0x00, 0x00}, std::ldexp(1.0f, -23)},
        // 2^31 - 1 over 2^31 rounds to 1 in single precision, as
        // libsndfile's float reads of 32-bit integers give it.
        {raw_type::s32le, {0xff, 0xff, 0xff, 0x7f}, 1.0f},
        {raw_type::s32be, {0x80, 0x00, 0x00, 0x00}, -1.0f},
        {raw_type::f32le, {0x00, 0x00, 0xc0, 0x3f}, 1.5f},
        {raw_type::f32be, {0x3f, 0xc0, 0x00, 0x00}, 1.5f},
        {raw_type::f64be, {0x3f, 0xf8, 0, 0, 0, 0, 0, 0}, 1.5f},
        {raw_type::f64le, {0, 0, 0, 0, 0, 0, 0xf8, 0xbf}, -1.5f},
        // A double beyond single precision becomes an infinity (refused
        // later as an amplitude that is not finite).
        {raw_type::f64le, {0, 0, 0, 0, 0, 0, 0xf0, 0x7f}, INFINITY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.type));
        // decode_raw is told how many values to decode, not how many bytes there are, so a row too
        // short for its type has to stop the test here.
        ASSERT_EQ(r.bytes.size(), static_cast<std::size_t>(raw_bytes(r.type)));
        float got = 0.0f;
        decode_raw(r.type, r.bytes.data(), 1, &got);
        // Exact comparison works because every expected value is representable in single
        // precision, and infinity equals itself.
        EXPECT_EQ(got, r.want);
    }
}

// Two s16 channels make a frame of 4 bytes. Of 42 bytes, 40 are whole frames, so byte 40 is named;
// with a header of 3 in 44 bytes, 41 remain and the odd one is byte 3 + 40 = 43. A bad rate
// belongs to no byte, hence -1.
TEST(RawFrames, RefusesWhatIsNotWholeFramesNamingTheByte)
{
    struct row {
        const char* name;
        std::size_t size;
        raw_layout layout;
        std::int64_t offset;   // the byte named
        const char* text;
    };
    raw_layout two_s16;
    two_s16.type = raw_type::s16le;
    two_s16.channels = 2;
    two_s16.rate = 100.0;
    // Each variant changes one field of two_s16, so a refusal can have only one cause.
    raw_layout past = two_s16;
    past.offset = 50;
    raw_layout header = two_s16;
    header.offset = 3;
    raw_layout no_rate = two_s16;
    no_rate.rate = 0.0;
    const row rows[] = {
        {"half_a_frame_at_the_end", 42, two_s16, 40, "the file ends in the middle of a frame"},
        {"offset_past_the_end", 40, past, 40, "--offset 50 is past the end of the file"},
        {"header_leaves_a_part_frame", 44, header, 43, "the file ends in the middle of a frame"},
        {"no_rate", 40, no_rate, -1, "is not a sample rate"},
    };
    // One reader serves all rows, so open must also work after an earlier refusal.
    auto raw = std::make_unique<raw_frames>();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::FILE* f = testsupport::text_file(std::string(r.size, '\0'));
        const failure g = raw->open(f, static_cast<std::int64_t>(r.size), r.layout);
        EXPECT_EQ(g.kind, fault::told);
        EXPECT_EQ(g.offset, r.offset);
        EXPECT_NE(std::string(g.text).find(r.text), std::string::npos) << g.text;
        std::fclose(f);
    }
}

TEST(RawFrames, ReadsEveryChannelOfEveryFrameOnceAtTimesFromTheRate)
{
    // Three channels of s16be after a header of 5 bytes: frame k holds
    // k, -k and 1000 + k.
    std::string bytes = "head!";
    // Values repeat every 30000 frames to stay within 16 bits (at most 30999); frames with equal
    // values are told apart by their times.
    const int frames = 70000;   // more than one block
    for (int k = 0; k < frames; ++k) {
        for (const int v : {k % 30000, -(k % 30000), 1000 + k % 30000}) {
            // Masking gives the 16-bit two's complement pattern, written high byte first: -2
            // becomes fffe, then bytes ff and fe.
            const auto u = static_cast<unsigned>(v) & 0xffffu;
            bytes += static_cast<char>(u >> 8);
            bytes += static_cast<char>(u & 0xff);
        }
    }
    std::FILE* f = testsupport::text_file(bytes);
    raw_layout l;
    l.type = raw_type::s16be;
    l.channels = 3;
    l.offset = 5;
    l.rate = 1000.0;
    auto raw = std::make_unique<raw_frames>();
    ASSERT_FALSE(raw->open(f, static_cast<std::int64_t>(bytes.size()), l));
    // Channels count from 1 and the row follows the order asked for, not that of the file:
    // row()[0] is the third channel, row()[1] the first.
    const int pick[] = {3, 1};
    ASSERT_FALSE(raw->pick(pick, 2));
    ASSERT_EQ(raw->frames(), frames);
    // The second pass shows that rewind brings back the same frames, with times starting again
    // from 0.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_FALSE(raw->rewind());
        }
        double t = 0.0;
        float a = 0.0f;
        int k = 0;
        while (raw->read(t, a) == 2) {
            // Equality demands a time computed from the frame index; adding 0.001 frame by frame
            // would gather rounding errors.
            ASSERT_EQ(t, static_cast<double>(k) / 1000.0);
            ASSERT_EQ(raw->row()[0], static_cast<float>(1000 + k % 30000) / 32768.0f) << k;
            ASSERT_EQ(raw->row()[1], static_cast<float>(k % 30000) / 32768.0f) << k;
            ++k;
        }
        // The loop ends on anything but a whole pair, so the count and the absence of a failure
        // together prove that it stopped at the end of the data.
        EXPECT_EQ(k, frames);
        EXPECT_EQ(raw->failure(), fault::none);
    }
    std::fclose(f);
}

}  // namespace
