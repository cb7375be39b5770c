// The chunks of a record of pairs or of a table converted ahead of the segment pass, taken in order.
#include "engine/source/ahead.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace spectrel {

// What a take-over hands back (the chunks of the slots in use and the
// pending bytes, at most a chunk beyond the head) must fit the reader's
// buffer.
static_assert((pairs_ahead::slots + 1) * pairs_ahead::chunk + pairs_ahead::head_cap <= text_pairs::holdcap,
              "what a take-over hands back must fit the reader's buffer");
static_assert((table_ahead::slots + 1) * table_ahead::chunk + table_ahead::head_cap <= column_pairs::holdcap,
              "what a take-over hands back must fit the reader's buffer");
static_assert(table_ahead::head_cap >= column_pairs::maxline, "a line the table's reader takes can be handed on");

template <class Reader>
read_ahead<Reader>::~read_ahead()
{
    finish();
}

// Takes mu_ itself, so it must be called without the lock. Clearing active_ and setting cut_end_
// stops new cuts; a conversion runs outside the lock, so busy_ has to reach 0 before the slots can
// be freed for another input.
template <class Reader>
void read_ahead<Reader>::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    active_ = false;
    cut_end_ = true;
    done_cv_.wait(lk, [this] { return busy_ == 0; });
    for (auto& s : slot_) s.st = slot::state::free;
}

namespace {

// The slots a reading uses: three with one helper thread or none, and one
// more for each further helper, so that every thread may convert a chunk
// while the reading thread reads another.
int slots_for(const idle_helper* helper, int most)
{
    const int n = helper ? helper->helpers() : 0;
    return std::min(std::max(n + 2, 3), most);
}

}  // namespace

template <class Reader>
void read_ahead<Reader>::begin(std::FILE* f, const record_checks& checks, Reader& seq, idle_helper* helper)
{
    helper_ = helper;
    nslots_ = slots_for(helper, slots);
    // A take-over hands back every slot's chunk and the pending bytes.
    cut_cap_ = std::min(cut_bytes_, (Reader::holdcap - head_cap) / static_cast<std::size_t>(nslots_ + 1));
    cut_cap_ = std::min(cut_cap_, chunk);
    f_ = f;
    io_error_ = false;
    at_eof_ = f == nullptr;
    next_cut_ = 0;
    cut_end_ = false;

    seq_ = &seq;
    seq_on_ = false;
    handing_on_ = false;
    ended_ = false;
    k_ = 0;
    cur_ = nullptr;
    i_ = 0;
    base_line_ = next_line_ = last_line_ = 1;
    end_offset_ = 0;

    // A chunk's reader skips no line: a line that is not data sends the
    // record to the one reader, which skips and counts it.
    record_checks chunk_checks = checks;
    chunk_checks.skip_text = false;
    for (Reader& rd : readers_) {
        if constexpr (std::is_same_v<Reader, column_pairs>) {
            rd.adopt(seq);
            rd.set_skip_text(false);
        } else {
            rd.set_checks(chunk_checks);
        }
    }
    width_ = 1;
    if constexpr (std::is_same_v<Reader, column_pairs>) width_ = seq.amplitude_columns();
}

template <>
void read_ahead<text_pairs>::start(std::FILE* f, const record_checks& checks, const char* head, std::size_t head_len,
                                   text_pairs& seq, idle_helper* helper)
{
    finish();
    std::unique_lock<std::mutex> lk(mu_);
    begin(f, checks, seq, helper);
    head_len = std::min(head_len, head_cap);
    if (head_len > 0) std::memcpy(pending_, head, head_len);
    pending_n_ = head_len;
    fed_offset_ = 0;
    seq.set_checks(checks);
    seq.start(f);

    // Set last, under the lock: from here on the helper may cut, and everything begin() and the
    // lines above set must be in place. The poke comes after the unlock so that the helper can
    // take mu_ at once.
    active_ = true;
    lk.unlock();
    if (helper_) helper_->poke();
}

