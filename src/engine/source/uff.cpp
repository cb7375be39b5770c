// Universal files of dataset 58: the datasets' headers found once, each
// channel's values read from its own place in the file.
#include "engine/source/uff.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace spectrel {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A string of blanks alone gives an empty result: b reaches e in the first loop and the second
// then has nothing to do.
std::string trimmed(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The fixed-column field [from, from + width) of a line (shorter where the
// line is), trimmed.
std::string field(const std::string& line, std::size_t from, std::size_t width)
{
    if (from >= line.size()) return {};
    return trimmed(line.substr(from, width));
}

// The text must be a number to its last character: "12" passes, "12.5" stops at the point and
// fails. An empty field fails before v is touched, so a caller's default survives it.
bool whole(const std::string& s, long long& v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return *end == '\0';
}

// A Fortran real (E or D exponent).
bool real(std::string s, double& v)
{
    // The string is taken by value because the exponent letter is rewritten in it: "1.5D-03"
    // becomes "1.5E-03" before convert sees it. The number must reach the end of the text, so
    // trailing characters make it fail.
    if (s.empty()) return false;
    for (char& c : s)
        if (c == 'D' || c == 'd') c = 'E';
    const char* e = s.c_str() + s.size();
    const char* end = convert(s.c_str(), e, v);
    return end == e;
}

// The wording goes into begin_sets()'s message, after "its dataset 58 is", hence the article in
// each phrase.
const char* function_name(long long type)
{
    switch (type) {
    case 0: return "a general function";
    case 1: return "a time response";
    case 2: return "an auto-spectrum";
    case 3: return "a cross-spectrum";
    case 4: return "a frequency response function";
    case 5: return "a transmissibility";
    case 6: return "a coherence";
    case 7: return "an auto-correlation";
    case 8: return "a cross-correlation";
    case 9: return "a power spectral density";
    case 10: return "an energy spectral density";
    case 11: return "a probability density function";
    case 12: return "a spectrum";
    default: return "a function of an unknown type";
    }
}

// A channel's name: the response entity (unless NONE), node and direction.
std::string channel_name(const std::string& entity, long long node, long long dir, const std::string& record2)
{
    // Indexed by the size of the direction, 1 to 6; the sign is written separately. Entity WING,
    // node 12 and direction 3 give "WING-12+Z"; no entity and direction -1 give "12-X". A
    // direction beyond 6 either way is left out of the name.
    static const char* axes[] = {"", "X", "Y", "Z", "RX", "RY", "RZ"};
    std::string n;
    if (!entity.empty() && entity != "NONE") n = entity + "-";
    n += std::to_string(node);
    if (dir != 0 && dir >= -6 && dir <= 6) n += (dir > 0 ? "+" : "-") + std::string(axes[dir > 0 ? dir : -dir]);
    if (node == 0 && dir == 0 && (entity.empty() || entity == "NONE")) {
        // Nothing in record 6: the name in record 2, as one word.
        n.clear();
        // Blanks and slashes of both kinds become underscores: "Top mount/left" gives
        // "Top_mount_left".
        for (const char c : trimmed(record2)) n += blank(c) || c == '/' || c == '\\' ? '_' : c;
    }
    return n;
}

bool seek(std::FILE* f, std::int64_t at)
{
    return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0;
}

}  // namespace

// Starts line reading afresh at a byte of the file. Setting lb_ and ln_ equal marks the buffer as
// used up, so the next next_line() fills it from there. This is needed after any jump, since buf_
// also serves the value readers and may hold other bytes.
void uff_frames::seek_lines(std::int64_t from)
{
    lines_pos_ = from;
    lb_ = ln_ = 0;
    lines_eof_ = false;
    seek(f_, from);
}

// Puts the next line in line_ without its line end, and its first byte's place in line_at_. A last
// line without a newline still counts as a line; false comes only when nothing is left.
bool uff_frames::next_line()
{
    line_.clear();
    // lines_pos_ is the file offset of buf_[0], so adding lb_ gives the offset of the next unread
    // byte. The same sum finds where data begin after a header.
    line_at_ = lines_pos_ + static_cast<std::int64_t>(lb_);
    for (;;) {
        if (lb_ == ln_) {
            if (lines_eof_) return !line_.empty();
            // The old buffer's length is added before the refill, which keeps lines_pos_ at the
            // start of whatever buf_ holds, at the end of the file too.
            lines_pos_ += static_cast<std::int64_t>(ln_);
            lb_ = 0;
            ln_ = std::fread(buf_, 1, bufcap, f_);
            if (ln_ == 0) {
                lines_eof_ = true;
                return !line_.empty();
            }
        }
        const char* p = buf_ + lb_;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', ln_ - lb_));
        const std::size_t n = nl ? static_cast<std::size_t>(nl - p) : ln_ - lb_;
        // The size is tested before each piece is added, so a line kept over two pieces can pass
        // 4096 characters but stays below 8192. The rest is skipped, though its bytes still move
        // lb_ on.
        if (line_.size() < 4096) line_.append(p, n < 4096 ? n : 4096);
        // The values of the whole line, however long (line_ keeps its
        // start only).
        if (counting_)
            for (std::size_t q = 0; q < n; ++q) {
                const bool in = !blank(p[q]);
                // A value is counted at its first character. in_value_ outlives a refill, so a
                // number split between two buffers counts once.
                if (in && !in_value_) ++values_;
                in_value_ = in;
            }
        lb_ += n + (nl ? 1 : 0);
        if (nl) {
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            // The newline is not among the n characters scanned, so the value it ends must be
            // closed here; otherwise a number at the very start of the next line would not be
            // counted.
            in_value_ = false;
            return true;
        }
    }
}

// 58b: the byte order, the floating-point format, the ASCII lines and the
// data bytes, after the 'b' of the dataset number's line (p).
spectrel::failure uff_frames::binary_58(const char* p, std::int64_t at, dataset& d)
{
    long long v[4] = {};
    for (long long& x : v) {
        char* end = nullptr;
        x = std::strtoll(p, &end, 10);
        // strtoll leaves end at p when it finds no number, which is how a line with fewer than
        // four numbers is noticed.
        if (end == p)
            return fail_told(at, "the binary dataset 58's first line does not give its byte order, number "
                                 "format, lines and bytes");
        p = end;
    }
    if (v[0] != 1 && v[0] != 2)
        return fail_told(at, "binary dataset 58: byte order %lld is neither 1 (little-endian) nor 2 (big-endian)",
                         v[0]);
    if (v[1] != 2) return fail_told(at, "binary dataset 58: number format %lld is not 2 (IEEE 754)", v[1]);
    if (v[2] != 11) return fail_told(at, "binary dataset 58: %lld header lines, not 11", v[2]);
    if (v[3] < 0) return fail_told(at, "binary dataset 58 says it has %lld data bytes", v[3]);
    d.binary = true;
    d.big_endian = v[0] == 2;
    d.bytes = v[3];
    return {};
}

// A time response's record 7 (at byte at7), checked: real values of single
// or double precision, evenly spaced at a sample interval, as many bytes as
// a binary dataset says.
spectrel::failure uff_frames::time_response_58(const record_7& r, std::int64_t at7, dataset& d)
{
    // Complex types are refused apart from the other unread types so that the message can say what
    // the values are.
    if (r.otype == 5 || r.otype == 6)
        return fail_told(at7, "dataset 58 holds complex values (ordinate data type %lld); a time response is "
                              "real",
                         r.otype);
    if (r.otype != 2 && r.otype != 4)
        return fail_told(at7, "dataset 58's ordinate data type %lld is not 2 (single) or 4 (double precision)",
                         r.otype);
    if (r.even != 1)
        return fail_told(at7, "dataset 58's abscissa is unevenly spaced (spacing %lld): only even spacing is "
                              "read (write the record as text pairs)",
                         r.even);
    // The offsets added to at7 in these messages are the columns of the fields in record 7: 10 for
    // the points, 30 for the minimum, 43 for the increment.
    if (r.points < 1) return fail_told(at7 + 10, "dataset 58 says it has %lld points", r.points);
    // Written as !(dx > 0) so that a NaN is refused as well. Past this check 1 / dt is a finite
    // rate, which begin_sets() and pick() rely on.
    if (!(r.dx > 0.0) || !std::isfinite(r.dx) || 1.0 / r.dx > max_rate)
        return fail_told(at7 + 43, "dataset 58's abscissa increment %g s is not a sample interval (above 0, "
                                   "a rate of at most 1e9 Hz)",
                         r.dx);
    d.points = r.points;
    d.dt = r.dx;
    if (!std::isfinite(r.x0))
        return fail_told(at7 + 30, "dataset 58's abscissa minimum %g s is not a time", r.x0);
    d.x0 = r.x0;
    d.dbl = r.otype == 4;
    // 1000 points in double precision must come with 8000 data bytes, in single precision with
    // 4000. take_dataset() jumps by this byte count, so it has to agree with the points.
    if (d.binary && d.bytes != r.points * (d.dbl ? 8 : 4))
        return fail_told(d.at, "binary dataset 58 says %lld data bytes; %lld points of %d bytes are %lld",
                         static_cast<long long>(d.bytes), r.points, d.dbl ? 8 : 4, r.points * (d.dbl ? 8 : 4));
    return {};
}

// Reads the 11 header records that follow the number's line, leaving the line reader at the first
// byte of data. kind is set for every function type; d is complete only when time_response comes
// back true.
spectrel::failure uff_frames::dataset_58(const std::string& number_line, std::int64_t at, bool& time_response, dataset& d,
                               std::string& kind)
{
    time_response = false;
    d = dataset{};
    d.at = at;
    // A 'b' after the number ("58b") marks binary data, and the four numbers describing them
    // follow it on the same line.
    const std::size_t b = number_line.find('b');
    if (b != std::string::npos)
        if (const spectrel::failure g = binary_58(number_line.c_str() + b + 1, at, d)) return g;
    std::string rec[11];
    std::int64_t rec_at[11] = {};
    for (int k = 0; k < 11; ++k) {
        if (!next_line()) return fail_told(line_at_, "the file ends in the header of dataset 58 (record %d)", k + 1);
        rec[k] = line_;
        rec_at[k] = line_at_;
    }
    long long ftype = 0;
    long long node = 0;
    long long dir = 0;
    if (!whole(field(rec[5], 0, 5), ftype))
        return fail_told(rec_at[5], "dataset 58's record 6 does not start with a function type");
    // Node and direction may be blank: the results are ignored and the zeros set above then stand,
    // which channel_name() takes as not given.
    whole(field(rec[5], 41, 10), node);
    whole(field(rec[5], 51, 4), dir);
    record_7 r;
    if (!whole(field(rec[6], 0, 10), r.otype) || !whole(field(rec[6], 10, 10), r.points) ||
        !whole(field(rec[6], 20, 10), r.even) || !real(field(rec[6], 30, 13), r.x0) ||
        !real(field(rec[6], 43, 13), r.dx))
        return fail_told(rec_at[6], "dataset 58's record 7 is not data type, points, spacing, minimum and increment "
                                    "(3I10, 3E13.5)");
    // Binary data begin right after the last header line, at the first byte not yet taken from the
    // buffer. For text the place stays 0 until begin_sets() finds it.
    d.data = d.binary ? lines_pos_ + static_cast<std::int64_t>(lb_) : 0;
    kind = function_name(ftype);
    // Returns before record 7's values are checked, so a complex frequency response, for example,
    // does not make the whole file fail. Its binary flag, data place and byte count are already
    // set for the caller to skip by.
    if (ftype != 1) return {};   // passed over by the caller
    if (const spectrel::failure g = time_response_58(r, rec_at[6], d)) return g;
    d.name = channel_name(field(rec[5], 31, 10), node, dir, rec[1]);
    d.unit = field(rec[8], 47, 20);
    time_response = true;
    return {};
}

// The dataset at byte `at`, its number's line in line_: a time response of
// dataset 58 is kept, the kind of the first other dataset 58 noted (other,
// at other_at); then the lines up to the dataset's closing -1, whose values
// an ASCII time response must hold as many of as it says.
spectrel::failure uff_frames::take_dataset(std::int64_t at, std::string& other, std::int64_t& other_at)
{
    // A copy, because reading the header records overwrites line_.
    const std::string number_line = line_;
    long long number = 0;
    {
        const std::string t = trimmed(number_line);
        char* end = nullptr;
        // strtoll stops at the first character that is not a digit, so "58b" gives 58 just as "58"
        // does.
        number = std::strtoll(t.c_str(), &end, 10);
        if (end == t.c_str()) return fail_told(line_at_, "the line after -1 does not give a dataset number");
    }
    if (number == 58) {
        bool time_response = false;
        dataset d;
        std::string kind;
        if (const spectrel::failure g = dataset_58(number_line, at, time_response, d, kind)) return g;
        if (time_response) {
            if (static_cast<int>(sets_.size()) == max_sets)
                return fail_told(at, "the file holds more than %d time responses", max_sets);
            sets_.push_back(d);
        } else if (other_at < 0) {
            other = kind;
            other_at = at;
        }
        // Past a binary dataset's data: the closing -1 comes after them.
        if (d.binary) seek_lines(d.data + d.bytes);
    }
    // The comparison of at tells whether this very dataset was kept: after one that was passed
    // over, sets_.back() is still an earlier time response, whose points must not be compared with
    // these values.
    const bool counting = number == 58 && !sets_.empty() && sets_.back().at == at && !sets_.back().binary;
    return to_dataset_end(at, counting);
}

// To the closing -1 of the dataset at byte `at` (for a binary dataset, from
// after its data), counting the values on the way.
spectrel::failure uff_frames::to_dataset_end(std::int64_t at, bool counting)
{
    bool closed = false;
    std::int64_t values = 0;
    counting_ = counting;
    for (;;) {
        // The count starts again on each line and is added only after the line proves not to be
        // the closing one, so that -1 is not taken for a value. Lines of 6, 6 and 3 values
        // followed by -1 give 15.
        values_ = 0;
        in_value_ = false;
        if (!next_line()) break;
        const std::string t = trimmed(line_);
        if (t == "-1") {
            closed = true;
            break;
        }
        values += values_;
    }
    counting_ = false;
    if (!closed) return fail_told(line_at_, "the file ends inside the dataset that starts at byte %lld", static_cast<long long>(at));
    // The count is settled here, when the file is opened, so text_values() can later read up to
    // the stated points without running into the closing -1.
    if (counting && values != sets_.back().points)
        return fail_told(at, "dataset 58 says %lld points and holds %lld values",
                         static_cast<long long>(sets_.back().points), static_cast<long long>(values));
    return {};
}

// Once every dataset is read: the time responses as the channels of one
// record (the same points at the same interval), each ASCII one's data
// found after its 13 lines of header.
spectrel::failure uff_frames::begin_sets(const std::string& other, std::int64_t other_at)
{
    if (sets_.empty()) {
        if (other_at >= 0)
            return fail_told(other_at, "the universal file holds no time response: its dataset 58 is %s; a PSD is "
                                       "made from a time response (function type 1)",
                             other.c_str());
        return fail_told(0, "the universal file holds no dataset 58 (a function at a degree of freedom)");
    }
    const dataset& first = sets_.front();
    for (dataset& d : sets_) {
        if (d.binary) continue;
        seek_lines(d.at);
        // The 13 lines are the opening -1, where d.at points, the number's line and the 11 header
        // records.
        for (int k = 0; k < 13; ++k) next_line();
        d.data = lines_pos_ + static_cast<std::int64_t>(lb_);
    }
    // The first dataset stands for the whole record here. Whether the others match it is checked
    // in pick(), so a file with differing time responses still opens and a matching choice of them
    // can be read.
    if (const spectrel::failure g = begin(static_cast<int>(sets_.size()), first.points, 1.0 / first.dt, first.at, first.at))
        return g;
    return rewind();
}

// Walks the file dataset by dataset. Each turn of the loop expects an opening -1, and
// take_dataset() reads through the closing one, so opening and closing lines cannot be confused.
// No sample is decoded here: only the headers, places and counts are kept.
spectrel::failure uff_frames::open(std::FILE* f)
{
    f_ = f;
    sets_.clear();
    std::rewind(f);
    seek_lines(0);
    std::string other;   // what the file holds instead of a time response
    std::int64_t other_at = -1;
    while (next_line()) {
        // Empty lines between datasets or at the end of the file are allowed.
        if (trimmed(line_).empty()) continue;
        if (trimmed(line_) != "-1")
            return fail_told(line_at_, "a dataset does not start here (a line of -1 was expected)");
        const std::int64_t at = line_at_;
        if (!next_line()) break;
        if (const spectrel::failure g = take_dataset(at, other, other_at)) return g;
    }
    return begin_sets(other, other_at);
}

spectrel::failure uff_frames::pick(const int* numbers, int n)
{
    // The choice is made first because the checks below go through the chosen channels only; a
    // dataset of another length does no harm while it is not picked.
    if (const spectrel::failure g = frame_source::pick(numbers, n)) return g;
    const dataset& first = set_of(0);
    for (int k = 1; k < channels(); ++k) {
        const dataset& d = set_of(k);
        // The increments are compared exactly, as read from the two headers: 0.001 s and 0.0010001
        // s count as different.
        if (d.points != first.points || d.dt != first.dt)
            return fail_told(d.at, "the time responses differ: the dataset here has %lld points at %g s, the first "
                                   "%lld points at %g s; channels read together share their samples' times (choose "
                                   "them with --pick)",
                             static_cast<long long>(d.points), d.dt, static_cast<long long>(first.points), first.dt);
    }
    // Length, rate and start time come from the first channel chosen, which need not be the first
    // dataset of the file that begin_sets() used.
    retime(first.points, 1.0 / first.dt, first.x0);
    return {};
}

// Nothing is sought here: each dataset has its own place, and the value readers seek to it before
// every read. All datasets are reset, chosen or not.
spectrel::failure uff_frames::rewind()
{
    restart();
    for (dataset& d : sets_) {
        d.pos = d.data;
        d.done = 0;
    }
    offset_ = 0;
    return {};
}

// Puts the dataset's next n values into every stride-th element of out. done moves only once all n
// are there, so during the read done + got is the number of values taken so far, as the messages
// of text_values() use it.
bool uff_frames::values(dataset& s, std::int64_t n, float* out, int stride)
{
    if (!(s.binary ? binary_values(s, n, out, stride) : text_values(s, n, out, stride))) return false;
    s.done += n;
    return true;
}

bool uff_frames::binary_values(dataset& s, std::int64_t n, float* out, int stride)
{
    const int size = s.dbl ? 8 : 4;
    std::int64_t got = 0;
    while (got < n) {
        std::int64_t want = n - got;
        const auto room = static_cast<std::int64_t>(bufcap) / size;
        // A pass takes no more whole values than buf_ holds; longer requests go round the loop
        // again.
        if (want > room) want = room;
        if (!seek(f_, s.pos)) {
            fail_ = fail_with(fault::read_error);
            return false;
        }
        const std::size_t r = std::fread(buf_, 1, static_cast<std::size_t>(want * size), f_);
        if (std::ferror(f_)) {
            fail_ = fail_with(fault::read_error);
            return false;
        }
        // Only whole values count. If 10 bytes of single-precision data arrive, k is 2 and pos
        // moves on by 8, so the two bytes left over are read again with the next pass. No whole
        // value at all means the file has ended.
        const std::int64_t k = static_cast<std::int64_t>(r) / size;
        if (k == 0) {
            fail_ = fail_told(s.pos, "the file ends in the data of the dataset at byte %lld", static_cast<long long>(s.at));
            return false;
        }
        // bufcap / 4 is the largest number of values a buffer can give, reached with 4-byte ones;
        // 8-byte ones need half of it.
        static float tmp[bufcap / 4];
        decode_raw(s.dbl ? (s.big_endian ? raw_type::f64be : raw_type::f64le)
                         : (s.big_endian ? raw_type::f32be : raw_type::f32le),
                   reinterpret_cast<const unsigned char*>(buf_), k, tmp);
        for (std::int64_t q = 0; q < k; ++q) out[(got + q) * stride] = tmp[q];
        got += k;
        s.pos += k * size;
    }
    return true;
}

// Reads blank-separated numbers from pos on. The line structure does not matter: a request may
// stop in the middle of a line and the next one goes on from there.
bool uff_frames::text_values(dataset& s, std::int64_t n, float* out, int stride)
{
    std::int64_t got = 0;
    while (got < n) {
        if (!seek(f_, s.pos)) {
            fail_ = fail_with(fault::read_error);
            return false;
        }
        const std::size_t r = std::fread(buf_, 1, bufcap, f_);
        if (std::ferror(f_)) {
            fail_ = fail_with(fault::read_error);
            return false;
        }
        // These 16 bytes may lie past bufcap, when the read fills it, so buf_ has to be at least
        // that much larger.
        std::memset(buf_ + r, 0, 16);
        // Only whole lines, unless the file ends in this buffer.
        std::size_t usable = r;
        // A full buffer may end in the middle of a number: "1.25" cut after "1.2" would pass as a
        // value. Cutting back to the last newline leaves the partial line for the next pass.
        if (r == bufcap) {
            while (usable > 0 && buf_[usable - 1] != '\n') --usable;
            // A line longer than the buffer: up to its last blank.
            if (usable == 0) {
                usable = r;
                while (usable > 0 && !blank(buf_[usable - 1])) --usable;
                // With no blank anywhere, the whole buffer is offered as one value, so that real()
                // decides on it.
                if (usable == 0) usable = r;
            }
        }
        const char* p = buf_;
        const char* e = buf_ + usable;
        const std::int64_t before = got;
        while (got < n) {
            while (p < e && blank(*p)) ++p;
            if (p == e) break;
            const char* q = p;
            while (q < e && !blank(*q)) ++q;
            double v = 0.0;
            if (!real(std::string(p, q), v)) {
                // The byte reported is that of the value itself, and values are numbered from 1.
                fail_ = fail_told(s.pos + (p - buf_), "value %lld of the dataset at byte %lld is not a number",
                                  static_cast<long long>(s.done + got + 1), static_cast<long long>(s.at));
                return false;
            }
            out[got * stride] = static_cast<float>(v);
            ++got;
            p = q;
        }
        // Moves just past the last value taken, not past the buffer: what was read beyond the n
        // values asked for is read again by the next call.
        s.pos += p - buf_;
        // A pass without a single value would repeat without end, so it is reported as the end of
        // the data.
        if (got == before) {
            fail_ = fail_told(s.pos, "the dataset at byte %lld ends after %lld of its %lld values",
                              static_cast<long long>(s.at), static_cast<long long>(s.done + got),
                              static_cast<long long>(s.points));
            return false;
        }
    }
    return true;
}

// Fills up to most frames, one dataset after another, each into its own column. The chosen
// channels advance together, so the first one's done tells how many frames remain for all of them.
std::int64_t uff_frames::decode(float* out, std::int64_t most)
{
    // The channels read alone (the others may have other lengths).
    const int C = file_channels();
    const dataset& first = set_of(0);
    std::int64_t n = first.points - first.done;
    if (n > most) n = most;
    if (n <= 0) return 0;
    // Frames are as wide as the file has channels, and channel numbers start at 1. With 4 channels
    // in the file and channel 3 chosen, frame q's value goes to out[q * 4 + 2]; columns of
    // channels not chosen are left as they are.
    for (int k = 0; k < channels(); ++k)
        if (!values(set_of(k), n, out + channel_number(k) - 1, C)) return -1;
    offset_ = set_of(channels() - 1).pos;
    return n;
}

}  // namespace spectrel
