// Micro-benchmarks of the hot paths of a run: the pair reader (as the
// segment reader and as the advisor's scan use it), the segment pass's
// chunked reading on two threads, one segment's transform
// (bitrev + ctfourier) and the Hann window, each called through the
// engine's stages as the front ends call them.
#include "engine/analysis.h"
#include "engine/pipeline.h"
#include "engine/plan.h"
#include "engine/shock/srs.h"
#include "engine/shock/srs_consumer.h"
#include "engine/source/ahead.h"
#include "engine/source/columns.h"
#include "engine/source/record.h"
#include "engine/spectral.h"
#include "platform/threads.h"

#include <benchmark/benchmark.h>

#if defined(SPECTREL_HAVE_FAST_FLOAT)
#include <fast_float/fast_float.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace spectrel;

constexpr double sample_rate = 20000.0;
constexpr double tone_hz = 1000.0;

// A deterministic noise source (splitmix64), so every machine benchmarks the
// same text and the same segment.
struct noise {
    std::uint64_t s;

    explicit noise(std::uint64_t seed) : s(seed) {}

    double next()   // uniform in [-0.5, 0.5)
    {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
    }
};

double sample(std::int64_t idx, noise& rng)
{
    const double t = static_cast<double>(idx) / sample_rate;
    return std::sin(2.0 * 3.141592653589793 * tone_hz * t) + rng.next();
}

// A record of `lines` "time amplitude" pairs in a temporary file (removed at
// exit), written as the recorders this program reads write them, then read
// through once so the timed passes find it in the page cache.
struct record {
    std::FILE* f = nullptr;
    std::int64_t lines = 0;
    std::int64_t bytes = 0;

    explicit record(std::int64_t count) : lines(count)
    {
        f = std::tmpfile();
        if (!f) return;
        noise rng(12345);
        for (std::int64_t q = 0; q < count; ++q) {
            const int w = std::fprintf(f, "%.6f\t%.6e\n", static_cast<double>(q) / sample_rate, sample(q, rng));
            if (w < 0) {
                std::fclose(f);
                f = nullptr;
                return;
            }
            bytes += w;
        }
        std::fflush(f);
        std::rewind(f);
        std::vector<char> chunk(std::size_t{1} << 20);
        while (std::fread(chunk.data(), 1, chunk.size(), f) > 0) {
        }
    }

    ~record()
    {
        if (f) std::fclose(f);
    }

    record(const record&) = delete;
    record& operator=(const record&) = delete;
};

// About 20 MB of text: the reader's 256 KiB buffer refills about 80 times
// per pass, as it does all through a long record; small enough to stay in
// the page cache.
constexpr std::int64_t record_lines = 820000;

record& shared_record()
{
    static record r(record_lines);
    return r;
}

// The reader's 256 KiB buffer is part of it: one for the whole binary.
text_pairs reader;

// One untimed pass of the reader over the record before the first timed
// one, so its buffer and the record's pages are warm.
void warm_reader(record& r)
{
    static bool done = false;
    if (done) return;
    std::rewind(r.f);
    reader.start(r.f);
    double t = 0.0;
    while (reader.read_time(t) == 2) {
    }
    benchmark::DoNotOptimize(t);
    done = true;
}

