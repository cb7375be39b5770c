// open: a record's kind from its first bytes, its reader and its header.
#include "engine/source/open.h"

#include "engine/pipeline.h"
#include "platform/threads.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace spectrel {

bool looks_like_sound(const char* p, std::size_t n)
{
    const auto starts = [p, n](std::size_t k, const char* magic) {
        const std::size_t len = std::strlen(magic);
        return n >= k + len && std::memcmp(p + k, magic, len) == 0;
    };
    if (n < 12) return false;
    const auto at = [p](std::size_t k, const char* magic) { return std::memcmp(p + k, magic, 4) == 0; };
    // WAV and its 64-bit forms, AIFF, FLAC, Ogg, Sun/NeXT, Core Audio.
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE")) return true;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;
    if (at(0, "fLaC") || at(0, "OggS") || at(0, ".snd") || at(0, "caff")) return true;
    // Sony Wave64 (its RIFF GUID), Amiga IFF 8SVX and 16SV, Creative VOC,
    // NIST SPHERE and Portable Voice Format (both with a text header),
    // MATLAB 5 (a text header, then its byte order's "IM"), IRCAM (both
    // orders, each machine's), Ensoniq PARIS, Audio Visual Research,
    // FastTracker 2 XI, Psion WVE, MPEG with an ID3 tag.
    static const unsigned char w64[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                          0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    if (n >= 16 && std::memcmp(p, w64, 16) == 0) return true;
    if (at(0, "FORM") && (at(8, "8SVX") || at(8, "16SV"))) return true;
    if (starts(0, "Creative Voice File\x1a") || starts(0, "NIST_1A\n") || starts(0, "PVF1\n") ||
        starts(0, "PVF2\n"))
        return true;
    if (starts(0, "MATLAB 5.0 MAT-file") && n >= 128 && (starts(126, "IM") || starts(126, "MI"))) return true;
    static const unsigned char ircam[][4] = {{0x64, 0xa3, 0x01, 0x00}, {0x00, 0x01, 0xa3, 0x64},
                                             {0x64, 0xa3, 0x02, 0x00}, {0x00, 0x02, 0xa3, 0x64},
                                             {0x64, 0xa3, 0x03, 0x00}, {0x00, 0x03, 0xa3, 0x64},
                                             {0x64, 0xa3, 0x04, 0x00}, {0x00, 0x04, 0xa3, 0x64}};
    for (const auto& m : ircam)
        if (std::memcmp(p, m, 4) == 0) return true;
    return at(0, " paf") || at(0, "fap ") || at(0, "2BIT") || starts(0, "Extended Instrument: ") ||
           starts(0, "ALaw\x1aSoundFile**\0\x0f") || (starts(0, "ID3") && static_cast<unsigned char>(p[3]) < 0x10);
}

bool looks_binary(const char* p, std::size_t n)
{
    // A stray NUL or two in a text record is that line's fault, told as
    // such; binary holds them everywhere.
    int control = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto c = static_cast<unsigned char>(p[k]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1b)
            if (++control == 4) return true;
    }
    return false;
}

bool looks_like_uff(const char* p, std::size_t n)
{
    // The first line that is not blank is "-1"; the next holds a dataset
    // number (digits, perhaps a 'b' and the binary fields after it).
    const char* e = p + n;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (p < e && (blank(*p) || *p == '\n')) ++p;
    if (e - p < 2 || p[0] != '-' || p[1] != '1') return false;
    p += 2;
    while (p < e && blank(*p)) ++p;
    if (p == e || *p != '\n') return false;
    ++p;
    while (p < e && blank(*p)) ++p;
    const char* d = p;
    while (p < e && *p >= '0' && *p <= '9') ++p;
    return p > d && p - d <= 6 && p < e && (blank(*p) || *p == '\n' || *p == 'b');
}

const char* record::kind_name() const
{
    switch (kind_) {
    case kind::pairs: return "record of pairs";
    case kind::table: return "table";
    case kind::sound: return "sound file";
    case kind::raw: return "raw binary record";
    case kind::uff: return "universal file";
    case kind::frames: break;
    }
    return "record";
}

bool record::takes_rate() const
{
    return kind_ == kind::table || kind_ == kind::raw;
}

int record::file_channels() const
{
    return frames_ ? frames_->file_channels() : channels_;
}

double record::channel_start(int k) const
{
    return frames_ ? frames_->channel_start(k) : 0.0;
}

int record::channel_number(int k) const
{
    if (frames_ || kind_ == kind::pairs) return number_[k];
    if (started_ && rd_->table.failure() == fault::none) return rd_->table.amplitude_column(k);
    // Until the first row settles them: the columns as asked by number.
    if (!in_->chosen) return in_->acols[k];
    const column_choice& c = in_->choice;
    return c.automatic ? in_->acols[k] : c.number[k + (c.time ? 1 : 0)];
}

const std::string& record::header() const
{
    return rd_->table.header();
}

