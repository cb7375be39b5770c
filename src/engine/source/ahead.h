// The record of pairs converted ahead of the segment pass.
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
// Storage is fixed: three chunks in flight, their pairs, two readers.
#pragma once

#include "engine/source/record.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace spectrel {

// A thread that lends its idle time: poke() tells it there may be work.
class idle_helper {
public:
    virtual void poke() = 0;

protected:
    ~idle_helper() = default;
};

class pairs_ahead final : public pair_source {
public:
    pairs_ahead() = default;
    ~pairs_ahead() override;
    pairs_ahead(const pairs_ahead&) = delete;
    pairs_ahead& operator=(const pairs_ahead&) = delete;

    // Starts reading f from its current position, after the head bytes
    // already taken from it (at most head_cap), with the checks asked.
    // seq is the reader that takes over where a chunk does not read
    // cleanly: it is started here on f, and after a take-over it holds
    // the rest of the reading (its ended_at_text, lines_left and line then
    // tell where the data ended).
    // helper (null: none) is poked whenever a chunk may be cut.
    void start(std::FILE* f, const record_checks& checks, const char* head, std::size_t head_len,
               text_pairs& seq, idle_helper* helper);

    // Stops the work on this input: no chunk is cut after it, and every
    // chunk being converted is done when it returns. Called before f or seq
    // is used for anything else; start() and the destructor call it too.
    void finish();

    // The helper's part: cuts and converts the next chunk, if one may be
    // cut now; false when none may.
    bool help();

    // Cuts chunks of at most n bytes (1 to `chunk`) from the next start()
    // on: small chunks put many chunk ends in a short record, for tests.
    void set_chunk_bytes(std::size_t n);

    int read(double& t, float& a) override;
    int read_time(double& t) override;
    fault failure() const override;
    std::int64_t line() const override;
    spectrel::failure why() const override;
    std::int64_t offset() const override;

    // Bytes of a chunk, and chunks in flight.
    static constexpr std::size_t chunk = std::size_t{60} << 10;
    static constexpr int slots = 3;
    // The most head bytes start() takes.
    static constexpr std::size_t head_cap = std::size_t{1} << 16;

private:
    // The fewest bytes a pair takes ("0 0\n"), so the most pairs of a chunk.
    static constexpr std::size_t max_pairs = chunk / 4 + 1;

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
        float a[max_pairs];
        std::int32_t line[max_pairs];   // from 0, the chunk's first line
    };

    bool cut(slot& s);        // under mu_
    // Under mu_ (held by lk, let go while converting): cuts the next chunk
    // and converts it with rd, if one may be cut now; false when none may
    // (true too when the cut found the input's end).
    bool convert_next(std::unique_lock<std::mutex>& lk, text_pairs& rd);
    void convert(slot& s, text_pairs& rd);
    bool next();              // the next chunk's pairs, or false: the data ended (or seq took over)
    void take_over(std::uint64_t k);

    std::mutex mu_;
    std::condition_variable done_cv_;   // a chunk is done
    idle_helper* helper_ = nullptr;
    bool active_ = false;         // an input is being cut
    bool cut_end_ = false;        // no more chunks: the input ended or a chunk was forced
    int busy_ = 0;                // chunks being converted
    std::size_t cut_bytes_ = chunk;   // the most bytes a chunk is cut to
    std::uint64_t next_cut_ = 0;  // sequence number of the next chunk to cut
    std::int64_t fed_offset_ = 0; // input offset of the first pending byte
    bool io_error_ = false;       // a read of f failed
    bool at_eof_ = false;         // nothing more comes from f
    std::FILE* f_ = nullptr;
    record_checks checks_;
    char pending_[head_cap + chunk];   // bytes taken from f (or the head) not cut yet
    std::size_t pending_n_ = 0;
    slot slot_[slots];
    text_pairs readers_[2];   // the helper's, the reading thread's

    // The consumer's side (the segment pass's thread).
    text_pairs* seq_ = nullptr;
    bool seq_on_ = false;          // seq_ has taken over
    bool ended_ = false;
    std::uint64_t k_ = 0;          // the chunk being read
    slot* cur_ = nullptr;
    std::int32_t i_ = 0;           // next pair of cur_
    std::int64_t base_line_ = 1;   // line of cur_'s first line
    std::int64_t next_line_ = 1;   // line of the next chunk's first line
    std::int64_t last_line_ = 1;   // line of the last pair read
    std::int64_t end_offset_ = 0;  // offset of the end of the chunks read
};

}  // namespace spectrel