// The reader over the record's pairs. Arg 0: free reading; Arg 1: by
// lines (each line one pair, a comment or nothing), as the command line
// reads a record, and as every chunk of the segment pass is read.
void BM_read_pairs(benchmark::State& state)
{
    record& r = shared_record();
    if (!r.f) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    warm_reader(r);
    record_checks checks;
    checks.lines = state.range(0) == 1;
    reader.set_checks(checks);
    for (auto _ : state) {
        std::rewind(r.f);
        reader.start(r.f);
        double t = 0.0;
        float a = 0.0f;
        std::int64_t count = 0;
        while (reader.read(t, a) == 2) ++count;
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(a);
        if (count != r.lines) {
            state.SkipWithError("the reader did not read every pair");
            break;
        }
    }
    reader.set_checks(record_checks{});
    state.SetBytesProcessed(state.iterations() * r.bytes);
    state.SetItemsProcessed(state.iterations() * r.lines);
}
BENCHMARK(BM_read_pairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_read_times(benchmark::State& state)
{
    record& r = shared_record();
    if (!r.f) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    warm_reader(r);
    for (auto _ : state) {
        std::rewind(r.f);
        reader.start(r.f);
        double t = 0.0;
        std::int64_t count = 0;
        while (reader.read_time(t) == 2) ++count;
        benchmark::DoNotOptimize(t);
        if (count != r.lines) {
            state.SkipWithError("the scan did not read every pair");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * r.bytes);
    state.SetItemsProcessed(state.iterations() * r.lines);
}
BENCHMARK(BM_read_times)->Unit(benchmark::kMillisecond);


// The record's bytes in memory, for the limits below: what a reader of this
// text can at best do on one core.
const std::vector<char>& record_bytes()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> v;
        record& r = shared_record();
        if (!r.f) return v;
        v.resize(static_cast<std::size_t>(r.bytes));
        std::rewind(r.f);
        if (std::fread(v.data(), 1, v.size(), r.f) != v.size()) v.clear();
        return v;
    }();
    return bytes;
}

// The limit of finding the lines: memchr from one line end to the next.
void BM_limit_line_ends(benchmark::State& state)
{
    const std::vector<char>& v = record_bytes();
    if (v.empty()) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    for (auto _ : state) {
        const char* p = v.data();
        const char* const e = p + v.size();
        std::int64_t lines = 0;
        while (const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)))) {
            ++lines;
            p = nl + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_limit_line_ends)->Unit(benchmark::kMillisecond);

