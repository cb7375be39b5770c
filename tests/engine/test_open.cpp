// Opening a record: its kind from its first bytes, the record's figures
// and passes as the analysis and the front ends ask for them, and the raw
// reader's decoding and refusals, by their values. (Sound files and
// universal files are tested against plain references end to end, in
// tests/cli/test_readers.py.)
#include "engine/source/frames.h"
#include "engine/source/open.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace spectrel;

TEST(OpenRecord, KindFromTheFirstBytes)
{
    struct row {
        const char* name;
        std::string bytes;
        bool sound;
        bool uff;
    };
    const std::string z(8, '\0');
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
        {"w64", std::string("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\0\0", 16) + z, true, false},
        {"w64_other_guid", std::string("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\0\1", 16) + z, false, false},
        {"iff_8svx", "FORM" + std::string(4, '\0') + "8SVXVHDR", true, false},
        {"iff_16sv", "FORM" + std::string(4, '\0') + "16SVVHDR", true, false},
        {"iff_other", "FORM" + std::string(4, '\0') + "ILBMBMHD", false, false},
        {"voc", "Creative Voice File\x1a\x1a", true, false},
        {"nist_text_header", "NIST_1A\n   1024\nsample_count -i 100\n", true, false},
        {"pvf_text_header", "PVF1\n1 8000 16\n", true, false},
        {"mat5", "MATLAB 5.0 MAT-file" + std::string(105, ' ') + std::string("\0\x01IM", 4), true, false},
        {"mat5_without_its_order", "MATLAB 5.0 MAT-file" + std::string(110, ' '), false, false},
        {"ircam_le", std::string("\x64\xa3\x03\0", 4) + z, true, false},
        {"ircam_be", std::string("\0\x02\xa3\x64", 4) + z, true, false},
        {"paf", " paf" + z, true, false},
        {"avr", "2BIT" + z, true, false},
        {"text_naming_a_container", "NIST 1A 0.5\n0 1\n", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(looks_like_sound(r.bytes.data(), r.bytes.size()), r.sound);
        EXPECT_EQ(looks_like_uff(r.bytes.data(), r.bytes.size()), r.uff);
    }
}

