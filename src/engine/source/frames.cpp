// Records of frames: the shared reading by blocks, and raw binary samples.
#include "engine/source/frames.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace spectrel {

// Turns records of fixed-size frames into rows of time and amplitudes. next_block() has decode()
// fill block_ with interleaved samples, and read(), read_span() and read_rows() all consume that
// block through the same position and row count, so calls to them can be mixed. Times are computed
// from the row count, not stored. For raw binary samples, open() checks the layout, begin() sets
// up the shared state and rewind() brings the file to the first sample. pick() belongs after
// begin(), which resets the choice to the first channel.
spectrel::failure frame_source::begin(int file_channels, std::int64_t frames, double rate, std::int64_t rate_offset,
                            std::int64_t channels_offset)
{
    fail_ = spectrel::failure{};
    offset_ = 0;
    // Stays set until restart() at the end, so next_block() decodes nothing for a record refused
    // by the checks below.
    ended_ = true;
    if (file_channels < 1 || file_channels > max_file_channels)
        return fail_told(channels_offset, "the record says it has %d channels (1 to %d can be read)",
                         file_channels, max_file_channels);
    // Written as a negation so that NaN, for which every comparison is false, is refused too.
    if (!(rate > 0.0) || !std::isfinite(rate) || rate > max_rate)
        return fail_told(rate_offset, "the record's sample rate, %g Hz, is not a sample rate (above 0, at most "
                                      "1e9 Hz)",
                         rate);
    file_channels_ = file_channels;
    frames_ = frames;
    rate_ = rate;
    start_ = 0.0;
    npick_ = 1;
    pick_[0] = 0;
    restart();
    return {};
}

// Leaves the row count and the current block alone: reading goes on where it was, and only the
// times of later rows change.
void frame_source::retime(std::int64_t frames, double rate, double start)
{
    frames_ = frames;
    rate_ = rate;
    start_ = start;
}

// Resets the reading state but does not move any file; that is left to the caller, as rewind()
// does. With an empty block, the next read decodes afresh.
void frame_source::restart()
{
    fail_ = spectrel::failure{};
    count_ = 0;
    ended_ = false;
    nblock_ = 0;
    at_ = 0;
}

failure frame_source::pick(const int* numbers, int n)
{
    if (n == 0) {
        if (file_channels_ > max_channels)
            return fail_told(-1, "the record has %d channels; at most %d are read at once: choose them with --pick",
                             file_channels_, max_channels);
        npick_ = file_channels_;
        for (int k = 0; k < npick_; ++k) pick_[k] = k;
        return {};
    }
    for (int k = 0; k < n; ++k) {
        if (numbers[k] < 1 || numbers[k] > file_channels_)
            return fail_told(-1, "there is no channel %d: the record has %d channel%s", numbers[k], file_channels_,
                             file_channels_ == 1 ? "" : "s");
        // The order asked is kept: numbers 3 and 1 become indices 2 and 0, so read() gives channel
        // 3 and row() holds channel 3, then channel 1.
        pick_[k] = numbers[k] - 1;
    }
    npick_ = n;
    return {};
}

bool frame_source::next_block()
{
    if (ended_) return false;
    // Counted in whole frames, so that the decoded samples of all the file's channels fit in
    // block_.
    const std::int64_t most = block_values / file_channels_;
    nblock_ = decode(block_, most);
    at_ = 0;
    // Zero (the end) and a negative count (a failure, kept in fail_) both stop the reading for
    // good. nblock_ goes back to 0 so that later reads come here again and stop at ended_.
    if (nblock_ <= 0) {
        nblock_ = 0;
        ended_ = true;
        return false;
    }
    return true;
}

int frame_source::read(double& t, float& a)
{
    if (at_ >= nblock_ && !next_block()) return 0;
    const float* frame = block_ + at_ * file_channels_;
    for (int k = 0; k < npick_; ++k) row_[k] = frame[pick_[k]];
    ++at_;
    // As a table with a sample rate times its rows.
    t = start_ + static_cast<double>(count_) / rate_;
    // Raised after the time is taken, so the first row falls at start_. At 4 Hz the third row has
    // count_ 2 and lies 0.5 s later. Dividing the count, instead of adding a step per row, keeps
    // rounding errors from piling up.
    ++count_;
    a = row_[0];
    return 2;
}