#if defined(SPECTREL_HAVE_FAST_FLOAT)
// The limit of the conversion alone: fast_float's from_chars on each time
// (double) and amplitude (float), one separator byte stepped over after
// each, nothing checked.
void BM_limit_from_chars(benchmark::State& state)
{
    const std::vector<char>& v = record_bytes();
    if (v.empty()) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    for (auto _ : state) {
        const char* p = v.data();
        const char* const e = p + v.size();
        double t = 0.0;
        float a = 0.0f;
        while (p < e) {
            p = fast_float::from_chars(p, e, t).ptr + 1;
            p = fast_float::from_chars(p, e, a).ptr + 1;
            benchmark::DoNotOptimize(t);
            benchmark::DoNotOptimize(a);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK(BM_limit_from_chars)->Unit(benchmark::kMillisecond);
#endif

// One thread's part of the segment pass's reading: the record cut at line
// ends into chunks of 60 KiB, each read by lines from memory into the
// arrays of its pairs; Arg(0) with read() for every pair, Arg(1) with
// read_common() for the common lines.
text_pairs chunk_reader;

void BM_read_chunks(benchmark::State& state)
{
    const std::vector<char>& v = record_bytes();
    if (v.empty()) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    const bool common = state.range(0) != 0;
    constexpr std::size_t chunk = pairs_ahead::chunk;
    std::vector<double> t(chunk / 4 + 1);
    std::vector<float> a(chunk / 4 + 1);
    std::vector<std::int32_t> line(chunk / 4 + 1);
    const auto most = static_cast<std::int32_t>(t.size());
    record_checks checks;
    checks.lines = true;
    chunk_reader.set_checks(checks);
    std::int64_t pairs = 0;
    for (auto _ : state) {
        pairs = 0;
        const char* p = v.data();
        const char* const e = p + v.size();
        while (p < e) {
            std::size_t n = std::min(chunk, static_cast<std::size_t>(e - p));
            if (p + n < e)
                while (n > 0 && p[n - 1] != '\n') --n;
            chunk_reader.start_chunk(p, n);
            std::int32_t c = 0;
            for (;;) {
                if (common) c += chunk_reader.read_common(t.data() + c, a.data() + c, line.data() + c, 1, most - c);
                if (c >= most || chunk_reader.read(t[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)]) != 2)
                    break;
                line[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(chunk_reader.line() - 1);
                ++c;
            }
            benchmark::DoNotOptimize(t.data());
            benchmark::DoNotOptimize(a.data());
            pairs += c;
            p += n;
        }
    }
    if (pairs != shared_record().lines) state.SkipWithError("the chunks did not give every pair");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
    state.SetItemsProcessed(state.iterations() * pairs);
}
BENCHMARK(BM_read_chunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One thread's part of the segment pass on a table: a CSV of a time and
// three amplitude columns ("%.6f,%.6e,%.6e,%.6e", 400,000 rows, about 19 MB)
// in memory, cut at line ends into chunks of 60 KiB, each read into the
// arrays of its rows. The first argument: 0 reads every row with read(),
// 1 the common rows with read_common(); the second: the amplitude columns
// read (1 or 3).
const std::string& table_bytes()
{
    static const std::string text = [] {
        std::string t = "time,a1,a2,a3\n";
        noise rng(4321);
        char line[128];
        for (int q = 0; q < 400000; ++q) {
            std::snprintf(line, sizeof line, "%.6f,%.6e,%.6e,%.6e\n", q / sample_rate, sample(q, rng), sample(q + 7, rng),
                          sample(q + 13, rng));
            t += line;
        }
        return t;
    }();
    return text;
}

column_pairs table_chunk_reader;

void BM_read_table_chunks(benchmark::State& state)
{
    const std::string& v = table_bytes();
    const bool common = state.range(0) != 0;
    const auto width = static_cast<int>(state.range(1));
    // A reader that has read the header and the first row lends its columns.
    std::FILE* f = std::tmpfile();
    if (!f || std::fwrite(v.data(), 1, 200, f) != 200) {
        state.SkipWithError("cannot write the temporary table");
        return;
    }
    std::rewind(f);
    auto seq = std::make_unique<column_pairs>();
    column_choice choice;
    choice.count = width + 1;
    for (int k = 0; k <= width; ++k) choice.number[k] = k + 1;
    record_checks checks;
    checks.lines = true;
    seq->start(f, choice, 0.0, checks);
    seq->prime();
    table_chunk_reader.adopt(*seq);
    std::fclose(f);
    constexpr std::size_t chunk = table_ahead::chunk;
    const auto w = static_cast<std::size_t>(width);
    std::vector<double> t(chunk / 4 + 1);
    std::vector<float> a((chunk / 4 + 1) * w);
    std::vector<std::int32_t> line(chunk / 4 + 1);
    const auto most = static_cast<std::int32_t>(t.size());
    const std::size_t body = v.find('\n') + 1;   // after the header
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        const char* p = v.data() + body;
        const char* const e = v.data() + v.size();
        while (p < e) {
            std::size_t n = std::min(chunk, static_cast<std::size_t>(e - p));
            if (p + n < e)
                while (n > 0 && p[n - 1] != '\n') --n;
            table_chunk_reader.start_chunk(p, n);
            std::int32_t c = 0;
            float a0 = 0.0f;
            for (;;) {
                if (common)
                    c += table_chunk_reader.read_common(t.data() + c, a.data() + static_cast<std::size_t>(c) * w,
                                                        line.data() + c, 1, most - c);
                if (c >= most || table_chunk_reader.read(t[static_cast<std::size_t>(c)], a0) != 2) break;
                std::memcpy(a.data() + static_cast<std::size_t>(c) * w, table_chunk_reader.row(), w * sizeof(float));
                line[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(table_chunk_reader.line() - 1);
                ++c;
            }
            benchmark::DoNotOptimize(t.data());
            benchmark::DoNotOptimize(a.data());
            rows += c;
            p += n;
        }
    }
    if (rows != 400000) state.SkipWithError("the chunks did not give every row");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(v.size() - body));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_read_table_chunks)->Args({0, 1})->Args({1, 1})->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond);

// The segment pass's reading: chunks converted by this thread and by an
// idle transform thread, the pairs taken in order (two cores, one pass).
pairs_ahead ahead;
text_pairs ahead_seq;
transformer ahead_helper;

void BM_read_ahead(benchmark::State& state)
{
    record& r = shared_record();
    if (!r.f) {
        state.SkipWithError("cannot write the temporary record");
        return;
    }
    warm_reader(r);
    ahead_helper.lend(ahead);
    for (auto _ : state) {
        std::rewind(r.f);
        ahead.start(r.f, record_checks{}, nullptr, 0, ahead_seq, &ahead_helper);
        double t = 0.0;
        float a = 0.0f;
        std::int64_t count = 0;
        while (ahead.read(t, a) == 2) ++count;
        ahead.finish();
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(a);
        if (count != r.lines) {
            state.SkipWithError("the chunked reading did not read every pair");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * r.bytes);
    state.SetItemsProcessed(state.iterations() * r.lines);
}
BENCHMARK(BM_read_ahead)->Unit(benchmark::kMillisecond)->UseRealTime();

// One segment of n samples as the segment reader leaves it.
std::vector<float> segment(std::int32_t len)
{
    noise rng(6789);
    std::vector<float> v(static_cast<std::size_t>(len));
    for (std::int32_t q = 0; q < len; ++q) v[static_cast<std::size_t>(q)] = static_cast<float>(sample(q, rng));
    return v;
}

// The segment buffer and the accumulator of a run.
struct work {
    cpair y[maxseg];
    spectrum sp;
    tables tb;
};

// Loads the segment into y. The transform works in place, so every
// iteration starts from a fresh copy; BM_load_segment times that copy alone.
void load(const std::vector<float>& v, cpair* y)
{
    const auto len = static_cast<std::int32_t>(v.size());
    for (std::int32_t q = 0; q < len; ++q) y[q] = cpair{v[static_cast<std::size_t>(q)], 0.0f};
}

void BM_load_segment(benchmark::State& state)
{
    const auto len = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> v = segment(len);
    auto w = std::make_unique<work>();
    for (auto _ : state) {
        load(v, w->y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * len);
}
BENCHMARK(BM_load_segment)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

// A whole analysis (n = 65536, Hann, mean removed, one pass) of 10^7
// float samples: from a 32-bit float WAV file through the sound-file reader
// (arg 1), and from memory through the same run (arg 0: a record of frames
// whose blocks are copied from an array). Their ratio is what reading the
// file costs beside the segments' transforms.
class memory_frames final : public frame_source {
public:
    explicit memory_frames(const std::vector<float>& v) : v_(v)
    {
        begin(1, static_cast<std::int64_t>(v.size()), sample_rate, -1, -1);
    }
    spectrel::failure rewind() override
    {
        restart();
        at_ = 0;
        return {};
    }

private:
    std::int64_t decode(float* out, std::int64_t most) override
    {
        const std::int64_t n = std::min<std::int64_t>(most, static_cast<std::int64_t>(v_.size()) - at_);
        std::copy(v_.begin() + at_, v_.begin() + at_ + n, out);
        at_ += n;
        return n;
    }
    const std::vector<float>& v_;
    std::int64_t at_ = 0;
};

constexpr std::int64_t run_samples = 10000000;

const std::vector<float>& run_record()
{
    static const std::vector<float> v = [] {
        noise g{42};
        std::vector<float> x(static_cast<std::size_t>(run_samples));
        for (float& a : x) a = static_cast<float>(g.next());
        return x;
    }();
    return v;
}

// The record as a 32-bit float WAV file, written once.
std::FILE* run_wav()
{
    static std::FILE* f = [] {
        std::FILE* t = std::tmpfile();
        const auto& v = run_record();
        const auto bytes = static_cast<std::uint32_t>(v.size() * 4);
        const auto u32 = [t](std::uint32_t x) { std::fwrite(&x, 4, 1, t); };
        const auto u16 = [t](std::uint16_t x) { std::fwrite(&x, 2, 1, t); };
        std::fwrite("RIFF", 1, 4, t);
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, t);
        u32(16);
        u16(3);   // IEEE float
        u16(1);
        u32(static_cast<std::uint32_t>(sample_rate));
        u32(static_cast<std::uint32_t>(sample_rate) * 4);
        u16(4);
        u16(32);
        std::fwrite("data", 1, 4, t);
        u32(bytes);
        std::fwrite(v.data(), 4, v.size(), t);
        std::fflush(t);
        return t;
    }();
    return f;
}

// A running mean square of each channel's samples in order, as an analysis
// beside the segments would keep one.
class running_square final : public sample_consumer {
public:
    double sum2[max_channels] = {};
    void begin(int /*channels*/) override {}
    void stretch(std::int64_t /*first*/, double /*t0*/, double /*dt*/) override {}
    void block(int ch, std::int64_t /*first*/, const float* a, std::int32_t n) override
    {
        double s = sum2[ch];
        for (std::int32_t q = 0; q < n; ++q) s += static_cast<double>(a[q]) * static_cast<double>(a[q]);
        sum2[ch] = s;
    }
    void stretch_end(std::int64_t /*left*/) override {}
    void end(bool /*whole*/) override {}
};

// A whole run of the record in memory (0), of the sound file (1), and of
// the record in memory with the samples in order told to a running mean
// square beside the segments (2).
void BM_run_record(benchmark::State& state)
{
    static auto ws = std::make_unique<workspace>();
    observer quiet;
    request rq;
    rq.p = make_plan(65536, mean_removal::remove, window_kind::hann);
    running_square in_order;
    if (state.range(0) == 2) rq.in_order = &in_order;
    memory_frames mem(run_record());
    for (auto _ : state) {
        record_input in;
        outcome r;
        if (state.range(0) == 1) {
            in.f = run_wav();
            std::rewind(in.f);
            in.detect = detection::sound_only;
            r = analyse(in, rq, *ws, quiet);
        } else {
            mem.rewind();
            in.once = true;
            spectrel::record rec = record_of_frames(mem, in, ws->readers);
            r = analyse_opened(rec, rq, *ws, quiet);
        }
        if (r.fail) state.SkipWithError("the run failed");
        benchmark::DoNotOptimize(ws->acc.power(0)[1]);
        benchmark::DoNotOptimize(in_order.sum2[0]);
    }
    state.SetItemsProcessed(state.iterations() * run_samples);
}
BENCHMARK(BM_run_record)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// bitrev + ctfourier on one segment of every legal size, with the window
// and twiddle tables made once beforehand, as a run makes them; the power
// sums in mag grow with every iteration, as they do over the segments of a
// run. Each iteration includes the copy of the segment into y
// (BM_load_segment times it alone).
void BM_transform(benchmark::State& state)
{
    const auto len = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> v = segment(len);
    const std::int32_t p = stages_of(len);
    auto w = std::make_unique<work>();
    clear(w->sp);
    make_tables(len, w->tb);
    for (auto _ : state) {
        load(v, w->y);
        bitrev(p, w->y);
        ctfourier(p, w->y, w->tb.tw, w->sp.mag);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(w->sp.mag[1]);
    state.SetItemsProcessed(state.iterations() * len);
}
BENCHMARK(BM_transform)->RangeMultiplier(2)->Range(2, 65536)->Unit(benchmark::kMicrosecond);

// The Hann window on a fresh copy of the segment (see BM_load_segment for
// the copy alone).
void BM_hanning(benchmark::State& state)
{
    const auto len = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> v = segment(len);
    auto w = std::make_unique<work>();
    make_tables(len, w->tb);
    for (auto _ : state) {
        load(v, w->y);
        hanning(len, w->tb.win, w->y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * len);
}
BENCHMARK(BM_hanning)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The shock response spectrum's bank: three channels of 10^6 samples at
// 102.4 kHz, natural frequencies at 1/12 octave from 10 Hz to fs / 10 (120),
// absolute acceleration at Q 10, fed in blocks of 65536 samples as a run
// feeds them. Arg: threads (1: every channel and frequency on one core;
// more: the frequencies split in as many parts, each part a bank of its own
// over every channel). bench/srs_reference.py times scipy's lfilter on the
// same task beside it.
constexpr double srs_rate = 102400.0;
constexpr std::int64_t srs_samples = 1000000;
constexpr int srs_channels = 3;
constexpr std::int32_t srs_block = 65536;

const std::vector<float>& srs_record()
{
    static const std::vector<float> a = [] {
        std::vector<float> v(static_cast<std::size_t>(srs_samples) * srs_channels);
        noise rng(7);
        for (float& x : v) x = static_cast<float>(rng.next());
        return v;
    }();
    return a;
}

srs_setup srs_bench_setup()
{
    srs_setup s;
    s.fs = srs_rate;
    if (srs_band(srs_rate, 12, 10.0, srs_rate / 10.0, s.fn)) std::abort();
    return s;
}

void srs_part(const srs_setup& s, const float* record, std::vector<srs_line>* out)
{
    srs_bank b;
    if (b.setup(s)) std::abort();
    for (int ch = 0; ch < srs_channels; ++ch) {
        const float* a = record + static_cast<std::size_t>(ch) * srs_samples;
        b.start(0, 0.0);
        for (std::int64_t k = 0; k < srs_samples; k += srs_block)
            b.block(a + k, static_cast<std::int32_t>(std::min<std::int64_t>(srs_block, srs_samples - k)));
        if (b.finish(out[ch])) std::abort();
    }
}

void BM_srs_bank(benchmark::State& state)
{
    const int parts = static_cast<int>(state.range(0));
    const srs_setup whole = srs_bench_setup();
    std::vector<srs_setup> setups(static_cast<std::size_t>(parts), whole);
    const std::size_t nf = whole.fn.size();
    for (int p = 0; p < parts; ++p) {
        const std::size_t lo = nf * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
        const std::size_t hi = nf * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts);
        setups[static_cast<std::size_t>(p)].fn.assign(whole.fn.begin() + static_cast<std::ptrdiff_t>(lo),
                                                      whole.fn.begin() + static_cast<std::ptrdiff_t>(hi));
    }
    const float* record = srs_record().data();
    std::vector<std::vector<srs_line>> out(static_cast<std::size_t>(parts) * srs_channels);
    for (auto _ : state) {
        if (parts == 1) {
            srs_part(setups[0], record, out.data());
        } else {
            std::vector<std::thread> t;
            for (int p = 0; p < parts; ++p)
                t.emplace_back(srs_part, std::cref(setups[static_cast<std::size_t>(p)]), record,
                               out.data() + static_cast<std::size_t>(p) * srs_channels);
            for (std::thread& x : t) x.join();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frequencies"] = static_cast<double>(nf);
    state.SetItemsProcessed(state.iterations() * srs_samples * srs_channels);
}
BENCHMARK(BM_srs_bank)->Arg(1)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same task through the run's consumer, which spreads the oscillators
// over threads itself, by channel and by group of sixteen frequencies: each
// read's block of every channel told in turn, as the run tells them. Arg:
// threads (0: one a core this process may use).
void BM_srs_consumer(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const srs_setup s = srs_bench_setup();
    const float* record = srs_record().data();
    for (auto _ : state) {
        srs_consumer c;
        if (c.setup(s, srs_channels, threads)) std::abort();
        c.begin(srs_channels);
        c.stretch(0, 0.0, 1.0 / srs_rate);
        for (std::int64_t k = 0; k < srs_samples; k += 4096)
            for (int ch = 0; ch < srs_channels; ++ch)
                c.block(ch, k, record + static_cast<std::size_t>(ch) * srs_samples + k,
                        static_cast<std::int32_t>(std::min<std::int64_t>(4096, srs_samples - k)));
        c.stretch_end(0);
        c.end(true);
        benchmark::DoNotOptimize(c.spectrum(0).data());
    }
    state.counters["frequencies"] = static_cast<double>(s.fn.size());
    state.counters["cores"] = threads > 0 ? threads : platform::usable_cores();
    state.SetItemsProcessed(state.iterations() * srs_samples * srs_channels);
}
BENCHMARK(BM_srs_consumer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory against the record's length: one channel streamed through the bank
// from a generator (no record held), 10^6 and 10^8 samples; the process's
// peak resident size after each.
void BM_srs_memory(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    const srs_setup s = srs_bench_setup();
    std::vector<float> block(static_cast<std::size_t>(srs_block));
    std::vector<srs_line> out;
    for (auto _ : state) {
        srs_bank b;
        if (b.setup(s)) std::abort();
        noise rng(11);
        for (std::int64_t k = 0; k < n; k += srs_block) {
            const std::int32_t m = static_cast<std::int32_t>(std::min<std::int64_t>(srs_block, n - k));
            for (std::int32_t i = 0; i < m; ++i) block[static_cast<std::size_t>(i)] = static_cast<float>(rng.next());
            b.block(block.data(), m);
        }
        if (b.finish(out)) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_srs_memory)->Arg(1000000)->Arg(100000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