// Binary is four control bytes that text does not hold; a stray NUL in a
// line of text is that line's fault, and tabs, line ends, form feeds and
// ESC are text.
TEST(OpenRecord, BinaryFromTheFirstBytes)
{
    struct row {
        const char* name;
        std::string bytes;
        bool binary;
    };
    const row rows[] = {
        {"pairs", "0 1\r\n0.1\t2\f\v\n", false},
        {"escape_in_a_header", "\x1b[1mtime\x1b[0m,a\n0,1\n", false},
        {"one_nul", std::string("0 1\n0.1 2\0\n", 12), false},
        {"three_controls", std::string("0 1\x01\x02\x03\n", 7), false},
        {"four_controls", std::string("0 1\x01\x02\x03\x7f\x04\n", 9), true},
        {"zeros", std::string(16, '\0'), true},
        {"utf8", "temps \xc2\xb0" "C,a\n0,1\n", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(looks_binary(r.bytes.data(), r.bytes.size()), r.binary);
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

// The readers every record below is opened with (large: made once).
record_readers& readers()
{
    static const auto rd = std::make_unique<record_readers>();
    return *rd;
}

// Three channels of f32le at 500 samples/s: frame k holds k, -k, k / 2.
std::string raw_three(int frames)
{
    std::string bytes;
    for (int k = 0; k < frames; ++k)
        for (const float v : {static_cast<float>(k), -static_cast<float>(k), 0.5f * static_cast<float>(k)})
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

record_input raw_input(const int* picks, int npicks)
{
    record_input in;
    in.raw = true;
    in.layout.type = raw_type::f32le;
    in.layout.channels = 3;
    in.layout.rate = 500.0;
    for (int k = 0; k < npicks; ++k) in.picks[k] = picks[k];
    in.npicks = npicks;
    return in;
}

// Every pass's rows: each read's time and the row of every channel.
struct read_out {
    std::vector<double> t;
    std::vector<float> rows;
    fault ended = fault::none;
};

read_out read_pass(record& rec, bool segments)
{
    read_out out;
    pair_source& src = rec.start(segments);
    double t = 0.0;
    float a = 0.0f;
    while (src.read(t, a) == 2) {
        out.t.push_back(t);
        if (rec.channels_from_header() || rec.by_columns()) {
            const float* row = rec.rows().row();
            out.rows.insert(out.rows.end(), row, row + rec.channels());
        } else {
            out.rows.push_back(a);
        }
    }
    out.ended = src.failure();
    rec.finish();
    return out;
}

// What the front ends print of a record, and what the analysis asks of it,
// for each kind: its kind's name, whether its channels come from its header
// and whether a given rate applies, its channels' numbers (a record of
// pairs has its amplitudes in column 2; a table's columns as asked, then as
// its first row settles them), its samples and rate.
TEST(OpenRecord, TellsItsKindChannelsAndFigures)
{
    const int picks[] = {3, 1};
    record_input by_name;
    by_name.table = true;
    by_name.chosen = true;
    by_name.nacols = 1;
    by_name.choice.count = 2;
    by_name.choice.name[0] = "time";
    by_name.choice.name[1] = "b";
    record_input by_number;
    by_number.table = true;
    by_number.nacols = 2;
    by_number.acols[0] = 3;
    by_number.acols[1] = 2;
    record_input detected;
    detected.detect = detection::all;
    struct row {
        const char* name;
        std::string bytes;
        record_input in;
        const char* kind;
        bool from_header;
        bool takes_rate;
        bool by_columns;
        std::vector<int> asked;     // the channels' numbers once opened
        std::vector<int> settled;   // and once a pass has started
        std::int64_t samples;
        double rate;
    };
    const row rows[] = {
        {"pairs", "0 1.5\n0.1 2\n0.2 3\n", detected, "record of pairs", false, false, false, {2}, {2}, -1, 0.0},
        {"pairs_not_detected", "0 1.5\n0.1 2\n", record_input{}, "record of pairs", false, false, false, {2}, {2}, -1,
         0.0},
        {"table_with_a_header", "time,a\n0,1\n0.1,2\n", detected, "table", false, true, true, {2}, {2}, -1, 0.0},
        {"table_by_numbers", "t a b\n0 1 5\n0.1 2 6\n", by_number, "table", false, true, true, {3, 2}, {3, 2}, -1,
         0.0},
        {"table_by_name", "time,a,b\n0,1,5\n0.1,2,6\n", by_name, "table", false, true, true, {0}, {3}, -1, 0.0},
        {"raw_picked", raw_three(40), raw_input(picks, 2), "raw binary record", true, true, false, {3, 1}, {3, 1}, 40,
         500.0},
        {"raw_every_channel", raw_three(7), raw_input(nullptr, 0), "raw binary record", true, true, false, {1, 2, 3},
         {1, 2, 3}, 7, 500.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::FILE* f = testsupport::text_file(r.bytes);
        record_input in = r.in;
        in.f = f;
        record rec = open_record(in, readers());
        ASSERT_FALSE(rec.fail()) << rec.fail().text;
        EXPECT_STREQ(rec.kind_name(), r.kind);
        EXPECT_EQ(rec.channels_from_header(), r.from_header);
        EXPECT_EQ(rec.cheap_to_read(), r.from_header);
        EXPECT_EQ(rec.takes_rate(), r.takes_rate);
        EXPECT_EQ(rec.by_columns(), r.by_columns);
        ASSERT_EQ(rec.channels(), static_cast<int>(r.asked.size()));
        for (int k = 0; k < rec.channels(); ++k) EXPECT_EQ(rec.channel_number(k), r.asked[static_cast<std::size_t>(k)]);
        EXPECT_EQ(rec.samples(), r.samples);
        EXPECT_EQ(rec.rate(), r.rate);
        EXPECT_EQ(rec.counted_from_header(), r.samples >= 0);
        rec.start(false);
        for (int k = 0; k < rec.channels(); ++k)
            EXPECT_EQ(rec.channel_number(k), r.settled[static_cast<std::size_t>(k)]);
        if (rec.by_columns()) {
            EXPECT_TRUE(rec.columns_known());
            EXPECT_FALSE(rec.columns_fail());
            EXPECT_EQ(rec.header(), r.bytes.substr(0, r.bytes.find('\n')));
            EXPECT_EQ(rec.time_column(), 1);
        }
        EXPECT_FALSE(rec.changed());
        rec.close();
        std::fclose(f);
    }
}

// Each pass starts at the record's first sample: a pass started again, or
// the segment pass's reading ahead, gives the rows of the first, bit for
// bit; a record read once from a pipe keeps the bytes read to see what it
// holds and reads them first.
TEST(OpenRecord, EveryPassReadsTheRecordFromItsStart)
{
    std::string pairs;
    std::string table = "time;x;y\n";
    char line[96];
    for (int q = 0; q < 30000; ++q) {
        std::snprintf(line, sizeof line, "%.4f %.6e\n", q * 0.001, std::sin(0.1 * q));
        pairs += line;
        std::snprintf(line, sizeof line, "%.4f;%.6e;%.3f\n", q * 0.001, std::cos(0.2 * q), 0.5 * q);
        table += line;
    }
    const int picks[] = {2, 3};
    record_input detected;
    detected.detect = detection::all;
    detected.nacols = 2;
    detected.acols[1] = 3;
    const struct {
        const char* name;
        std::string bytes;
        record_input in;
        std::size_t rows;
    } cases[] = {
        {"pairs", pairs, detected, 30000},
        {"table", table, detected, 30000},
        {"raw", raw_three(30000), raw_input(picks, 2), 30000},
    };
    // A few MPEG layer I frames, some of them broken: its decoder keeps the
    // state of what it decoded, so that a seek back to frame 0 gave other
    // samples the second time (found by fuzzing). Rows: as many as the
    // first pass reads.
    static const char mpeg[] =
        "\xff\xff\x00\x01\x00\x00\x00\x00\xb3\x99\xe6\x6b\x43\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x64\x61\x74\x61\xe4\x66\x43\xe4\x66\x44\x61\x43\x00\x00"
        "\x2a\x2a\x2a\x2a\x2a\x2a\xff\xff\x00\x00\xd9\xff\x00\xfc\x01";
    record_input sound;
    sound.detect = detection::all;
    const std::string mpeg_bytes(mpeg, sizeof mpeg - 1);
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::FILE* f = testsupport::text_file(cs.bytes);
        record_input in = cs.in;
        if (std::string(cs.name) == "pairs") in.nacols = 1;
        in.f = f;
        record rec = open_record(in, readers());
        ASSERT_FALSE(rec.fail());
        const read_out first = read_pass(rec, false);
        EXPECT_EQ(first.t.size(), cs.rows);
        EXPECT_EQ(first.ended, fault::none);
        for (const bool segments : {false, true}) {
            const read_out again = read_pass(rec, segments);
            EXPECT_EQ(again.t, first.t);
            EXPECT_EQ(again.rows, first.rows);
        }
        std::fclose(f);
    }

    {
        SCOPED_TRACE("mpeg");
        std::FILE* f = testsupport::text_file(mpeg_bytes);
        sound.f = f;
        record rec = open_record(sound, readers());
        ASSERT_FALSE(rec.fail()) << rec.fail().text;
        const read_out first = read_pass(rec, false);
        EXPECT_GT(first.t.size(), 0u);
        for (const bool segments : {false, true}) {
            const read_out again = read_pass(rec, segments);
            EXPECT_EQ(again.t, first.t);
            EXPECT_EQ(again.rows, first.rows);
        }
        std::fclose(f);
    }

    // From a pipe: the first bytes (taken to see that these are pairs)
    // are read again first.
    std::FILE* p = popen("awk 'BEGIN { for (q = 0; q < 70000; ++q) printf \"%.3f %d\\n\", q / 1000, q % 97 }'", "r");
    ASSERT_NE(p, nullptr);
    record_input in = detected;
    in.nacols = 1;
    in.f = p;
    in.once = true;
    record rec = open_record(in, readers());
    ASSERT_FALSE(rec.fail());
    EXPECT_STREQ(rec.kind_name(), "record of pairs");
    const read_out got = read_pass(rec, false);
    ASSERT_EQ(got.t.size(), 70000u);
    for (std::size_t q = 0; q < got.t.size(); q += 997) {
        EXPECT_EQ(got.rows[q], static_cast<float>(q % 97)) << q;
    }
    EXPECT_FALSE(rec.changed());
    pclose(p);
}

// The record counts itself: from its header where it gives its length (not
// read), else by reading it; and it knows when its file changed since it was
// opened.
TEST(OpenRecord, CountsItselfAndSeesItsFileChange)
{
    const int picks[] = {1};
    std::FILE* f = testsupport::text_file(raw_three(5000));
    record_input raw = raw_input(picks, 1);
    raw.f = f;
    record frames = open_record(raw, readers());
    ASSERT_FALSE(frames.fail());
    record_figures fig;
    pair_source& src = frames.start(false);
    EXPECT_FALSE(frames.count(src, fig, advisor_cap));
    EXPECT_EQ(fig.N, 5000);
    EXPECT_EQ(fig.t_last, 4999.0 / 500.0);
    // Not read: the first frame is the next.
    double t = -1.0;
    float a = -1.0f;
    ASSERT_EQ(src.read(t, a), 2);
    EXPECT_EQ(t, 0.0);
    std::fclose(f);

    testsupport::tempdir d;
    const std::string path = d / "r.txt";
    testsupport::write_file(path, testsupport::record(300, 0.01, [](int i) { return std::sin(0.3 * i); }));
    std::FILE* g = std::fopen(path.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    record_input in;
    in.detect = detection::all;
    in.f = g;
    in.name = path.c_str();
    record text = open_record(in, readers());
    ASSERT_FALSE(text.fail());
    EXPECT_FALSE(text.counted_from_header());
    record_figures tf;
    EXPECT_FALSE(text.count(text.start(false), tf, advisor_cap));
    EXPECT_EQ(tf.N, 300);
    EXPECT_FALSE(text.changed());
    testsupport::write_file(path, testsupport::record(301, 0.01, [](int i) { return std::sin(0.3 * i); }));
    EXPECT_TRUE(text.changed());
    std::fclose(g);
}

}  // namespace
