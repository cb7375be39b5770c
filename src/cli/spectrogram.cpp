// The spectrogram's scratch file and its csv or npy file.
#include "cli/spectrogram.h"

#include "cli/json.h"
#include "engine/report/input_report.h"
#include "platform/outfile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace spectrel::cli {

// Keeps each segment's start time and line powers as one fixed-size record of doubles in a scratch
// file, then turns the records into a csv table or a npy array. The calls go start, add for each
// segment, then write, which reads the records back in order and scales them one at a time, so
// only one segment is held in memory. The object owns the scratch handle, and a single failure
// flag, set by any of the three, makes write refuse.
spectrogram_writer::~spectrogram_writer()
{
    if (scratch_) std::fclose(scratch_);
}

bool spectrogram_writer::start(std::FILE* scratch, const std::string& folder)
{
    if (scratch_) std::fclose(scratch_);
    folder_ = folder;
    scratch_ = scratch;
    lines_ = 0;
    frames_ = 0;
    // A null handle counts as a failure too, so scratch_failed() is true after it.
    failed_ = scratch_ == nullptr;
    return scratch_ != nullptr;
}

void spectrogram_writer::add(double t, const cpair* X, std::int32_t nlines)
{
    // After one short write nothing more is appended.
    if (!scratch_ || failed_) return;
    lines_ = nlines;
    row_.resize(static_cast<std::size_t>(nlines) + 1);
    row_[0] = t;
    frame_power(X, nlines, row_.data() + 1);
    if (std::fwrite(row_.data(), sizeof(double), row_.size(), scratch_) != row_.size()) failed_ = true;
    ++frames_;
}

namespace {

void put_doubles(const double* v, std::size_t n)
{
    // The array's values little-endian, as its header says.
    unsigned char b[8 * 64];
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v[i], sizeof u);
        // Shifting takes the low byte first whatever the machine's own byte order. The buffer
        // holds 64 values exactly, so it fills only at a value's end.
        for (int q = 0; q < 8; ++q) b[at++] = static_cast<unsigned char>(u >> (8 * q));
        if (at == sizeof b) {
            outfile::write(reinterpret_cast<const char*>(b), at);
            at = 0;
        }
    }
    if (at) outfile::write(reinterpret_cast<const char*>(b), at);
}

// The header of a version 1.0 .npy file of a C-ordered float64 array of
// rows x cols: the magic, the header's length, and the header padded with
// spaces to a multiple of 64 bytes, ending in a newline.
std::string npy_header(std::int64_t rows, std::int64_t cols)
{
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(cols) + "), }";
    std::size_t total = 10 + dict.size() + 1;
    // For 3 rows of 514 the dict has 61 characters: 10 + 61 + 1 = 72, so 56 spaces bring the
    // header to 128. The outer % 64 adds none when the total already fits.
    dict.append((64 - total % 64) % 64, ' ');
    dict += '\n';
    // The length is passed because the version's second byte is zero and would end a plain C
    // string.
    std::string h("\x93NUMPY\x01\x00", 8);
    h += static_cast<char>(dict.size() & 0xff);
    h += static_cast<char>(dict.size() >> 8);
    return h + dict;
}

bool ends_with(const std::string& s, const char* x)
{
    const std::size_t n = std::strlen(x);
    // The size is tested first, since the subtraction would wrap for a shorter name. Case counts:
    // "a.NPY" is written as csv.
    return s.size() >= n && s.compare(s.size() - n, n, x) == 0;
}

}  // namespace

bool spectrogram_writer::write(const std::string& name, const outcome& run, const weighting& w, std::FILE* in,
                               const char* in_name)
{
    // Buffered records may fail only when flushed, so this comes before the flag is tested and the
    // output opened.
    if (scratch_ && !failed_ && std::fflush(scratch_) != 0) failed_ = true;
    if (!scratch_ || failed_) return false;
    if (outfile::open(name.c_str(), in, in_name) != outfile::opened::ok) return false;
    std::rewind(scratch_);
    const bool npy = ends_with(name, ".npy");
    std::vector<double> out(static_cast<std::size_t>(lines_));
    // The lines a PSD file holds: n/2 in the classic convention, n/2 + 1 in
    // the standard one.
    psd_summary first;
    if (frames_ > 0) {
        // A run on zero powers gives the line count and frequencies, which the npy header and
        // first row need before any segment is read.
        std::vector<double> zero(static_cast<std::size_t>(lines_), 0.0);
        first = segment_psd(run, w, zero.data(), out.data());
    }
    const std::int32_t nl = first.nlines;
    if (npy) {
        // Two segments of 513 lines make a 3 x 514 array.
        const std::string h = npy_header(frames_ + 1, static_cast<std::int64_t>(nl) + 1);
        outfile::write(h.data(), h.size());
        std::vector<double> head{std::numeric_limits<double>::quiet_NaN()};
        for (std::int32_t j = 0; j < nl; ++j) head.push_back(frequency_of(first, j));
        put_doubles(head.data(), head.size());
    } else {
        const char* top = "segment,time,frequency,psd\n";
        outfile::write(top, std::strlen(top));
    }
    // Records are read at the size the last add wrote, so every segment must have had the same
    // nlines.
    row_.resize(static_cast<std::size_t>(lines_) + 1);
    std::string text;
    for (std::int64_t f = 0; f < frames_; ++f) {
        if (std::fread(row_.data(), sizeof(double), row_.size(), scratch_) != row_.size()) {
            outfile::abandon();
            return false;
        }
        const psd_summary s = segment_psd(run, w, row_.data() + 1, out.data());
        if (npy) {
            put_doubles(&row_[0], 1);
            put_doubles(out.data(), static_cast<std::size_t>(s.nlines));
            continue;
        }
        const std::string lead = std::to_string(f + 1) + "," + shortest(row_[0]) + ",";
        for (std::int32_t j = 0; j < s.nlines; ++j) {
            text = lead + shortest(frequency_of(s, j)) + "," + shortest(out[static_cast<std::size_t>(j)]) + "\n";
            outfile::write(text.data(), text.size());
        }
    }
    return outfile::commit();
}

}  // namespace spectrel::cli
