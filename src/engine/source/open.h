// open: the one place where a record's kind is found and its reader chosen.
// It looks at the record's first bytes (text pairs, a table, a sound file,
// a universal file of dataset 58; raw binary only when asked), starts the
// reader, reads the header and the channels, and takes the stamp by which a
// change of the file during the run is seen. What it gives back, the
// record, is all the rest of the program sees of it: the passes over it,
// its count, the figures its header told (the samples, the rate, the
// channels with their numbers, names and units) and those its reading found.
// A record of text has its length unknown until it is counted.
#pragma once

#include "engine/advisor.h"
#include "engine/failure.h"
#include "engine/source/ahead.h"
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

class transformer;

// Records of at least this many bytes are counted in parts at once: two,
// or one for each core the process may run on (at most max_split_parts),
// each part at least half this size.
constexpr long long split_size = 4 << 20;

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

// The readers a record may be read by, each used only for its kind, and the
// room for a record's first bytes. Large: make it once and keep it (a
// workspace holds one).
struct record_readers {
    text_pairs text;
    text_pairs text_parts[max_split_parts - 1];   // the other parts of a long record's count
    pairs_ahead ahead;   // the segment pass's reading of pairs, helped by the transform thread
    column_pairs table;
    table_ahead table_rows;   // the segment pass's reading of a table, helped by the transform thread
    column_pairs table_parts[max_split_parts - 1];   // the other parts of a long table's count
    sound_frames sound;
    raw_frames raw;
    uff_frames uff;
    static constexpr std::size_t head_cap = std::size_t{1} << 16;
    char head[head_cap];
};

// An opened record: its kind found and its reader chosen (by open_record,
// the only place that does either), what its header told, and the passes
// over it. The analysis starts a pass from the record's start (the count's,
// or the segment pass's, read ahead on the helper threads), asks the record
// to count itself, and takes its figures; a front end asks it what it
// prints. It holds no storage of its own: the readers are those it was
// opened with, and the input stays the caller's for as long as the record
// is used.
class record {
public:
    // A record that failed to open (nothing else of it holds then), or
    // none yet.
    spectrel::failure fail() const { return fail_; }

    // The name of its kind, for messages ("sound file", "table", ...).
    const char* kind_name() const;
    // Its channels come from its header (a sound file, a raw or universal
    // file): they are chosen with picks, not by columns.
    bool channels_from_header() const { return frames_ != nullptr; }
    // A sample rate given by the user applies to it (a table, whose times
    // it replaces, and raw samples, which have no header to give one).
    bool takes_rate() const;
    // Reading it costs little beside the transforms (decoded blocks, no
    // text to convert): the reading thread then shares the transforms.
    bool cheap_to_read() const { return frames_ != nullptr; }

    // Its channels read (a table: its amplitude columns), and each one's
    // number in the file (from 1: a record of pairs has its amplitudes in
    // column 2; a table its amplitude columns, as asked until its first row
    // settles them; a record of frames its channels as picked), name and
    // unit where the record has them (empty: none).
    int channels() const { return channels_; }
    // The channels the record holds (a record of frames: in its file, read
    // or not; text: those read).
    int file_channels() const;
    // The time of channel k's first sample, where channels start at times
    // of their own (a universal file's datasets); the record's times are
    // its first channel's.
    double channel_start(int k) const;
    // Its samples are fractions of full scale (a sound file's integers, raw
    // integers), not values of a unit.
    bool of_full_scale() const { return frames_ && frames_->of_full_scale(); }
    int channel_number(int k) const;
    const std::string& channel_name(int k) const { return name_[k]; }
    const std::string& channel_unit(int k) const { return unit_[k]; }
    // The samples of each channel its header gives (-1: not known before it
    // is read), and its sample rate, from its header or given (0: from the
    // times).
    std::int64_t samples() const { return samples_; }
    double rate() const { return rate_; }

    // A record of columns (a table): the header line above its data and
    // the units line under that (empty where none), once a pass has
    // started; whether the first row settled the columns, and then the
    // columns (the time column 0 for none); a failure, with the columns
    // asked by name or left to the first row, where they cannot be settled
    // or the first row is wrong (with columns by number the reading tells
    // it at its sample).
    bool by_columns() const { return kind_ == kind::table; }
    const std::string& header() const;
    const std::string& units() const;
    spectrel::failure columns_fail() const;
    bool columns_known() const;
    int time_column() const;
    int amplitude_column(int k) const;