template <>
bool read_ahead<column_pairs>::start_rest(std::FILE* f, column_pairs& seq, idle_helper* helper)
{
    finish();
    std::unique_lock<std::mutex> lk(mu_);
    std::size_t n = 0;
    std::int64_t at = 0;
    // A refusal returns before begin(), with active_ still false from finish(), so no chunk is cut
    // and seq keeps the table to itself.
    if (!seq.hand_on(pending_, head_cap, n, at)) return false;
    begin(f, record_checks{}, seq, helper);
    pending_n_ = n;
    fed_offset_ = at;
    // read() first drains the rows seq still holds; handing_on_ marks that its end is then not the
    // end of the data but the point where the chunks begin.
    seq_on_ = true;
    handing_on_ = true;

    active_ = true;
    lk.unlock();
    if (helper_) helper_->poke();
    return true;
}

template <class Reader>
typename read_ahead<Reader>::cut_result read_ahead<Reader>::cut(slot& s)
{
    const std::size_t cap = cut_cap_;
    std::size_t n = std::min(pending_n_, cap);
    std::memcpy(s.raw, pending_, n);
    std::memmove(pending_, pending_ + n, pending_n_ - n);
    pending_n_ -= n;
    read_up_to(f_, s.raw, n, cap, at_eof_, io_error_, seq_->decimal_comma());
    if (n == 0) return cut_result::none;
    s.forced = false;
    std::size_t len = n;
    cut_result res = cut_result::more;
    if (at_eof_ && pending_n_ == 0) {
        // The end of the input: the last chunk, ending however it ends.
        res = cut_result::last;
        s.forced = io_error_;
    } else {
        std::size_t j = n;
        while (j > 0 && s.raw[j - 1] != '\n') --j;
        if (j == 0) {
            // A line longer than a chunk.
            res = cut_result::last;
            s.forced = true;
        } else {
            len = j;
            const std::size_t rest = n - j;
            std::memmove(pending_ + rest, pending_, pending_n_);
            std::memcpy(pending_, s.raw + j, rest);
            pending_n_ += rest;
        }
    }
    s.n = len;
    s.offset = fed_offset_;
    fed_offset_ += static_cast<std::int64_t>(len);
    return res;
}

// Runs without mu_: the slot is in state cut, so neither thread cuts into it or takes its pairs
// until convert_next() marks it done. Each round takes a run of pairs with read_common(), then a
// single one with read(), until the chunk ends or the arrays are full.
template <class Reader>
void read_ahead<Reader>::convert(slot& s, Reader& rd)
{
    rd.start_chunk(s.raw, s.n);
    std::int32_t c = 0;
    int got = 0;
    if (width_ == 1) {
        constexpr auto most = static_cast<std::int32_t>(max_pairs);
        for (;;) {
            c += rd.read_common(s.t + c, s.a + c, s.line + c, 1, most - c);
            if (c >= most) {
                got = 2;   // full: not read to its end, so not clean
                break;
            }
            if ((got = rd.read(s.t[c], s.a[c])) != 2) break;
            s.line[c] = static_cast<std::int32_t>(rd.line() - 1);
            ++c;
        }
    } else if constexpr (std::is_same_v<Reader, column_pairs>) {
        const std::size_t w = static_cast<std::size_t>(width_);
        const auto most = static_cast<std::int32_t>(std::min(max_pairs, max_amplitudes / w));
        float a0 = 0.0f;
        for (;;) {
            c += rd.read_common(s.t + c, s.a + static_cast<std::size_t>(c) * w, s.line + c, 1, most - c);
            if (c >= most) {
                got = 2;   // full: not read to its end, so not clean
                break;
            }
            if ((got = rd.read(s.t[c], a0)) != 2) break;
            // read() gives one amplitude, so the whole row is copied from row() before the next
            // read replaces it.
            std::memcpy(s.a + static_cast<std::size_t>(c) * w, rd.row(), w * sizeof(float));
            s.line[c] = static_cast<std::int32_t>(rd.line() - 1);
            ++c;
        }
    }
    s.count = c;
    s.lines = rd.position_line() - 1;
    s.clean = !s.forced && got == 0 && rd.failure() == fault::none && !rd.ended_at_text();
}

template <class Reader>
void read_ahead<Reader>::set_chunk_bytes(std::size_t n)
{
    finish();
    const std::lock_guard<std::mutex> lk(mu_);
    cut_bytes_ = std::min(std::max(n, std::size_t{1}), chunk);
}

