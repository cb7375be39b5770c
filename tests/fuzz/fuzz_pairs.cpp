// libFuzzer target for the record reader. For any bytes: no crash and no read
// outside the buffer (AddressSanitizer watches), the advisor's reading (times
// only) agrees with the segment reader's on count, times and lines, and a
// whole regular file read to its end is no failure; the common lines read in
// blocks give what the pair-by-pair reading gives. For bytes that form a
// record of the input format, every sample agrees with the C library's
// formatted reading.
#include "engine/source/record.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

struct sample {
    double t;
    float a;
    int got;
    std::int64_t line;
};

// One reader for every input: it holds a 1 MiB buffer.
spectrel::text_pairs& reader()
{
    static const auto src = std::make_unique<spectrel::text_pairs>();
    return *src;
}

std::FILE* open_bytes(const std::string& s)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Every white-space-separated word is a number of the input format.
bool well_formed(const std::string& s)
{
    static const std::regex number(
        R"([+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|[iI][nN][fF]|[nN][aA][nN]))");
    std::size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r'))) ++p;
        std::size_t e = p;
        while (e < s.size() && !(s[e] == ' ' || (s[e] >= '\t' && s[e] <= '\r'))) ++e;
        if (e > p && (e - p > 400 || !std::regex_match(s.begin() + static_cast<long>(p),
                                                      s.begin() + static_cast<long>(e), number)))
            return false;
        p = e;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    spectrel::text_pairs& src = reader();
    std::int64_t lines = 1;
    for (char c : text) lines += c == '\n';

    std::vector<sample> got;
    std::FILE* f = open_bytes(text);
    src.start(f);
    std::int64_t offset = 0;
    for (;;) {
        sample s{0.0, 0.0f, 0, 0};
        s.got = src.read(s.t, s.a);
        if (s.got == 0) break;
        s.line = src.line();
        // Lines and offsets only go forward, and stay inside the input.
        if (s.line < (got.empty() ? 1 : got.back().line) || s.line > lines) std::abort();
        if (src.offset() <= offset || src.offset() > static_cast<std::int64_t>(size)) std::abort();
        offset = src.offset();
        got.push_back(s);
        if (got.size() > size) std::abort();   // more samples than bytes
    }
    double t0;
    float a0;
    if (src.read(t0, a0) != 0 || src.read_time(t0) != 0) std::abort();   // the end stays
    // A regular file that fits the reader's look-ahead is read whole: no read
    // error, no number too long.
    if (size < spectrel::text_pairs::lookahead && src.failure() != spectrel::fault::none)
        std::abort();
    const spectrel::fault failure = src.failure();

    std::rewind(f);
    src.start(f);
    for (std::size_t q = 0;; ++q) {
        double t = 0.0;
        const int r = src.read_time(t);
        if (r == 0) {
            if (q != got.size() || src.failure() != failure) std::abort();
            break;
        }
        if (q >= got.size() || r != got[q].got || !same(t, got[q].t) || src.line() != got[q].line)
            std::abort();
    }
    std::fclose(f);

    // The common lines read in blocks (read_common, then read() for the
    // line it leaves) give what read() alone gives, pair for pair, by lines
    // and not, as a chunk: the values, the lines, the offsets after each
    // block, and how the data end.
    if (size <= spectrel::text_pairs::bufcap) {
        for (const bool by_lines : {false, true}) {
            spectrel::record_checks checks;
            checks.lines = by_lines;
            spectrel::text_pairs& one = reader();
            one.set_checks(checks);
            one.start_chunk(text.data(), size);
            std::vector<sample> want;
            std::vector<std::int64_t> offsets;
            for (;;) {
                sample s{0.0, 0.0f, 0, 0};
                s.got = one.read(s.t, s.a);
                s.line = one.line();
                want.push_back(s);
                offsets.push_back(one.offset());
                if (s.got == 0) break;
            }
            const spectrel::fault end = one.failure();
            const bool at_text = one.ended_at_text();
            const std::int64_t end_line = one.position_line();
            spectrel::text_pairs& blocks = reader();
            blocks.start_chunk(text.data(), size);
            std::size_t q = 0;
            std::size_t n = 1 + size % 7;
            while (q < want.size()) {
                double tb[64];
                float ab[64];
                std::int32_t lb[64];
                const std::int32_t k = blocks.read_common(tb, ab, lb, 0, static_cast<std::int32_t>(n));
                n = n >= 32 ? 1 + n % 7 : n * 2 + 1;   // 1 to 63: short blocks and long runs
                if (k < 0 || q + static_cast<std::size_t>(k) >= want.size()) std::abort();
                for (std::int32_t j = 0; j < k; ++j, ++q)
                    if (want[q].got != 2 || !same(tb[j], want[q].t) || !same(ab[j], want[q].a) || lb[j] != want[q].line)
                        std::abort();
                if (k > 0 && (blocks.line() != want[q - 1].line || blocks.offset() != offsets[q - 1])) std::abort();
                sample s{0.0, 0.0f, 0, 0};
                s.got = blocks.read(s.t, s.a);
                if (s.got != want[q].got || blocks.line() != want[q].line || blocks.offset() != offsets[q] ||
                    (s.got > 0 && !same(s.t, want[q].t)) || (s.got == 2 && !same(s.a, want[q].a)))
                    std::abort();
                ++q;
                if (s.got == 0) break;
            }
            if (q != want.size() || blocks.failure() != end || blocks.ended_at_text() != at_text ||
                blocks.position_line() != end_line)
                std::abort();
            // The times alone in blocks, against read_time() alone.
            spectrel::text_pairs& times = reader();
            times.start_chunk(text.data(), size);
            std::vector<sample> want_t;
            offsets.clear();
            for (;;) {
                sample s{0.0, 0.0f, 0, 0};
                s.got = times.read_time(s.t);
                s.line = times.line();
                want_t.push_back(s);
                offsets.push_back(times.offset());
                if (s.got == 0) break;
            }
            const spectrel::fault end_t = times.failure();
            times.start_chunk(text.data(), size);
            q = 0;
            while (q < want_t.size()) {
                double tb[64];
                std::int32_t lb[64];
                const std::int32_t k = times.read_common_times(tb, lb, 0, static_cast<std::int32_t>(n));
                n = n >= 32 ? 1 + n % 7 : n * 2 + 1;   // 1 to 63: short blocks and long runs
                if (k < 0 || q + static_cast<std::size_t>(k) >= want_t.size()) std::abort();
                for (std::int32_t j = 0; j < k; ++j, ++q)
                    if (want_t[q].got != 2 || !same(tb[j], want_t[q].t) || lb[j] != want_t[q].line) std::abort();
                if (k > 0 && (times.line() != want_t[q - 1].line || times.offset() != offsets[q - 1])) std::abort();
                double tq = 0.0;
                const int r = times.read_time(tq);
                if (r != want_t[q].got || times.line() != want_t[q].line || times.offset() != offsets[q] ||
                    (r > 0 && !same(tq, want_t[q].t)))
                    std::abort();
                ++q;
                if (r == 0) break;
            }
            if (q != want_t.size() || times.failure() != end_t) std::abort();
            blocks.set_checks(spectrel::record_checks{});
        }
    }

    if (!well_formed(text)) return 0;
    std::FILE* g = open_bytes(text);
    std::size_t q = 0;
    for (;; ++q) {
        double t;
        if (std::fscanf(g, " %lf", &t) != 1) break;
        if (q >= got.size() || !same(t, got[q].t)) std::abort();
        float a;
        if (std::fscanf(g, " %f", &a) != 1) {
            if (got[q].got != 1) std::abort();
            ++q;
            break;
        }
        if (got[q].got != 2 || !same(a, got[q].a)) std::abort();
    }
    if (q != got.size()) std::abort();
    std::fclose(g);
    return 0;
}
