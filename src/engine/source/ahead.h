// The record of pairs, or a table's rows, converted ahead of the segment
// pass.
//
// The input is cut into chunks that end at a line end; the thread of the
// segment pass converts chunks, and so does a helper thread whenever it is
// idle, each with a reader of its own, while the segment pass takes the
// pairs of one chunk after another, in the record's order. A chunk that
// starts at a line start, after chunks that held whole pairs only, reads
// exactly as it does in one reader over the whole input, as long as it too
// holds whole pairs only and ends cleanly: nothing about the reading carries
// from one line to the next but the line count and the byte offset, which
// are added on.
//
// Any other chunk (text, a failure, a half pair, a line longer than a
// chunk, a read error) is read again, with everything after it, by one
// reader (the caller's) resumed at that chunk's start, with its line and
// offset: so every record reads, pair for pair and failure for failure,
// as it does in that reader alone.
//
// A table is read the same way, a row of the time and every amplitude
// column for a pair, once its one reader has read the header and the first
// row (start_rest): that reader first gives the rows it holds up to its last
// whole line, then the chunks go on from there.
//
// Storage is fixed: a few chunks in flight, their rows, a reader for each
// thread.
#pragma once

#include "engine/source/columns.h"
#include "engine/source/record.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace spectrel {

// Threads that lend their idle time: poke() tells them there may be work.
class idle_helper {
public:
    virtual void poke() = 0;
    // How many threads call help() (the slots a reading keeps in flight).
    virtual int helpers() const = 0;

protected:
    ~idle_helper() = default;
};

// Work a helper thread can take on while it is idle.
class ahead_work {
public:
    // Does one piece of the work, if there is one now; false when there is
    // none.
    virtual bool help() = 0;

    // The most threads that may help at once (more find no work).
    static constexpr int max_helpers = 4;

protected:
    ~ahead_work() = default;
};

// Reader is text_pairs (a record of pairs) or column_pairs (a table).
template <class Reader>
class read_ahead final : public row_source, public ahead_work {
public:
    read_ahead() = default;
    ~read_ahead() override;
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // Pairs: starts reading f from its current position, after the head
    // bytes already taken from it (at most head_cap), with the checks
    // asked. seq is the reader that takes over where a chunk does not read
    // cleanly: it is started here on f, and after a take-over it holds
    // the rest of the reading (its ended_at_text, lines_left and line then
    // tell where the data ended).
    // helper (null: none) is poked whenever a chunk may be cut.
    void start(std::FILE* f, const record_checks& checks, const char* head, std::size_t head_len, Reader& seq,
               idle_helper* helper);

    // A table: seq has been started on f and has read up to its first row
    // (prime); it gives the rows it holds, then the chunks go on. seq takes
    // over as above. False, with nothing started, where seq cannot hand on
    // (its reading has ended, or it holds more than head_cap bytes of an
    // unfinished line): seq then reads the table alone.
    bool start_rest(std::FILE* f, Reader& seq, idle_helper* helper);

    // Stops the work on this input: no chunk is cut after it, and every
    // chunk being converted is done when it returns. Called before f or seq
    // is used for anything else; start() and the destructor call it too.
    void finish();

    // A helper's part: cuts and converts the next chunk, if one may be
    // cut now; false when none may.
    bool help() override;

    // Cuts chunks of at most n bytes (1 to `chunk`) from the next start()
    // on: small chunks put many chunk ends in a short record, for tests.
    void set_chunk_bytes(std::size_t n);

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    fault failure() const override;
    std::int64_t line() const override;
    spectrel::failure why() const override;
    std::int64_t offset() const override;
    // The amplitudes of the last row read (a table's amplitude columns).
    const float* row() const override;
    // The pairs of the chunk being read (the next chunk's when it is read
    // out); none while the one reader reads.
    ready_pairs ready() override;
    void take_ready(std::int32_t k) override;

    // Bytes of a chunk, and chunks in flight: three with one helper (or
    // none), one more for each further helper (all of them fit a reader's
    // buffer when it takes over; a chunk is cut smaller if they would not).
    static constexpr std::size_t chunk = std::size_t{60} << 10;
    static constexpr int slots = max_helpers + 2;
    // The most head bytes start() takes.
    static constexpr std::size_t head_cap = std::size_t{1} << 16;

private:
    // The fewest bytes a pair takes ("0 0\n"), so the most pairs of a chunk.
    static constexpr std::size_t max_pairs = chunk / 4 + 1;
    // A row of a table with a time column and K amplitudes takes at least
    // 2 (K + 1) bytes, so a chunk holds fewer than chunk / 2 amplitudes.
    static constexpr std::size_t max_amplitudes = chunk / 2 + max_channels;

