// The buffer under the text readers (text_pairs, column_pairs): the bytes of
// the input taken from a FILE* in large reads, with zero bytes after them so
// that a scanner may look at sixteen bytes at a time anywhere in the data.
// It knows nothing of numbers or lines but where a line ends: the readers
// scan buf_ from pos_ to len_ themselves, through these members, and call
// refill() when they need more.
//
// An input is a FILE* read from its position, or up to a limit of bytes
// (one part of a record counted in parts), or bytes handed in (put_back: a
// chunk read ahead, or what was read ahead of a reader that takes over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace spectrel {

// Reads f into buf from byte len up to cap, until that is full or f ends
// (at_eof set). A read error sets io_error too, even after some bytes were
// taken: what comes after them was not read.
// With decimal_comma, every ',' of the bytes read that is outside double
// quotes (on its line, within this read) becomes a '.'.
void read_up_to(std::FILE* f, char* buf, std::size_t& len, std::size_t cap, bool& at_eof, bool& io_error,
                bool decimal_comma = false);

// Every ',' of [p, p + n) outside double quotes (on its line) made a '.'.
void decimal_points(char* p, std::size_t n);

class line_buffer {
public:
    // What a refill fills the buffer to; the buffer itself holds twice as
    // much, for the bytes handed back (put_back) when a reader takes over
    // from chunks read ahead.
    static constexpr std::size_t bufcap = std::size_t{1} << 18;
    static constexpr std::size_t holdcap = 2 * bufcap;
    // The text a reader takes in one piece (a number, a line) is never
    // split by a refill when it is no longer than this: the buffer always
    // holds at least this many bytes past the read position, or everything
    // up to the end of the input.
    static constexpr std::size_t lookahead = std::size_t{1} << 16;

    // After a start: the first n bytes of the input, already taken from f
    // (n at most holdcap in all); the reading goes on with f after them.
    // Called again, it adds the next bytes after those.
    void put_back(const char* p, std::size_t n);

    // After start_after_line_end: the input ends `limit` bytes after f's
    // position then (bytes already taken beyond it are dropped and no more
    // are read), so that the reader reads one part of the record. False,
    // with nothing changed, where the limit falls before the place the
    // reading starts or the reading has moved on.
    bool end_at(std::int64_t limit);

    // The input's decimal commas are read as decimal points (every read
    // from f then turns them into points).
    bool decimal_comma() const { return decimal_comma_; }
    void set_decimal_comma(bool on) { decimal_comma_ = on; }

protected:
    line_buffer() = default;
    ~line_buffer() = default;

    // Reads f (null: no file) from its current position, nothing held yet;
    // with a limit of 0 or more, only that many bytes of it.
    void start_input(std::FILE* f, std::int64_t limit);
    // The input goes on from f as the reading of a longer one at byte
    // `offset`; with read_failed, f's last read failed: nothing more comes
    // from it.
    void resume_input(std::int64_t offset, bool read_failed);

    // Moves the unread bytes to the front and fills the rest from the
    // input (at least bufcap bytes held, or all the input has left). At the
    // end of the input at_eof_ is set; a read error also sets io_error_,
    // which a reader reports once the data read before it have been used:
    // an error is not the end of the data.
    void refill();

    // After start_input: passes the first line end in the first refill's
    // bytes; returns the bytes passed (the line end included), or -1 when
    // there is none.
    std::int64_t pass_line_end();

    // The lines from the read position to the end of the input (a last
    // line without its line end counts); the position is left at the end.
    std::int64_t lines_to_end();

    // Bytes of the input consumed so far.
    std::int64_t input_offset() const { return consumed_ + static_cast<std::int64_t>(pos_); }

    static constexpr std::size_t pad = 16;
    char buf_[holdcap + pad];
    std::size_t pos_ = 0;          // read position
    std::size_t len_ = 0;          // bytes in buf_
    std::int64_t consumed_ = 0;    // bytes dropped from the front of buf_
    bool at_eof_ = true;           // nothing more to read from src_
    bool io_error_ = false;        // a read failed after the data in buf_
    std::int64_t limit_ = -1;      // bytes of src_ to read, or -1 for all
    std::int64_t fed_ = 0;         // bytes read from src_
    std::FILE* src_ = nullptr;
    bool decimal_comma_ = false;
};

}  // namespace spectrel