const std::string& record::units() const
{
    return rd_->table.units();
}

failure record::columns_fail() const
{
    failure f;
    if (kind_ != kind::table || !in_->chosen || rd_->table.failure() == fault::none) return f;
    f = rd_->table.why();
    f.sample = 1;
    return f;
}

bool record::columns_known() const
{
    return kind_ == kind::table && rd_->table.failure() == fault::none;
}

int record::time_column() const
{
    return rd_->table.time_column();
}

int record::amplitude_column(int k) const
{
    return rd_->table.amplitude_column(k);
}

pair_source& record::start(bool segments, transformer* helper)
{
    const bool head = !started_ && head_len_ > 0;
    const bool again = started_;
    started_ = true;
    if (frames_) {
        if (again) frames_->rewind();
        return *frames_;
    }
    const record_input& in = *in_;
    record_readers& rd = *rd_;
    if (again) std::rewind(in.f);
    if (kind_ == kind::table) {
        if (in.chosen)
            rd.table.start(in.f, in.choice, in.rate, in.checks);
        else
            rd.table.start(in.f, in.tcol, in.acols, in.nacols, in.rate);
        if (head) rd.table.put_back(head_, head_len_);
        rd.table.prime();
        // In the segment pass, the rows after those the reader holds are
        // read ahead in chunks, as pairs are.
        table_rows_ = false;
        if (segments) {
            if (helper) helper->lend(rd.table_rows);
            table_rows_ = rd.table_rows.start_rest(in.f, rd.table, helper);
            if (table_rows_) return rd.table_rows;
        }
        return rd.table;
    }
    rd.text.set_checks(in.checks);
    for (text_pairs& part : rd.text_parts) part.set_checks(in.checks);
    if (segments) {
        if (helper) helper->lend(rd.ahead);
        rd.ahead.start(in.f, in.checks, head ? head_ : nullptr, head ? head_len_ : 0, rd.text, helper);
        return rd.ahead;
    }
    rd.text.start(in.f);
    if (head) rd.text.put_back(head_, head_len_);
    return rd.text;
}

const row_source& record::rows() const
{
    if (frames_) return *frames_;
    if (table_rows_) return rd_->table_rows;
    return rd_->table;
}

void record::finish()
{
    if (!rd_) return;
    rd_->ahead.finish();
    rd_->table_rows.finish();
}

void record::close()
{
    if (rd_) close_input(*rd_);
}

void close_input(record_readers& rd)
{
    rd.sound.close();
}

failure record::count(pair_source& src, record_figures& fig, std::int32_t cap)
{
    if (counted_from_header()) return advise_known(samples_, rate_, fig, cap);
    const record_input& in = *in_;
    const char* name = in.name;
    const auto open_at = [name](std::int64_t at) { return infile::open_at(name, at); };
    const bool split = !frames_ && name && before_.size >= split_size && rate_ <= 0.0;
    if (!split) return advise(src, fig, cap);
    // From the record's start (a table's header has been read already).
    std::rewind(in.f);
    const long long size = before_.size;
    int parts = std::min(std::max(platform::usable_cores(), 2), max_split_parts);
    while (parts > 2 && size / parts < split_size / 2) --parts;
    std::int64_t at[max_split_parts - 1];
    for (int q = 1; q < parts; ++q) at[q - 1] = static_cast<std::int64_t>(size / parts * q);
    record_readers& rd = *rd_;
    if (kind_ == kind::table) {
        column_pairs* r[max_split_parts] = {&rd.table};
        for (int q = 1; q < parts; ++q) {
            r[q] = &rd.table_parts[q - 1];
            r[q]->adopt(rd.table);
        }
        return advise_split(in.f, at, parts - 1, open_at, r, fig, cap);
    }
    text_pairs* r[max_split_parts] = {&rd.text};
    for (int q = 1; q < parts; ++q) r[q] = &rd.text_parts[q - 1];
    return advise_split(in.f, at, parts - 1, open_at, r, fig, cap);
}

bool record::ended_at_text() const
{
    if (frames_) return false;
    return kind_ == kind::table ? rd_->table.ended_at_text() : rd_->text.ended_at_text();
}

std::int64_t record::end_line() const
{
    return kind_ == kind::table ? rd_->table.line() : rd_->text.line();
}

std::int64_t record::lines_left()
{
    return kind_ == kind::table ? rd_->table.lines_left() : rd_->text.lines_left();
}

std::int64_t record::lines_skipped() const
{
    if (frames_) return 0;
    return kind_ == kind::table ? rd_->table.skipped() : rd_->text.skipped();
}

std::int64_t record::first_skipped_line() const
{
    if (frames_) return 0;
    return kind_ == kind::table ? rd_->table.first_skipped_line() : rd_->text.first_skipped_line();
}

bool record::changed() const
{
    return !in_->once && in_->f && infile::stamp_of(in_->f) != before_;
}