template <class Reader>
bool read_ahead<Reader>::convert_next(std::unique_lock<std::mutex>& lk)
{
    slot& s = slot_[next_cut_ % static_cast<std::uint64_t>(nslots_)];
    if (!active_ || cut_end_ || cutting_ || s.st != slot::state::free) return false;
    int r = 0;
    while (r <= max_helpers && reader_held_[r]) ++r;
    if (r > max_helpers) return false;
    reader_held_[r] = true;
    Reader& rd = readers_[r];
    // The helper to wake, read under the lock: once busy_ is down again, a
    // new reading may set another.
    idle_helper* const helper = helper_;
    // One thread cuts at a time, outside the lock: the input, the pending
    // bytes and the offset are its own until cutting_ is cleared, so the
    // others may take and give back chunks meanwhile.
    cutting_ = true;
    ++busy_;
    lk.unlock();
    const cut_result got = cut(s);
    lk.lock();
    cutting_ = false;
    if (got == cut_result::none) {
        cut_end_ = true;
        reader_held_[r] = false;
        --busy_;
        done_cv_.notify_all();
        return true;
    }
    if (got == cut_result::last) cut_end_ = true;
    s.seq = next_cut_++;
    s.st = slot::state::cut;
    // Another slot free: another thread may cut it while this one converts.
    const bool more = active_ && !cut_end_ && slot_[next_cut_ % static_cast<std::uint64_t>(nslots_)].st == slot::state::free;
    // A take-over may be waiting for the cut to end.
    done_cv_.notify_all();
    lk.unlock();
    if (more && helper) helper->poke();
    convert(s, rd);
    lk.lock();
    s.st = slot::state::done;
    reader_held_[r] = false;
    --busy_;
    done_cv_.notify_all();
    // The segment pass frees slots without waking anyone while a helper is
    // at work: more than this thread's next chunk free, and another helper
    // may take one.
    int free = 0;
    for (int q = 0; q < nslots_; ++q) free += slot_[q].st == slot::state::free;
    const bool others = active_ && !cut_end_ && free > 1;
    lk.unlock();
    if (others && helper) helper->poke();
    lk.lock();
    return true;
}

template <class Reader>
bool read_ahead<Reader>::help()
{
    std::unique_lock<std::mutex> lk(mu_);
    return convert_next(lk);
}

template <class Reader>
void read_ahead<Reader>::take_over(std::unique_lock<std::mutex>& lk, std::uint64_t k)
{
    // Under mu_: no more chunks are cut, and the bytes from chunk k on are
    // all in the slots (those cut) and pending_, in order, once a cut
    // under way has ended.
    active_ = false;
    cut_end_ = true;
    done_cv_.wait(lk, [this] { return !cutting_; });
    // Chunks k .. next_cut_ - 1 are cut and not yet given back.
    const std::int64_t offset = k < next_cut_ ? slot_[k % static_cast<std::uint64_t>(nslots_)].offset : fed_offset_;
    seq_->resume(f_, next_line_, last_line_, offset, io_error_);
    handing_on_ = false;
    for (std::uint64_t q = k; q < next_cut_; ++q) {
        const slot& s = slot_[q % static_cast<std::uint64_t>(nslots_)];
        seq_->put_back(s.raw, s.n);
    }
    if (pending_n_ > 0) seq_->put_back(pending_, pending_n_);
    seq_on_ = true;
}

template <class Reader>
bool read_ahead<Reader>::next()
{
    if (cur_) {
        bool asleep = false;
        {
            const std::lock_guard<std::mutex> lk(mu_);
            cur_->st = slot::state::free;
            cur_ = nullptr;
            asleep = busy_ == 0;
        }
        // A slot is free: a helper may cut the next chunk. One that is
        // cutting or converting asks for more when it is done, so the
        // helpers are woken only when none is at work (waking a thread
        // costs the waker more than a chunk's checks).
        if (helper_ && asleep) helper_->poke();
    }
    std::unique_lock<std::mutex> lk(mu_);
    slot& s = slot_[k_ % static_cast<std::uint64_t>(nslots_)];
    for (;;) {
        if (s.st == slot::state::done && s.seq == k_) break;
        if (cut_end_ && k_ == next_cut_) {
            // No chunk is left: the end of the input, unless its read failed.
            if (io_error_) {
                take_over(lk, k_);
                return true;
            }
            ended_ = true;
            // A table's reader has taken every line by then, the empty
            // lines and comments after the last row too.
            if constexpr (std::is_same_v<Reader, column_pairs>) last_line_ = next_line_ - 1;
            return false;
        }
        // While the chunk needed is not ready, convert the next one here
        // rather than wait.
        if (!convert_next(lk)) done_cv_.wait(lk);
    }
    if (!s.clean) {
        take_over(lk, k_);
        return true;
    }
    cur_ = &s;
    i_ = 0;
    base_line_ = next_line_;
    next_line_ += s.lines;
    end_offset_ = s.offset + static_cast<std::int64_t>(s.n);
    ++k_;
    return true;
}

