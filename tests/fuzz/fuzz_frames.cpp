// libFuzzer targets for the readers of records of frames, one per reader
// (built three times: FUZZ_READER 1 sound files through libsndfile, 2 raw
// binary, 3 universal files). The input is the file (for raw binary, its
// first two bytes choose the type, channels and offset). For any bytes: no
// crash and no read outside a buffer (AddressSanitizer watches); a failure
// is one the reader tells (with a text) or a read error; a record that
// opens gives at most its header's frames, exactly as many when no failure
// ended it, every channel's row of each; a second pass after rewind() gives
// the same rows, bit for bit. For raw binary every sample also equals a
// plain decoding of its bytes written here.
#include "engine/source/open.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace spectrel;

record_readers readers;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_frames: %s\n", what);
    std::abort();
}

// A plain decoding of sample k of a raw record: the bytes assembled into
// an unsigned integer of the sample's order, then read as the type (used by
// the raw reader's target only).
[[maybe_unused]] float plain(const unsigned char* p, raw_type type)
{
    const int b = raw_bytes(type);
    const bool big = type == raw_type::f32be || type == raw_type::f64be || type == raw_type::s16be ||
                     type == raw_type::s24be || type == raw_type::s32be;
    unsigned long long u = 0;
    for (int k = 0; k < b; ++k) u |= static_cast<unsigned long long>(p[big ? b - 1 - k : k]) << (8 * k);
    switch (type) {
    case raw_type::f32le:
    case raw_type::f32be: {
        const auto w = static_cast<std::uint32_t>(u);
        float v;
        std::memcpy(&v, &w, 4);
        return v;
    }
    case raw_type::f64le:
    case raw_type::f64be: {
        double v;
        std::memcpy(&v, &u, 8);
        return static_cast<float>(v);
    }
    default: {
        const int bits = 8 * b;
        long long s = static_cast<long long>(u);
        if (s >= (1LL << (bits - 1))) s -= 1LL << bits;
        return static_cast<float>(std::ldexp(static_cast<double>(s), -(bits - 1)));
    }
    }
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    record_input in;
    const std::uint8_t* file = data;
    std::size_t n = size;
#if FUZZ_READER == 2
    if (size < 2) return 0;
    static const raw_type types[] = {raw_type::f32le, raw_type::f32be, raw_type::f64le, raw_type::f64be,
                                     raw_type::s16le, raw_type::s16be, raw_type::s24le, raw_type::s24be,
                                     raw_type::s32le, raw_type::s32be};
    in.raw = true;
    in.layout.type = types[data[0] % 10];
    in.layout.channels = 1 + (data[0] / 10) % 4;
    in.layout.offset = data[1] % 16;
    in.layout.rate = 1000.0;
    file += 2;
    n -= 2;
#else
    in.detect = detection::all;
#endif
    std::FILE* f = std::tmpfile();
    if (!f) fail("no temporary file");
    if (n > 0 && std::fwrite(file, 1, n, f) != n) fail("cannot write the temporary file");
    std::rewind(f);
    in.f = f;
    record h = open_record(in, readers);
#if FUZZ_READER == 1
    if (!h.fail() && std::strcmp(h.kind_name(), "sound file") != 0) {
        std::fclose(f);
        return 0;
    }
#elif FUZZ_READER == 3
    if (!h.fail() && std::strcmp(h.kind_name(), "universal file") != 0) {
        std::fclose(f);
        return 0;
    }
#endif
    if (const failure g = h.fail()) {
        if (g.kind == fault::told && g.text[0] == '\0') fail("a told failure without a text");
        if (g.kind != fault::told && g.kind != fault::read_error) fail("a failure no reader tells");
        std::fclose(f);
        return 0;
    }
    if (!h.channels_from_header()) fail("a record of frames whose channels are not its header's");
    const int C = h.channels();
    if (C < 1 || C > max_channels) fail("channels out of range");
    // At most this many frames are read (a header may promise billions).
    constexpr std::int64_t most = 1 << 16;
    std::vector<float> first;
    std::int64_t rows = 0;
    fault ended = fault::none;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass starts the record again from its first frame.
        pair_source& fr = h.start(false);
        const row_source& row = h.rows();
        std::int64_t k = 0;
        double t = 0.0;
        float a = 0.0f;
        while (k < most && fr.read(t, a) == 2) {
            // Times run from the record's start (a universal file's abscissa
            // minimum; 0 for the others).
            if (t != h.channel_start(0) + static_cast<double>(k) / h.rate())
                fail("a time that is not the start + k / rate");
            if (!same(a, row.row()[0])) fail("read() and row() disagree");
            for (int c = 0; c < C; ++c) {
                if (pass == 0) {
                    first.push_back(row.row()[c]);
                } else if (!same(first[static_cast<std::size_t>(k * C + c)], row.row()[c])) {
                    fail("the second pass differs");
                }
            }
#if FUZZ_READER == 2
            const int b = raw_bytes(in.layout.type);
            for (int c = 0; c < C; ++c) {
                const std::size_t at = static_cast<std::size_t>(in.layout.offset) +
                                       static_cast<std::size_t>((k * in.layout.channels + c) * b);
                if (at + static_cast<std::size_t>(b) > n) fail("a sample past the end of the file");
                const float want = plain(file + at, in.layout.type);
                if (!same(want, row.row()[c]) && !(std::isnan(want) && std::isnan(row.row()[c])))
                    fail("a sample differs from its plain decoding");
            }
#endif
            ++k;
        }
        if (pass == 0) {
            rows = k;
            ended = fr.failure();
        } else if (k != rows || fr.failure() != ended) {
            fail("the second pass ends elsewhere");
        }
        if (k == most) break;
    }
    if (ended != fault::none && ended != fault::told && ended != fault::read_error) fail("an unknown failure");
    if (h.samples() >= 0 && rows > h.samples()) fail("more frames than the header says");
    if (h.samples() >= 0 && rows < most && ended == fault::none && rows != h.samples())
        fail("fewer frames than the header says, and no failure");
    std::fclose(f);
    return 0;
}