// A record of frames just opened by fr: its channels as picked, its figures.
void record::take_frames(frame_source& fr)
{
    if (const failure g = fr.pick(in_->picks, in_->npicks)) {
        fail_ = g;
        return;
    }
    frames_ = &fr;
    channels_ = fr.channels();
    samples_ = fr.frames();
    rate_ = fr.rate();
    for (int k = 0; k < channels_; ++k) number_[k] = fr.channel_number(k);
}

// A universal file's channels' names and units, from their datasets.
void record::take_uff_names()
{
    for (int k = 0; k < channels_; ++k) {
        name_[k] = rd_->uff.name(number_[k] - 1);
        unit_[k] = rd_->uff.unit(number_[k] - 1);
    }
}

namespace {

// Whether a table's times come from the rate given: with the columns as
// asked, whenever a rate is given; by numbers, when there is no time column.
double table_rate(const record_input& in)
{
    return (in.chosen ? in.rate > 0.0 : in.tcol == 0) ? in.rate : 0.0;
}

}  // namespace

record open_record(const record_input& in, record_readers& rd)
{
    record h;
    h.in_ = &in;
    h.rd_ = &rd;
    h.before_ = in.once ? infile::stamp{} : infile::stamp_of(in.f);
    h.kind_ = in.table ? record::kind::table : record::kind::pairs;
    h.channels_ = in.table ? in.nacols : 1;
    h.number_[0] = 2;
    h.rate_ = in.table ? table_rate(in) : 0.0;
    h.head_ = in.head;
    h.head_len_ = in.head_len;

    if (in.raw) {
        h.kind_ = record::kind::raw;
        h.fail_ = rd.raw.open(in.f, in.once ? -1 : h.before_.size, in.layout);
        if (!h.fail_) h.take_frames(rd.raw);
        return h;
    }
    if (in.detect == detection::none) return h;

    // The first bytes: read, then gone back over (or, on a pipe, kept to be
    // read first).
    const std::size_t got = std::fread(rd.head, 1, record_readers::head_cap, in.f);
    if (std::ferror(in.f)) {
        h.fail_ = fail_with(fault::read_error);
        return h;
    }
    if (in.checks.decimal_comma) decimal_points(rd.head, got);
    const bool back = std::fseek(in.f, 0, SEEK_SET) == 0;
    if (!back) {
        std::clearerr(in.f);
        h.head_ = rd.head;
        h.head_len_ = got;
    }
    if (looks_like_sound(rd.head, got)) {
        h.kind_ = record::kind::sound;
        if (!back) {
            h.fail_ = fail_told(-1, "a sound file is read from a file, not from a pipe or standard input: give its "
                                    "name");
            return h;
        }
        h.fail_ = rd.sound.open(in.f);
        if (!h.fail_) h.take_frames(rd.sound);
        return h;
    }
    if (looks_like_uff(rd.head, got)) {
        h.kind_ = record::kind::uff;
        if (!back) {
            h.fail_ = fail_told(-1, "a universal file is read from a file, not from a pipe or standard input: give "
                                    "its name");
            return h;
        }
        h.fail_ = rd.uff.open(in.f);
        if (h.fail_) return h;
        h.take_frames(rd.uff);
        if (!h.fail_) h.take_uff_names();
        return h;
    }
    if (looks_binary(rd.head, got)) {
        // Not text, nor a container known by its first bytes: a sound file
        // when libsndfile reads it (it knows more containers than these);
        // else no record at all.
        const failure as_sound = back ? rd.sound.open(in.f) : failure{};
        if (back && !as_sound) {
            h.kind_ = record::kind::sound;
            h.take_frames(rd.sound);
            return h;
        }
        if (back) std::rewind(in.f);
        std::string seen;
        for (std::size_t k = 0; k < got && k < 8; ++k) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(rd.head[k]));
            seen += (k ? " " : "") + std::string(b);
        }
        const char* also = !back ? " (none is read from a pipe)"
                           : as_sound.text.rfind("sound files need libsndfile", 0) == 0
                               ? " (libsndfile, which would tell, cannot be loaded)"
                               : "";
        h.fail_ = fail_told(-1, "not a record spectrel can read: its first bytes (%s) are binary, and no sound file "
                                "libsndfile reads%s; raw samples are read with --raw TYPE",
                            seen.c_str(), also);
        return h;
    }
    if (in.detect == detection::all && !in.table && !pairs_by_lines(rd.head, rd.head + got)) {
        // Anything but pairs of numbers by lines (a header, other
        // separators, more columns) is read as a table.
        h.kind_ = record::kind::table;
        h.channels_ = in.nacols;
        h.rate_ = table_rate(in);
    }
    return h;
}

record record_of_frames(frame_source& fr, const record_input& in, record_readers& rd)
{
    record h;
    h.in_ = &in;
    h.rd_ = &rd;
    h.kind_ = record::kind::frames;
    h.take_frames(fr);
    return h;
}

}  // namespace spectrel
