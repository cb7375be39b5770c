// The chunks of a record of pairs converted ahead of the segment pass, taken in order.
#include "engine/source/ahead.h"

#include <algorithm>
#include <cstring>

namespace spectrel {

static_assert(pairs_ahead::slots * pairs_ahead::chunk + pairs_ahead::head_cap <= text_pairs::bufcap,
              "what a take-over hands back must fit the reader's buffer");

pairs_ahead::~pairs_ahead()
{
    finish();
}

void pairs_ahead::finish()
{
    std::unique_lock<std::mutex> lk(mu_);
    active_ = false;
    cut_end_ = true;
    done_cv_.wait(lk, [this] { return busy_ == 0; });
    for (auto& s : slot_) s.st = slot::state::free;
}

void pairs_ahead::start(std::FILE* f, const record_checks& checks, const char* head, std::size_t head_len,
                        text_pairs& seq, idle_helper* helper)
{
    finish();
    std::unique_lock<std::mutex> lk(mu_);
    helper_ = helper;
    f_ = f;
    checks_ = checks;
    head_len = std::min(head_len, head_cap);
    if (head_len > 0) std::memcpy(pending_, head, head_len);
    pending_n_ = head_len;
    fed_offset_ = 0;
    io_error_ = false;
    at_eof_ = f == nullptr;
    next_cut_ = 0;
    cut_end_ = false;

    seq_ = &seq;
    seq.set_checks(checks);
    seq.start(f);
    seq_on_ = false;
    ended_ = false;
    k_ = 0;
    cur_ = nullptr;
    i_ = 0;
    base_line_ = next_line_ = last_line_ = 1;
    end_offset_ = 0;

    active_ = true;
    lk.unlock();
    if (helper_) helper_->poke();
}

bool pairs_ahead::cut(slot& s)
{
    const std::size_t cap = cut_bytes_;
    std::size_t n = std::min(pending_n_, cap);
    std::memcpy(s.raw, pending_, n);
    std::memmove(pending_, pending_ + n, pending_n_ - n);
    pending_n_ -= n;
    while (n < cap && !at_eof_) {
        const std::size_t got = std::fread(s.raw + n, 1, cap - n, f_);
        n += got;
        if (std::ferror(f_)) {
            at_eof_ = true;
            io_error_ = true;
        } else if (got == 0) {
            at_eof_ = true;
        }
    }
    if (n == 0) {
        cut_end_ = true;
        done_cv_.notify_all();
        return false;
    }
    s.forced = false;
    std::size_t len = n;
    if (at_eof_ && pending_n_ == 0) {
        // The end of the input: the last chunk, ending however it ends.
        cut_end_ = true;
        s.forced = io_error_;
    } else {
        std::size_t j = n;
        while (j > 0 && s.raw[j - 1] != '\n') --j;
        if (j == 0) {
            // A line longer than a chunk.
            cut_end_ = true;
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
    s.seq = next_cut_++;
    s.st = slot::state::cut;
    return true;
}

void pairs_ahead::convert(slot& s, text_pairs& rd)
{
    // A chunk's reader skips no line: a line that is not data sends the
    // record to the one reader, which skips and counts it.
    record_checks chunk_checks = checks_;
    chunk_checks.skip_text = false;
    rd.set_checks(chunk_checks);
    rd.start_chunk(s.raw, s.n);
    std::int32_t c = 0;
    int got = 0;
    while (static_cast<std::size_t>(c) < max_pairs && (got = rd.read(s.t[c], s.a[c])) == 2) {
        s.line[c] = static_cast<std::int32_t>(rd.line() - 1);
        ++c;
    }
    s.count = c;
    s.lines = rd.position_line() - 1;
    s.clean = !s.forced && got == 0 && rd.failure() == fault::none && !rd.ended_at_text();
}

void pairs_ahead::set_chunk_bytes(std::size_t n)
{
    finish();
    const std::lock_guard<std::mutex> lk(mu_);
    cut_bytes_ = std::min(std::max(n, std::size_t{1}), chunk);
}

bool pairs_ahead::convert_next(std::unique_lock<std::mutex>& lk, text_pairs& rd)
{
    slot& s = slot_[next_cut_ % slots];
    if (!active_ || cut_end_ || s.st != slot::state::free) return false;
    if (!cut(s)) return true;   // the input ended: cut_end_ is set
    ++busy_;
    lk.unlock();
    convert(s, rd);
    lk.lock();
    s.st = slot::state::done;
    --busy_;
    done_cv_.notify_all();
    return true;
}

bool pairs_ahead::help()
{
    std::unique_lock<std::mutex> lk(mu_);
    return convert_next(lk, readers_[0]);
}

void pairs_ahead::take_over(std::uint64_t k)
{
    // Under mu_: no more chunks are cut, and the bytes from chunk k on are
    // all in the slots (those cut) and pending_, in order.
    active_ = false;
    cut_end_ = true;
    // Chunks k .. next_cut_ - 1 are cut and not yet given back.
    const std::int64_t offset = k < next_cut_ ? slot_[k % slots].offset : fed_offset_;
    seq_->resume(f_, next_line_, last_line_, offset, io_error_);
    for (std::uint64_t q = k; q < next_cut_; ++q) {
        const slot& s = slot_[q % slots];
        seq_->put_back(s.raw, s.n);
    }
    if (pending_n_ > 0) seq_->put_back(pending_, pending_n_);
    seq_on_ = true;
}

bool pairs_ahead::next()
{
    if (cur_) {
        {
            const std::lock_guard<std::mutex> lk(mu_);
            cur_->st = slot::state::free;
            cur_ = nullptr;
        }
        // A slot is free: the helper may cut the next chunk.
        if (helper_) helper_->poke();
    }
    std::unique_lock<std::mutex> lk(mu_);
    slot& s = slot_[k_ % slots];
    for (;;) {
        if (s.st == slot::state::done && s.seq == k_) break;
        if (cut_end_ && k_ == next_cut_) {
            // No chunk is left: the end of the input, unless its read failed.
            if (io_error_) {
                take_over(k_);
                return true;
            }
            ended_ = true;
            return false;
        }
        // While the chunk needed is not ready, convert the next one here
        // rather than wait.
        if (!convert_next(lk, readers_[1])) done_cv_.wait(lk);
    }
    if (!s.clean) {
        take_over(k_);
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

int pairs_ahead::read(double& t, float& a)
{
    for (;;) {
        if (cur_ && i_ < cur_->count) {
            t = cur_->t[i_];
            a = cur_->a[i_];
            last_line_ = base_line_ + cur_->line[i_];
            ++i_;
            return 2;
        }
        if (seq_on_) return seq_->read(t, a);
        if (ended_ || !next()) return 0;
    }
}

int pairs_ahead::read_time(double& t)
{
    float a = 0.0f;
    return read(t, a);
}

fault pairs_ahead::failure() const
{
    return seq_on_ ? seq_->failure() : fault::none;
}

std::int64_t pairs_ahead::line() const
{
    return seq_on_ ? seq_->line() : last_line_;
}

spectrel::failure pairs_ahead::why() const
{
    return seq_on_ ? seq_->why() : pair_source::why();
}

std::int64_t pairs_ahead::offset() const
{
    return seq_on_ ? seq_->offset() : end_offset_;
}

}  // namespace spectrel