// The first channel's samples taken from the blocks a run at a time; the
// rest of each row (row()) only for the last row read.
std::int32_t frame_source::read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t)
{
    std::int32_t i = 0;
    const int c = file_channels_;
    const int first = pick_[0];
    while (i < n) {
        if (at_ >= nblock_ && !next_block()) break;
        std::int64_t m = nblock_ - at_;
        if (m > n - i) m = n - i;
        const float* frame = block_ + at_ * c + first;
        std::int64_t q = 0;
        bool finite = true;
        for (; q < m; ++q) {
            const float v = frame[q * c];
            a[(i + q) * stride] = v;
            if (!std::isfinite(v)) {
                finite = false;
                // The break skips the loop's own increment, so the bad sample is counted here:
                // found at q = 3, it makes four samples taken, and the caller gets it as the last
                // one.
                ++q;
                break;
            }
        }
        at_ += q;
        count_ += q;
        i += static_cast<std::int32_t>(q);
        // At least one row was taken in this pass, since m is at least 1, so at_ - 1 is a valid
        // row of the block.
        const float* last = block_ + (at_ - 1) * c;
        for (int k = 0; k < npick_; ++k) row_[k] = last[pick_[k]];
        t = start_ + static_cast<double>(count_ - 1) / rate_;
        if (!finite) break;
    }
    return i;
}

// Whole rows taken from the blocks a run at a time: each row's time as
// read() computes it; row() for the last row read.
std::int32_t frame_source::read_rows(double* t, float* const* a, int K, std::int32_t n)
{
    std::int32_t i = 0;
    const int c = file_channels_;
    while (i < n) {
        // The only way to return fewer than n rows, which channel_fan::fill() relies on to take a
        // short count as the end. Unlike read_span(), values that are not finite do not stop the
        // run.
        if (at_ >= nblock_ && !next_block()) break;
        std::int64_t m = nblock_ - at_;
        if (m > n - i) m = n - i;
        const float* frame = block_ + at_ * c;
        for (std::int64_t q = 0; q < m; ++q) {
            t[i + q] = start_ + static_cast<double>(count_ + q) / rate_;
            // K must not exceed the number of channels picked, as pick_ is set only that far.
            for (int k = 0; k < K; ++k) a[k][i + q] = frame[q * c + pick_[k]];
        }
        at_ += m;
        count_ += m;
        i += static_cast<std::int32_t>(m);
        const float* last = block_ + (at_ - 1) * c;
        for (int k = 0; k < npick_; ++k) row_[k] = last[pick_[k]];
    }
    return i;
}

bool raw_frames::of_full_scale() const
{
    // Integer samples are scaled to +-1 by decode_raw(), while floating-point ones keep the values
    // the file holds.
    switch (layout_.type) {
    case raw_type::f32le: case raw_type::f32be: case raw_type::f64le: case raw_type::f64be: return false;
    default: return true;
    }
}

int frame_source::read_time(double& t)
{
    // The whole row is read and only its amplitude dropped, so row() and the row count move on as
    // with read().
    float a = 0.0f;
    return read(t, a);
}

namespace {

// Each raw type: its name on the command line and the bytes of a sample.
struct raw_kind {
    const char* name;
    raw_type type;
    int bytes;
};

constexpr raw_kind raw_kinds[] = {{"f32le", raw_type::f32le, 4}, {"f32be", raw_type::f32be, 4},
                                  {"f64le", raw_type::f64le, 8}, {"f64be", raw_type::f64be, 8},
                                  {"s16le", raw_type::s16le, 2}, {"s16be", raw_type::s16be, 2},
                                  {"s24le", raw_type::s24le, 3}, {"s24be", raw_type::s24be, 3},
                                  {"s32le", raw_type::s32le, 4}, {"s32be", raw_type::s32be, 4}};

}  // namespace

