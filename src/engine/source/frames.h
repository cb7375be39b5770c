// Records of frames: sound files, raw binary and exchange files hold one
// sample of every channel per instant, the sample rate in a header (or given
// by the user), the length known before the first sample is read. They are
// row sources like a table read with a sample rate: sample k (from 0) at
// time k / rate (after the first sample's time, where a universal file's
// dataset gives one), computed as the table reader computes it, so that the same
// samples give the same segments, bit for bit, whichever reader they come
// from.
//
// frame_source holds what every such reader shares: the channels picked
// (by number, in the order asked), the block of decoded frames the reads
// are taken from (fixed storage, part of the object), the time of each
// sample, and the failure with its text and byte offset. A reader supplies
// only the decoding of its blocks. The raw binary reader is here too.
#pragma once

#include "engine/source/columns.h"
#include "engine/source/record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace spectrel {

// The most channels a record of frames may have (the channels read are at
// most max_channels of them).
constexpr int max_file_channels = 1024;

// A sample rate above this is not one any recorder writes: a header that
// says so is refused.
constexpr double max_rate = 1e9;

class frame_source : public row_source {
public:
    // The record's figures, once opened: the channels in the file, the
    // channels read, the frames (-1 when the header does not say) and the
    // sample rate.
    int file_channels() const { return file_channels_; }
    int channels() const { return npick_; }
    std::int64_t frames() const { return frames_; }
    double rate() const { return rate_; }
    // The file's channel number (from 1) of channel k read.
    int channel_number(int k) const { return pick_[k] + 1; }
    // The time of the first sample (0 but for a file whose header gives
    // it), and that of channel k read, where its channels may start at
    // times of their own (a universal file's datasets); the record's times
    // are its first channel's.
    double start() const { return start_; }
    virtual double channel_start(int /*k*/) const { return start_; }
    // Its samples are fractions of full scale (integers divided by
    // 2^(bits-1), or a codec's output), not values of a unit.
    virtual bool of_full_scale() const { return false; }

    // Chooses the channels read: n numbers from 1 (n 0: every channel of the
    // file, when it has at most max_channels). A failure (told) when a
    // number is not a channel of the file, or (a reader's own checks) the
    // channels cannot be read together.
    virtual spectrel::failure pick(const int* numbers, int n);

    // Goes back to the first frame (for a second pass over the record).
    virtual spectrel::failure rewind() = 0;

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    std::int32_t read_span(float* a, std::ptrdiff_t stride, std::int32_t n, double& t) override;
    std::int32_t read_rows(double* t, float* const* a, int K, std::int32_t n) override;
    const float* row() const override { return row_; }
    fault failure() const override { return fail_.kind; }
    // A record of frames has no lines: its failures name a byte.
    std::int64_t line() const override { return 0; }
    spectrel::failure why() const override { return fail_; }
    std::int64_t offset() const override { return offset_; }

protected:
    // Values decoded per block, at most (every channel of the file's
    // frames): 64 KiB, enough that the reads cost nothing beside the
    // transform, small beside a run's other memory.
    static constexpr std::int64_t block_values = std::int64_t{1} << 14;

    // Starts a record: its channels, frames and rate (checked here: a
    // failure, told at the byte of the header that holds it, when absurd).
    spectrel::failure begin(int file_channels, std::int64_t frames, double rate, std::int64_t rate_offset,
                            std::int64_t channels_offset);
    // Back to the first frame, as begin() left it.
    void restart();
    // The frames, rate and first time of the channels picked, where they
    // are not the file's first channel's (checked as begin() checks them).
    void retime(std::int64_t frames, double rate, double start);

    // Decodes up to `most` frames of every channel of the file into out
    // (frame after frame, file_channels() values each); returns the frames
    // decoded, 0 at the end of the record, or -1 with fail_ set.
    virtual std::int64_t decode(float* out, std::int64_t most) = 0;

    spectrel::failure fail_;
    std::int64_t offset_ = 0;   // bytes of the file read so far (for progress)

private:
    bool next_block();

    int file_channels_ = 1;
    std::int64_t frames_ = -1;
    double rate_ = 0.0;
    double start_ = 0.0;
    int pick_[max_channels] = {};
    int npick_ = 1;
    std::int64_t count_ = 0;   // frames read
    bool ended_ = false;
    std::int64_t nblock_ = 0;  // frames in the block
    std::int64_t at_ = 0;      // next frame of the block
    float row_[max_channels] = {};
    float block_[block_values];
};

// Raw binary samples, interleaved, of one type.
enum class raw_type { f32le, f32be, f64le, f64be, s16le, s16be, s24le, s24be, s32le, s32be };

// The type named as on the command line ("f32le", ...); false when none is.
bool raw_type_named(const char* name, raw_type& type);

// Bytes of one sample of the type.
int raw_bytes(raw_type type);

// The raw layout a user gives: the type, the rate, the interleaved
// channels and the bytes of a header to skip.
struct raw_layout {
    raw_type type = raw_type::f32le;
    double rate = 0.0;
    int channels = 1;
    std::int64_t offset = 0;
};

// A raw record: integers scaled to +-1 full scale (divided by 2^(bits-1),
// as the sound-file reader scales them), floats as stored (doubles rounded
// to single precision, as every amplitude is).
class raw_frames final : public frame_source {
public:
    // Opens f (a file of `size` bytes, or -1 when it cannot tell: a pipe)
    // as raw samples laid out as given; reads nothing yet.
    spectrel::failure open(std::FILE* f, std::int64_t size, const raw_layout& layout);
    spectrel::failure rewind() override;
    bool of_full_scale() const override;

private:
    std::int64_t decode(float* out, std::int64_t most) override;

    std::FILE* f_ = nullptr;
    raw_layout layout_;
    std::int64_t size_ = -1;
    std::int64_t pos_ = 0;   // byte of f_ read next
    unsigned char bytes_[std::size_t{1} << 18];
};

// Decodes n samples of the type from p into out.
void decode_raw(raw_type type, const unsigned char* p, std::int64_t n, float* out);

}  // namespace spectrel
