// open: a record's kind from its first bytes, its reader and its header.
#include "engine/source/open.h"

#include <cstring>

namespace spectrel {

const char* kind_name(record_kind k)
{
    switch (k) {
    case record_kind::pairs: return "record of pairs";
    case record_kind::table: return "table";
    case record_kind::sound: return "sound file";
    case record_kind::raw: return "raw binary record";
    case record_kind::uff: return "universal file";
    }
    return "record";
}

bool looks_like_sound(const char* p, std::size_t n)
{
    if (n < 12) return false;
    const auto at = [p](std::size_t k, const char* magic) { return std::memcmp(p + k, magic, 4) == 0; };
    // WAV and its 64-bit forms, AIFF, FLAC, Ogg, Sun/NeXT, Core Audio.
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE")) return true;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;
    return at(0, "fLaC") || at(0, "OggS") || at(0, ".snd") || at(0, "caff");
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

namespace {

// A record of frames just opened: its figures and channels into h.
void frame_figures(record_handle& h, frame_source& fr, const record_input& in)
{
    if (const failure g = fr.pick(in.picks, in.npicks)) {
        h.fail = g;
        return;
    }
    h.frames = &fr;
    h.channels = fr.channels();
    h.samples = fr.frames();
    h.rate = fr.rate();
    for (int k = 0; k < h.channels; ++k) h.number[k] = fr.channel_number(k);
}

}  // namespace

record_handle open_record(const record_input& in, record_readers& rd)
{
    record_handle h;
    h.before = in.once ? infile::stamp{} : infile::stamp_of(in.f);
    h.kind = in.table ? record_kind::table : record_kind::pairs;
    h.channels = in.table ? in.nacols : 1;
    h.rate = in.table && (in.chosen ? in.rate > 0.0 : in.tcol == 0) ? in.rate : 0.0;
    h.head = in.head;
    h.head_len = in.head_len;

    if (in.raw) {
        h.kind = record_kind::raw;
        h.fail = rd.raw.open(in.f, in.once ? -1 : h.before.size, in.layout);
        if (!h.fail) frame_figures(h, rd.raw, in);
        return h;
    }
    if (in.detect == detection::none) return h;

    // The first bytes: read, then gone back over (or, on a pipe, kept to be
    // read first).
    const std::size_t got = std::fread(rd.head, 1, record_readers::head_cap, in.f);
    if (std::ferror(in.f)) {
        h.fail = fail_with(fault::read_error);
        return h;
    }
    const bool back = std::fseek(in.f, 0, SEEK_SET) == 0;
    if (!back) {
        std::clearerr(in.f);
        h.head = rd.head;
        h.head_len = got;
    }
    if (looks_like_sound(rd.head, got)) {
        h.kind = record_kind::sound;
        if (!back) {
            h.fail = fail_told(-1, "a sound file is read from a file, not from a pipe or standard input: give its "
                                   "name");
            return h;
        }
        h.fail = rd.sound.open(in.f);
        if (!h.fail) frame_figures(h, rd.sound, in);
        return h;
    }
    if (looks_like_uff(rd.head, got)) {
        h.kind = record_kind::uff;
        if (!back) {
            h.fail = fail_told(-1, "a universal file is read from a file, not from a pipe or standard input: give "
                                   "its name");
            return h;
        }
        h.fail = rd.uff.open(in.f);
        if (h.fail) return h;
        frame_figures(h, rd.uff, in);
        if (h.fail) return h;
        for (int k = 0; k < h.channels; ++k) {
            h.name[k] = rd.uff.name(h.number[k] - 1);
            h.unit[k] = rd.uff.unit(h.number[k] - 1);
        }
        return h;
    }
    if (in.detect == detection::all && !in.table && !pairs_by_lines(rd.head, rd.head + got)) {
        // Anything but pairs of numbers by lines (a header, other
        // separators, more columns) is read as a table.
        h.kind = record_kind::table;
    }
    if (h.kind == record_kind::table) {
        h.channels = in.nacols;
        h.rate = (in.chosen ? in.rate > 0.0 : in.tcol == 0) ? in.rate : 0.0;
    }
    return h;
}

}  // namespace spectrel