bool raw_type_named(const char* name, raw_type& type)
{
    // Names must match exactly, case included; type is left untouched when none does.
    for (const raw_kind& k : raw_kinds) {
        if (std::strcmp(k.name, name) == 0) {
            type = k.type;
            return true;
        }
    }
    return false;
}

int raw_bytes(raw_type type)
{
    for (const raw_kind& k : raw_kinds)
        if (k.type == type) return k.bytes;
    return 1;
}

namespace {

// The unsigned integer of n bytes at p, little- or big-endian.
std::uint64_t bytes_le(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    // Starts from the last byte, the most significant: bytes 34 12 (hex) give 0x1234.
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}

std::uint64_t bytes_be(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

// A two's complement integer of `bits` bits, scaled to +-1 full scale:
// divided by 2^(bits-1), exactly in double, then rounded once to single
// precision (as libsndfile's float reads give them).
float scaled(std::uint64_t u, int bits)
{
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    // Flipping the sign bit and subtracting its weight extends the sign. For 16 bits, 0xFFFF
    // becomes 0x7FFF, and 32767 - 32768 = -1; 0x8000 becomes 0 and gives -32768, exactly -1.0 once
    // divided. The largest value, 32767, stays just under 1.
    const auto v = static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign);
    return static_cast<float>(static_cast<double>(v) / static_cast<double>(sign));
}

}  // namespace

// n counts samples, not frames, so a caller multiplies by the channels; out must have room for n
// values.
void decode_raw(raw_type type, const unsigned char* p, std::int64_t n, float* out)
{
    const int b = raw_bytes(type);
    for (std::int64_t k = 0; k < n; ++k, p += b) {
        switch (type) {
        case raw_type::f32le:
        case raw_type::f32be: {
            // The bytes are put together by shifts, so the result does not depend on the machine's
            // own byte order; memcpy then takes the bits as a float without breaking the aliasing
            // rules.
            const auto u = static_cast<std::uint32_t>(type == raw_type::f32le ? bytes_le(p, 4) : bytes_be(p, 4));
            float v;
            std::memcpy(&v, &u, sizeof v);
            out[k] = v;
            break;
        }
        case raw_type::f64le:
        case raw_type::f64be: {
            const std::uint64_t u = type == raw_type::f64le ? bytes_le(p, 8) : bytes_be(p, 8);
            double v;
            std::memcpy(&v, &u, sizeof v);
            out[k] = static_cast<float>(v);
            break;
        }
        case raw_type::s16le: out[k] = scaled(bytes_le(p, 2), 16); break;
        case raw_type::s16be: out[k] = scaled(bytes_be(p, 2), 16); break;
        case raw_type::s24le: out[k] = scaled(bytes_le(p, 3), 24); break;
        case raw_type::s24be: out[k] = scaled(bytes_be(p, 3), 24); break;
        case raw_type::s32le: out[k] = scaled(bytes_le(p, 4), 32); break;
        case raw_type::s32be: out[k] = scaled(bytes_be(p, 4), 32); break;
        }
    }
}

failure raw_frames::open(std::FILE* f, std::int64_t size, const raw_layout& layout)
{
    f_ = f;
    layout_ = layout;
    size_ = size;
    const std::int64_t frame = std::int64_t{raw_bytes(layout.type)} * layout.channels;
    std::int64_t frames = -1;
    // With a negative size the length is not known: frames stays -1, and an incomplete last frame
    // is found by decode() instead.
    if (size >= 0) {
        if (layout.offset > size)
            return fail_told(size, "--offset %lld is past the end of the file (%lld bytes)",
                             static_cast<long long>(layout.offset), static_cast<long long>(size));
        const std::int64_t body = size - layout.offset;
        // With two channels of s24le a frame is 6 bytes: a body of 100 bytes leaves 4 over, and
        // the failure points 4 bytes before the end of the file.
        if (body % frame != 0)
            return fail_told(size - body % frame,
                             "the file ends in the middle of a frame: %lld bytes after --offset %lld are not whole "
                             "frames of %d channel%s of %d bytes (a wrong --raw type, --channels or --offset, or a "
                             "file cut short)",
                             static_cast<long long>(body), static_cast<long long>(layout.offset), layout.channels,
                             layout.channels == 1 ? "" : "s", raw_bytes(layout.type));
        frames = body / frame;
    }
    // Must come before rewind(), whose restart() would make a record readable that begin() has
    // refused.
    if (const spectrel::failure g = begin(layout.channels, frames, layout.rate, -1, -1)) return g;
    return rewind();
}