    // Starts a pass from the record's start: the count's (segments false),
    // or the segment pass's (segments true), whose text is read ahead in
    // chunks on the threads of `helper` when given. The source of the pass,
    // and rows(): the reader whose row() holds every channel's amplitudes
    // of the last row read.
    pair_source& start(bool segments, transformer* helper = nullptr);
    const row_source& rows() const;
    // Stops any reading ahead of the pass (before the input is used for
    // anything else, and on every way out of a run).
    void finish();
    // Lets go of the input (a sound file's library lets go of the stream;
    // the stream itself stays the caller's).
    void close();

    // Counts the record from src (a pass just started, or a source passing
    // its reads through) into fig, as the advisor does, stopping after cap
    // samples: from its header's length where it gives one; a long text
    // record with a name in parts at once, on two cores or more (a table
    // only when it has a time column: times from a rate count from the
    // first sample); else one scan of src.
    spectrel::failure count(pair_source& src, record_figures& fig, std::int32_t cap);
    // Its count comes from its header: counting it reads nothing, and the
    // pass started before the count is still at the first sample.
    bool counted_from_header() const { return frames_ != nullptr && samples_ >= 0; }

    // The figures of a text record's reading at the end of a pass: where the
    // data ended at text (and the line, and the lines from it to the end of
    // the input, read now), the lines skipped as not data and the first of
    // them. A record of frames has none.
    bool ended_at_text() const;
    std::int64_t end_line() const;
    std::int64_t lines_left();
    std::int64_t lines_skipped() const;
    std::int64_t first_skipped_line() const;

    // The file has changed since it was opened (its size or time stamp); a
    // record read once (a pipe) never has.
    bool changed() const;
    // It is read once, as it comes (a pipe): nothing to compare at the end.
    bool read_once() const { return in_->once; }
    // The checks of lines and time steps asked for it, and its slice.
    const record_checks& checks() const { return in_->checks; }

private:
    friend record open_record(const record_input& in, record_readers& rd);
    friend record record_of_frames(frame_source& fr, const record_input& in, record_readers& rd);
    enum class kind { pairs, table, sound, raw, uff, frames };

    void take_frames(frame_source& fr);
    void take_uff_names();

    spectrel::failure fail_;
    kind kind_ = kind::pairs;
    const record_input* in_ = nullptr;
    record_readers* rd_ = nullptr;
    frame_source* frames_ = nullptr;   // the reader of a record of frames (null for text)
    int channels_ = 1;
    std::int64_t samples_ = -1;
    double rate_ = 0.0;
    int number_[max_channels] = {};
    std::string name_[max_channels];
    std::string unit_[max_channels];
    // The bytes read to see what a record read once holds, to be read
    // before the rest of the stream (null: none).
    const char* head_ = nullptr;
    std::size_t head_len_ = 0;
    infile::stamp before_;   // the file when it was opened
    bool started_ = false;   // a pass has started
    bool table_rows_ = false;   // the table is read ahead (table_rows)
};

// Opens the record in (which must outlive the record), with the readers
// of rd.
record open_record(const record_input& in, record_readers& rd);

// Lets go of the input of the last record opened with rd (a sound file's
// library lets go of the stream; the stream itself stays the caller's).
void close_input(record_readers& rd);

// A record of frames read by fr, a reader of the caller's (a record held in
// memory, for benchmarks), with the channels in.picks; in must outlive it.
record record_of_frames(frame_source& fr, const record_input& in, record_readers& rd);

// Whether the bytes [p, p + n) start as a sound file (by the magic of the
// containers libsndfile reads) or a universal file (a "-1" line, then a
// dataset number).
bool looks_like_sound(const char* p, std::size_t n);
bool looks_like_uff(const char* p, std::size_t n);
// Whether they are plainly not text: four NULs or other control bytes that
// no text record holds (tabs, line ends, form feeds and ESC are text's).
bool looks_binary(const char* p, std::size_t n);

}  // namespace spectrel
