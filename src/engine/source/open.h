// open: the one place where a record's kind is found and its reader chosen.
// It looks at the record's first bytes (text pairs, a table, a sound file,
// a universal file of dataset 58; raw binary only when asked), starts the
// reader, reads the header and the channels, and takes the stamp by which a
// change of the file during the run is seen. What it gives back, the record
// handle, holds the reader to read and the figures the header told (the
// samples, the rate, the channels with their names and units). A record of
// text still has its length unknown: the analysis counts it when it needs
// the count.
#pragma once

#include "engine/failure.h"
#include "engine/source/columns.h"
#include "engine/source/frames.h"
#include "engine/source/record.h"
#include "engine/source/sound.h"
#include "engine/source/uff.h"
#include "platform/infile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace spectrel {

// What kinds of record open() looks for in the first bytes.
enum class detection {
    none,        // the record is what record_input says (pairs, or a table)
    sound_only,  // a sound file or a universal file, else pairs (the dialogue)
    all,         // a sound file, a universal file, pairs, else a table
};

// Where the record comes from, and how it is to be read.
struct record_input {
    std::FILE* f = nullptr;       // open at its start
    const char* name = nullptr;   // its name, for a second stream of a long record (null: none)
    bool once = false;            // a pipe: read once, nothing to compare at the end
    detection detect = detection::none;
    // A table: the time column (0: none, times from rate) and the amplitude
    // columns, one channel each. Otherwise the record is (time, amplitude)
    // pairs as white-space-separated numbers.
    bool table = false;
    int tcol = 1;
    int acols[max_channels] = {2};
    int nacols = 1;
    double rate = 0.0;
    // The columns as asked (by number, by the header's name, or none):
    // used instead of tcol and acols when `chosen`. Then, with a rate, the
    // table's times come from it, whatever its time column holds.
    bool chosen = false;
    column_choice choice;
    // The checks of lines and time steps a front end asks for.
    record_checks checks;
    // Bytes already taken from f (read to see what the record holds), to be
    // read before the rest of f: only for a record read once.
    const char* head = nullptr;
    std::size_t head_len = 0;
    // Raw binary samples, laid out as given (detect is then not used).
    bool raw = false;
    raw_layout layout;
    // The channels read of a record of frames (sound, raw, universal file),
    // by number from 1; none: every channel.
    int picks[max_channels] = {};
    int npicks = 0;
};

// The kinds of record.
enum class record_kind { pairs, table, sound, raw, uff };

// The name of a kind, for messages ("sound file", ...).
const char* kind_name(record_kind k);

// The readers open() may choose among for a record of frames, and the room
// for a record's first bytes. Large: make it once and keep it.
struct record_readers {
    sound_frames sound;
    raw_frames raw;
    uff_frames uff;
    static constexpr std::size_t head_cap = std::size_t{1} << 16;
    char head[head_cap];
};

// An opened record.
struct record_handle {
    failure fail;                 // the record cannot be read (nothing else holds then)
    record_kind kind = record_kind::pairs;
    frame_source* frames = nullptr;   // the reader of a record of frames (null for text)
    int channels = 1;             // channels read (a table: its amplitude columns)
    std::int64_t samples = -1;    // from the header; -1: not known before the record is read
    double rate = 0.0;            // from the header, or given; 0: from the times
    // A channel's number in the file (from 1), name and unit, where the
    // record has them (empty: none).
    int number[max_channels] = {};
    std::string name[max_channels];
    std::string unit[max_channels];
    // The bytes read to see what a record read once holds, to be read
    // before the rest of the stream (null: none).
    const char* head = nullptr;
    std::size_t head_len = 0;
    infile::stamp before;         // the file when it was opened (compared at the end of a run)
};

// Opens the record in, with the readers of rd.
record_handle open_record(const record_input& in, record_readers& rd);

// Whether the bytes [p, p + n) start as a sound file (by the magic of the
// containers libsndfile reads) or a universal file (a "-1" line, then a
// dataset number).
bool looks_like_sound(const char* p, std::size_t n);
bool looks_like_uff(const char* p, std::size_t n);

}  // namespace spectrel