failure raw_frames::rewind()
{
    restart();
    pos_ = 0;
    offset_ = 0;
    if (layout_.offset > 0) {
        if (std::fseek(f_, static_cast<long>(layout_.offset), SEEK_SET) != 0) {
            // A pipe: the header is read and dropped.
            std::clearerr(f_);
            // The bytes are counted from where the pipe stands, so nothing may have been read from
            // it before. bytes_ serves as scratch space, as no block is held at this point.
            std::int64_t left = layout_.offset;
            while (left > 0) {
                const std::size_t want = static_cast<std::size_t>(left < static_cast<std::int64_t>(sizeof bytes_)
                                                                      ? left
                                                                      : static_cast<std::int64_t>(sizeof bytes_));
                const std::size_t got = std::fread(bytes_, 1, want, f_);
                if (got == 0) {
                    // The place told is the number of bytes that did come: with an offset of 44
                    // and 24 still left, it is 20.
                    fail_ = fail_told(layout_.offset - left, "the input ended before --offset %lld",
                                      static_cast<long long>(layout_.offset));
                    return fail_;
                }
                left -= static_cast<std::int64_t>(got);
            }
        }
    } else {
        // Reports no failure, so an input that cannot seek is simply read on from where it stands.
        std::rewind(f_);
    }
    pos_ = layout_.offset;
    offset_ = pos_;
    return {};
}

std::int64_t raw_frames::decode(float* out, std::int64_t most)
{
    const int b = raw_bytes(layout_.type);
    const std::int64_t frame = std::int64_t{b} * layout_.channels;
    // Limited both by the bytes that bytes_ holds and by the frames the caller has room for.
    std::int64_t n = static_cast<std::int64_t>(sizeof bytes_) / frame;
    if (n > most) n = most;
    const auto want = static_cast<std::size_t>(n * frame);
    std::size_t got = 0;
    while (got < want) {
        const std::size_t r = std::fread(bytes_ + got, 1, want - got, f_);
        if (r == 0) break;
        got += r;
    }
    // Checked before the frame's completeness, so that a read error in the middle of a frame is
    // told as a read error and not as an input cut short.
    if (std::ferror(f_)) {
        fail_ = fail_with(fault::read_error);
        return -1;
    }
    if (got % static_cast<std::size_t>(frame) != 0) {
        // Known only now for a pipe, or a file that changed since it was
        // opened.
        const std::int64_t at = pos_ + static_cast<std::int64_t>(got - got % static_cast<std::size_t>(frame));
        // Points at the start of the incomplete frame: with frames of 4 bytes and 10 bytes got,
        // that is pos_ + 8, with 2 bytes of a frame of 4.
        fail_ = fail_told(at, "the input ends in the middle of a frame: %lld bytes of a frame of %lld",
                          static_cast<long long>(got % static_cast<std::size_t>(frame)),
                          static_cast<long long>(frame));
        return -1;
    }
    const auto frames = static_cast<std::int64_t>(got) / frame;
    decode_raw(layout_.type, bytes_, frames * layout_.channels, out);
    // Moves by whole blocks, so offset_ runs ahead of the rows handed out so far.
    pos_ += static_cast<std::int64_t>(got);
    offset_ = pos_;
    // Zero when no bytes were left, which next_block() takes as the end, with fail_ still clear.
    return frames;
}

}  // namespace spectrel
