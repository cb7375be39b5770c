// Sound files (WAV, RF64, FLAC, AIFF and the rest libsndfile reads) as a
// record of frames: every channel, the rate from the header, integer samples
// scaled to +-1 full scale (divided by 2^(bits-1)) and float samples as
// stored, as libsndfile's float reads give them. The file is read in blocks
// through the stream the record was opened on, never whole.
//
// libsndfile is loaded when the first sound file is opened, not with the
// program: where it is not installed, open() says so and how to do without.
// A build without libsndfile (the Windows cross-build) has the reader all
// the same: its open() says that this build reads no sound files.
#pragma once

#include "engine/source/frames.h"

#include <cstdint>
#include <cstdio>

namespace spectrel {

// Whether this build reads sound files.
bool sound_files_read();

// The name under which libsndfile is loaded, when the first sound file
// comes (its major version is 1 since 1998).
constexpr const char* sound_library = "libsndfile.so.1";

// Loads libsndfile from the library of that name, once; every later call
// does nothing. A failure (told) when it cannot be loaded or lacks a
// function the reader calls: then no sound file is read, every other kind
// of record is.
spectrel::failure load_sound_library(const char* name);

class sound_frames final : public frame_source {
public:
    sound_frames() = default;
    ~sound_frames() override;
    sound_frames(const sound_frames&) = delete;
    sound_frames& operator=(const sound_frames&) = delete;

    // Opens f (at any position; the file is read from its start) as a sound
    // file; what is wrong with its header comes back told, with the byte
    // where libsndfile stopped when it says.
    spectrel::failure open(std::FILE* f);
    spectrel::failure rewind() override;
    // Lets go of the file (f itself stays open: it is the caller's).
    void close();

    // The container and sample type, as libsndfile names them ("WAV
    // (Microsoft)", "32 bit float").
    const char* container() const { return container_; }
    const char* encoding() const { return encoding_; }
    // Integer (or coded) samples, read as fractions of full scale; float
    // samples are read as stored.
    bool of_full_scale() const override { return fractions_; }

private:
    std::int64_t decode(float* out, std::int64_t most) override;

    void* sf_ = nullptr;   // the libsndfile handle (SNDFILE*)
    std::FILE* f_ = nullptr;
    std::int64_t read_ = 0;   // frames decoded since the start
    std::int64_t promised_ = -1;   // the frames the header promises (-1: it does not say)
    const char* container_ = "";
    const char* encoding_ = "";
    bool fractions_ = false;
};

}  // namespace spectrel