    struct slot {
        enum class state { free, cut, done };
        state st = state::free;
        std::uint64_t seq = 0;
        char raw[chunk];
        std::size_t n = 0;          // bytes of the chunk
        std::int64_t offset = 0;    // of its first byte in the input
        bool forced = false;        // cut as it is (no line end, the end of a failed read): read again
        // Set by the converting thread.
        bool clean = false;
        std::int32_t count = 0;     // pairs
        std::int64_t lines = 0;     // line ends
        double t[max_pairs];
        float a[max_amplitudes];    // width per row
        std::int32_t line[max_pairs];   // from 0, the chunk's first line
    };

    void begin(std::FILE* f, const record_checks& checks, Reader& seq, idle_helper* helper);   // under mu_
    // Cuts the next chunk into s, by the thread that set cutting_ (outside
    // mu_): none when the input has ended, last when no chunk may follow it.
    enum class cut_result { none, more, last };
    cut_result cut(slot& s);
    // Under mu_ (held by lk, let go while converting): cuts the next chunk
    // and converts it with a reader no other thread holds, if one may be
    // cut now; false when none may (true too when the cut found the input's
    // end).
    bool convert_next(std::unique_lock<std::mutex>& lk);
    void convert(slot& s, Reader& rd);
    bool next();              // the next chunk's pairs, or false: the data ended (or seq took over)
    void take_over(std::unique_lock<std::mutex>& lk, std::uint64_t k);   // lk holds mu_

    std::mutex mu_;
    std::condition_variable done_cv_;   // a chunk is done
    idle_helper* helper_ = nullptr;
    bool active_ = false;         // an input is being cut
    bool cut_end_ = false;        // no more chunks: the input ended or a chunk was forced
    int busy_ = 0;                // chunks being cut or converted
    bool cutting_ = false;        // a thread is cutting a chunk (and owns f_, pending_, the offset)
    std::size_t cut_bytes_ = chunk;   // the most bytes a chunk is cut to (set_chunk_bytes)
    std::size_t cut_cap_ = chunk;     // and in this input, with its slots
    int nslots_ = 3;                  // slots in use for this input
    std::uint64_t next_cut_ = 0;  // sequence number of the next chunk to cut
    std::int64_t fed_offset_ = 0; // input offset of the first pending byte
    bool io_error_ = false;       // a read of f failed
    bool at_eof_ = false;         // nothing more comes from f
    std::FILE* f_ = nullptr;
    char pending_[head_cap + chunk];   // bytes taken from f (or the head) not cut yet
    std::size_t pending_n_ = 0;
    slot slot_[slots];
    Reader readers_[max_helpers + 1];   // one for each thread converting at once
    bool reader_held_[max_helpers + 1] = {};
    int width_ = 1;       // amplitudes per row

    // The consumer's side (the segment pass's thread).
    Reader* seq_ = nullptr;
    bool seq_on_ = false;          // seq_ reads: it has taken over, or hands on
    bool handing_on_ = false;      // seq_ gives the rows it holds before the chunks
    float seq_a_ = 0.0f;           // the amplitude seq_ gave last
    bool ended_ = false;
    std::uint64_t k_ = 0;          // the chunk being read
    slot* cur_ = nullptr;
    std::int32_t i_ = 0;           // next pair of cur_
    std::int64_t base_line_ = 1;   // line of cur_'s first line
    std::int64_t next_line_ = 1;   // line of the next chunk's first line
    std::int64_t last_line_ = 1;   // line of the last pair read
    std::int64_t end_offset_ = 0;  // offset of the end of the chunks read
};

template <>
void read_ahead<text_pairs>::start(std::FILE* f, const record_checks& checks, const char* head, std::size_t head_len,
                                   text_pairs& seq, idle_helper* helper);
template <>
bool read_ahead<column_pairs>::start_rest(std::FILE* f, column_pairs& seq, idle_helper* helper);

using pairs_ahead = read_ahead<text_pairs>;
using table_ahead = read_ahead<column_pairs>;

extern template class read_ahead<text_pairs>;
extern template class read_ahead<column_pairs>;

}  // namespace spectrel