template <class Reader>
int read_ahead<Reader>::read(double& t, float& a)
{
    for (;;) {
        if (cur_ && i_ < cur_->count) {
            t = cur_->t[i_];
            a = cur_->a[static_cast<std::size_t>(i_) * static_cast<std::size_t>(width_)];
            last_line_ = base_line_ + cur_->line[i_];
            ++i_;
            return 2;
        }
        if (seq_on_) {
            const int got = seq_->read(t, a);
            seq_a_ = a;
            // A 0 from seq_ passes on to the chunks only while it hands on and stopped without a
            // failure or text; every other result is the caller's.
            if (got != 0 || !handing_on_ || seq_->failure() != fault::none || seq_->ended_at_text()) return got;
            // The rows seq_ held are read: the chunks go on after its
            // last line.
            handing_on_ = false;
            seq_on_ = false;
            next_line_ = seq_->position_line();
            last_line_ = seq_->line();
            end_offset_ = seq_->offset();
        }
        // After next() the loop goes round again, since the new chunk may hold no pairs or seq_
        // may have taken over.
        if (ended_ || !next()) return 0;
    }
}

template <class Reader>
pair_source::ready_pairs read_ahead<Reader>::ready()
{
    ready_pairs r;
    // As read() goes on to the next chunk.
    while (!seq_on_ && !(cur_ && i_ < cur_->count))
        if (ended_ || !next()) return r;
    if (seq_on_) return r;
    const auto i = static_cast<std::size_t>(i_);
    r.t = cur_->t + i;
    r.a = cur_->a + i * static_cast<std::size_t>(width_);
    r.line = cur_->line + i;
    r.base_line = base_line_;
    r.width = width_;
    r.n = cur_->count - i_;
    return r;
}

// k must not exceed the n that ready() gave. It moves the same index as read(), so the two can be
// mixed; taking 5 pairs from i_ 10 leaves i_ at 15 and the line of pair 14.
template <class Reader>
void read_ahead<Reader>::take_ready(std::int32_t k)
{
    if (k <= 0) return;
    i_ += k;
    last_line_ = base_line_ + cur_->line[i_ - 1];
}

template <class Reader>
const float* read_ahead<Reader>::row() const
{
    // i_ - 1 is the last pair taken, so this needs a successful read() or take_ready() from the
    // current chunk first.
    if (!seq_on_) return cur_->a + static_cast<std::size_t>(i_ - 1) * static_cast<std::size_t>(width_);
    if constexpr (std::is_same_v<Reader, column_pairs>) {
        return seq_->row();
    } else {
        return &seq_a_;
    }
}

template <class Reader>
int read_ahead<Reader>::read_time(double& t)
{
    float a = 0.0f;
    return read(t, a);
}

template <class Reader>
fault read_ahead<Reader>::failure() const
{
    // Only clean chunks are given out, so a failure can come from seq_ alone.
    return seq_on_ ? seq_->failure() : fault::none;
}

template <class Reader>
std::int64_t read_ahead<Reader>::line() const
{
    return seq_on_ ? seq_->line() : last_line_;
}

template <class Reader>
spectrel::failure read_ahead<Reader>::why() const
{
    return seq_on_ ? seq_->why() : pair_source::why();
}

template <class Reader>
std::int64_t read_ahead<Reader>::offset() const
{
    // While chunks are read, this is the end of the whole current chunk, not of the last pair
    // taken from it.
    return seq_on_ ? seq_->offset() : end_offset_;
}


// The member bodies are in this source file and the header declares these instantiations extern,
// so another Reader type would need a line in both places.
template class read_ahead<text_pairs>;
template class read_ahead<column_pairs>;

}  // namespace spectrel
