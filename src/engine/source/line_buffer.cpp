// The text readers' buffer: its refills, the end of a part's input, and the
// count of the lines left.
#include "engine/source/line_buffer.h"

#include <algorithm>
#include <cstring>

namespace spectrel {

void decimal_points(char* p, std::size_t n)
{
    // The quote state lasts no longer than a line, so an unmatched quote keeps the commas of its
    // own line only.
    bool quoted = false;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = p[k];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n')
            quoted = false;
        else if (c == ',' && !quoted)
            p[k] = '.';
    }
}

void read_up_to(std::FILE* f, char* buf, std::size_t& len, std::size_t cap, bool& at_eof, bool& io_error,
                bool decimal_comma)
{
    // A short read is not taken as the end: the loop asks again until a read gives nothing, an
    // error shows or buf is full.
    while (!at_eof && len < cap) {
        const std::size_t got = std::fread(buf + len, 1, cap - len, f);
        // Only the new bytes are converted; those before len went through here when they were
        // read.
        if (decimal_comma) decimal_points(buf + len, got);
        len += got;
        if (std::ferror(f)) {
            at_eof = true;
            io_error = true;
        } else if (got == 0) {
            at_eof = true;
        }
    }
}

void line_buffer::start_input(std::FILE* f, std::int64_t limit)
{
    src_ = f;
    limit_ = limit;
    fed_ = 0;
    pos_ = len_ = 0;
    std::memset(buf_, 0, pad);
    consumed_ = 0;
    at_eof_ = f == nullptr;
    io_error_ = false;
}

void line_buffer::resume_input(std::int64_t offset, bool read_failed)
{
    // Set after start_input, which zeroes it, so that input_offset() counts from the start of the
    // longer input.
    consumed_ = offset;
    if (read_failed) at_eof_ = io_error_ = true;
}

void line_buffer::put_back(const char* p, std::size_t n)
{
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
    std::memset(buf_ + len_, 0, pad);
}

bool line_buffer::end_at(std::int64_t limit)
{
    // Nothing consumed yet: the buffer holds the first fed_ bytes.
    if (limit < static_cast<std::int64_t>(pos_) || consumed_ != 0) return false;
    // With 262144 bytes fed and a limit of 100, len_ and fed_ both fall to 100 and the reading
    // ends there.
    if (fed_ > limit) {
        len_ = static_cast<std::size_t>(limit);
        fed_ = limit;
        std::memset(buf_ + len_, 0, pad);
    }
    limit_ = limit;
    if (fed_ >= limit_) at_eof_ = true;
    return true;
}

void line_buffer::refill()
{
    // Bytes put back may exceed bufcap: with 300000 unread, cap is 300000 and this refill reads
    // nothing.
    std::size_t cap = std::max(bufcap, len_ - pos_);
    if (limit_ >= 0) {
        // fed_ never passes limit_ here, or the cast would wrap. With limit 1000, 900 fed and 50
        // unread, cap becomes 150.
        const auto room = static_cast<std::size_t>(limit_ - fed_);
        if (len_ - pos_ + room < cap) cap = len_ - pos_ + room;
    }
    const std::size_t kept = len_ - pos_;
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    consumed_ += static_cast<std::int64_t>(pos_);
    len_ -= pos_;
    pos_ = 0;
    read_up_to(src_, buf_, len_, cap, at_eof_, io_error_, decimal_comma_);
    fed_ += static_cast<std::int64_t>(len_ - kept);
    // read_up_to knows only the file's end; without this, lines_to_end would loop forever at a
    // limit.
    if (limit_ >= 0 && fed_ >= limit_) at_eof_ = true;
    std::memset(buf_ + len_, 0, pad);
}

std::int64_t line_buffer::pass_line_end()
{
    refill();
    const auto* nl = static_cast<const char*>(std::memchr(buf_, '\n', len_));
    if (!nl) return -1;
    pos_ = static_cast<std::size_t>(nl - buf_) + 1;
    return static_cast<std::int64_t>(pos_);
}

std::int64_t line_buffer::lines_to_end()
{
    std::int64_t n = 0;
    bool open = false;   // a line begun and not ended
    for (;;) {
        for (std::size_t q = pos_; q < len_; ++q) {
            if (buf_[q] == '\n') {
                ++n;
                open = false;
            } else {
                open = true;
            }
        }
        // All is marked read first, so the refill has the whole buffer to fill.
        pos_ = len_;
        if (at_eof_) break;
        refill();
    }
    // "a\nb" gives 2: one line end, and one line left open.
    return n + (open ? 1 : 0);
}

}  // namespace spectrel
