// The module's runs over the engine: arrays as records of frames, the
// estimates handed out by an observer, records read through open_record.
#include "python/core.h"

#include "engine/analysis.h"
#include "engine/report/cross.h"
#include "engine/report/input_report.h"
#include "engine/source/columns.h"
#include "engine/source/frames.h"
#include "engine/source/open.h"
#include "platform/infile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace spectrel::python {

namespace {

// The engine's memory, made on the first run and kept: one run at a time.
std::mutex run_lock;

workspace& shared_workspace()
{
    static std::unique_ptr<workspace> ws;
    // Default-initialized: a value-initialized one would be zeroed whole,
    // every page of its blocks made resident before any run needs it.
    if (!ws) {
        ws.reset(new workspace);
        // An array is read faster than one thread transforms its segments:
        // up to twelve of them handed over at once, to as many threads.
        ws->fourier.set_spread_room(std::size_t{6} << 20);
    }
    return *ws;
}

// Channels [first, first + count) of a view in memory, read as a record of
// frames at rate fs: each sample rounded to single precision as the raw
// reader rounds doubles, block by block into the reader's own storage.
class memory_frames final : public frame_source {
public:
    memory_frames(const samples_view& v, int first, int count, double fs) : v_(v), first_(first)
    {
        fail_ = begin(count, v.samples, fs, -1, -1);
    }
    spectrel::failure opened() const { return fail_; }
    spectrel::failure rewind() override
    {
        restart();
        at_ = 0;
        return {};
    }

private:
    std::int64_t decode(float* out, std::int64_t most) override
    {
        const std::int64_t n = std::min<std::int64_t>(most, v_.samples - at_);
        const int c = file_channels();
        for (int k = 0; k < c; ++k) {
            const char* p = v_.data + (first_ + k) * v_.channel_step + at_ * v_.step;
            float* o = out + k;
            if (c == 1 && v_.step == (v_.type == sample_type::f32 ? 4 : 8)) {
                // One channel, its samples side by side: a loop the compiler
                // makes vector-wide (the same rounding, sample by sample).
                if (v_.type == sample_type::f32) {
                    std::memcpy(o, p, sizeof(float) * static_cast<std::size_t>(n));
                } else {
                    for (std::int64_t q = 0; q < n; ++q) {
                        double d;
                        std::memcpy(&d, p + q * 8, sizeof d);
                        o[q] = static_cast<float>(d);
                    }
                }
            } else if (v_.type == sample_type::f32) {
                for (std::int64_t q = 0; q < n; ++q, p += v_.step, o += c)
                    *o = *reinterpret_cast<const float*>(p);
            } else {
                for (std::int64_t q = 0; q < n; ++q, p += v_.step, o += c)
                    *o = static_cast<float>(*reinterpret_cast<const double*>(p));
            }
        }
        at_ += n;
        return n;
    }

    samples_view v_;
    int first_ = 0;
    std::int64_t at_ = 0;
};

// Takes each PSD and cross-spectrum the run hands out.
class estimate final : public observer {
public:
    estimate(welch_result& out, int first, int npairs, int all)
        : out_(out), first_(first), pairs_(npairs), all_(all)
    {
    }
    std::vector<channel_pair> pairs;

    std::vector<channel_pair> cross_pairs() override { return pairs; }
    bool wants_statistics() const override { return false; }
    void psd_done(int ch, const psd_summary& sum) override
    {
        take_lines(sum.nlines, sum.df, sum.nave);
        if (out_.psd.empty()) return;
        std::copy(sum.lines, sum.lines + sum.nlines,
                  out_.psd.begin() + static_cast<std::ptrdiff_t>(first_ + ch) * sum.nlines);
    }
    void cross_done(int q, const cross_spectrum& cs) override
    {
        const std::int32_t L = cs.lines();
        take_lines(L, 0.0, 0);
        for (std::int32_t j = 0; j < L; ++j) {
            const cross_line x = cs.line(j);
            const std::size_t at = static_cast<std::size_t>(q) * static_cast<std::size_t>(L) + static_cast<std::size_t>(j);
            out_.csd[at] = {x.g.re, x.g.im};
            out_.coherence[at] = x.coherence;
        }
    }

private:
    void take_lines(std::int32_t nlines, double df, std::int32_t nave)
    {
        if (out_.nlines == 0) {
            out_.nlines = nlines;
            if (all_ > 0) out_.psd.assign(static_cast<std::size_t>(all_) * static_cast<std::size_t>(nlines), 0.0);
            out_.csd.assign(static_cast<std::size_t>(pairs_) * static_cast<std::size_t>(nlines), {});
            out_.coherence.assign(static_cast<std::size_t>(pairs_) * static_cast<std::size_t>(nlines), 0.0);
        }
        if (df > 0.0) out_.df = df;
        if (nave > 0) out_.segments = nave;
    }

    welch_result& out_;
    int first_;
    int pairs_;
    int all_;
};

std::string text_of(const failure& f, const std::string& input = {})
{
    failure_context c;
    c.input = input;
    return failure_text(f, c);
}

plan plan_of(const welch_setup& s)
{
    plan p = make_plan(s.nperseg, s.mean, s.window);
    p.conv = convention::standard;
    p.nkeep = s.noverlap;
    p.nstep = s.nperseg - s.noverlap;
    return p;
}

// One run over channels [first, first + count) of v, its pairs (by index
// within those channels) told to obs.
void run_channels(const samples_view& v, const welch_setup& s, int first, int count, observer& obs, workspace& ws)
{
    memory_frames mem(v, first, count, s.fs);
    if (const failure f = mem.opened()) throw refusal(text_of(f));
    record_input in;
    in.once = true;
    record rec = record_of_frames(mem, in, ws.readers);
    if (const failure f = rec.fail()) throw refusal(text_of(f));
    request rq;
    rq.p = plan_of(s);
    const outcome r = analyse_opened(rec, rq, ws, obs);
    rec.finish();
    if (r.fail) throw refusal(text_of(r.fail));
}

// Each segment's spectrum as the run tells it, its power kept in its
// frame's row; scaled as a single segment's PSD once the run's rate and
// window are known (psd_open).
class frames_of final : public observer {
public:
    frames_of(spectrogram_result& out, int first, std::int64_t frames, std::int32_t nlines)
        : out_(out), first_(first), frames_(frames), nlines_(nlines)
    {
    }
    bool wants_spectra() const override { return true; }
    bool wants_statistics() const override { return false; }
    void segment_spectrum(int ch, std::int32_t, double, const cpair* X, std::int32_t nlines) override
    {
        std::int64_t& k = told_[ch];
        if (k >= frames_ || nlines != nlines_) return;
        frame_power(X, nlines, row(ch, k));
        ++k;
    }
    bool psd_open(int ch, const outcome& run) override
    {
        for (std::int64_t k = 0; k < told_[ch]; ++k) segment_psd(run, weighting{}, row(ch, k), row(ch, k));
        return true;
    }

private:
    double* row(int ch, std::int64_t k)
    {
        const auto at = ((static_cast<std::size_t>(first_ + ch) * static_cast<std::size_t>(frames_)) +
                         static_cast<std::size_t>(k)) * static_cast<std::size_t>(nlines_);
        return out_.sxx.data() + at;
    }

    spectrogram_result& out_;
    int first_;
    std::int64_t frames_;
    std::int32_t nlines_;
    std::int64_t told_[max_channels] = {};
};

// The window's sums over the tables a run used.
void window_sums(const welch_setup& s, const workspace& ws, double& sum_w, double& sum_w2)
{
    sum_w = 0.0;
    sum_w2 = 0.0;
    for (std::int32_t k = 0; k < s.nperseg; ++k) {
        const double w = s.window == window_kind::hann ? ws.tb.win[k] : 1.0;
        sum_w = sum_w + w;
        sum_w2 = sum_w2 + w * w;
    }
}

}  // namespace

spectrogram_result spectrogram_of(const samples_view& v, const welch_setup& s)
{
    spectrogram_result out;
    const std::int64_t step = s.nperseg - s.noverlap;
    out.frames = v.samples >= s.nperseg ? 1 + (v.samples - s.nperseg) / step : 0;
    out.nlines = s.nperseg / 2 + 1;
    std::lock_guard<std::mutex> hold(run_lock);
    workspace& ws = shared_workspace();
    out.sxx.assign(static_cast<std::size_t>(v.channels) * static_cast<std::size_t>(out.frames) *
                       static_cast<std::size_t>(out.nlines),
                   0.0);
    for (int first = 0; first < v.channels; first += max_channels) {
        frames_of obs(out, first, out.frames, out.nlines);
        run_channels(v, s, first, std::min(max_channels, v.channels - first), obs, ws);
    }
    window_sums(s, ws, out.sum_w, out.sum_w2);
    return out;
}

welch_result welch_of(const samples_view& v, const welch_setup& s)
{
    welch_result out;
    std::lock_guard<std::mutex> hold(run_lock);
    workspace& ws = shared_workspace();
    const int P = static_cast<int>(s.pairs.size());
    if (s.psds) {
        for (int first = 0; first < v.channels; first += max_channels) {
            const int count = std::min(max_channels, v.channels - first);
            estimate obs(out, first, 0, v.channels);
            run_channels(v, s, first, count, obs, ws);
        }
    }
    // Each pair a run of its two channels (a view of two channels at the
    // strides between them), so that any two of any number pair.
    std::vector<std::complex<double>> csd;
    std::vector<double> coh;
    for (int q = 0; q < P; ++q) {
        const channel_pair& pq = s.pairs[static_cast<std::size_t>(q)];
        samples_view two = v;
        two.data = v.data + pq.a * v.channel_step;
        two.channels = 2;
        two.channel_step = (pq.b - pq.a) * v.channel_step;
        welch_result one;
        estimate obs(one, 0, 1, 2);
        obs.pairs.push_back(channel_pair{0, 1});
        run_channels(two, s, 0, 2, obs, ws);
        // The coherence is undefined where either auto-power is 0: NaN, as
        // scipy's 0/0 gives. The engine's files also leave every line of a
        // channel that holds only its mean undefined; scipy's coherence is
        // |Pxy|^2 / (Pxx Pyy) on every line with power, so it is made so
        // here.
        const auto L = static_cast<std::size_t>(one.nlines);
        for (std::size_t j = 0; j < L && one.psd.size() >= 2 * L; ++j) {
            const double pa = one.psd[j];
            const double pb = one.psd[L + j];
            if (pa == 0.0 || pb == 0.0)
                one.coherence[j] = std::numeric_limits<double>::quiet_NaN();
            else if (std::isnan(one.coherence[j]))
                one.coherence[j] = std::norm(one.csd[j]) / (pa * pb);
        }
        if (out.nlines == 0) {
            out.nlines = one.nlines;
            out.df = s.fs / s.nperseg;
        }
        if (one.segments > 0) out.segments = one.segments;
        csd.insert(csd.end(), one.csd.begin(), one.csd.end());
        coh.insert(coh.end(), one.coherence.begin(), one.coherence.end());
    }
    out.csd = std::move(csd);
    out.coherence = std::move(coh);
    window_sums(s, ws, out.sum_w, out.sum_w2);
    return out;
}

namespace {

// Every sample of each channel, in order, as the segment pass tells them,
// into one block of channels x samples: sized by the count before the pass
// (expected), so that the samples are held once, in the block given back.
class collect final : public sample_consumer {
public:
    std::vector<float> all;
    std::int64_t per = 0;    // room for each channel's samples
    std::int64_t told = 0;   // samples told of each channel
    int K = 0;

    void begin(int channels) override
    {
        K = channels;
        told = 0;
        all.assign(static_cast<std::size_t>(K) * static_cast<std::size_t>(per), 0.0f);
    }
    void stretch(std::int64_t, double, double) override {}
    void block(int k, std::int64_t first, const float* a, std::int32_t n) override
    {
        if (first + n > per) grow(first + n);
        std::copy(a, a + n, all.begin() + static_cast<std::ptrdiff_t>(k * per + first));
        if (first + n > told) told = first + n;
    }
    void stretch_end(std::int64_t) override {}
    void end(bool) override {}

    // The samples as one block, each channel's told ones one after another.
    void settle()
    {
        if (told == per) return;
        for (int k = 1; k < K; ++k)
            std::copy(all.begin() + static_cast<std::ptrdiff_t>(k * per),
                      all.begin() + static_cast<std::ptrdiff_t>(k * per + told),
                      all.begin() + static_cast<std::ptrdiff_t>(k * told));
        all.resize(static_cast<std::size_t>(K) * static_cast<std::size_t>(told));
        per = told;
    }

private:
    // More samples than counted (not expected): room for twice as many.
    void grow(std::int64_t need)
    {
        const std::int64_t room = std::max(need, 2 * per);
        std::vector<float> more(static_cast<std::size_t>(K) * static_cast<std::size_t>(room), 0.0f);
        for (int k = 0; k < K; ++k)
            std::copy(all.begin() + static_cast<std::ptrdiff_t>(k * per),
                      all.begin() + static_cast<std::ptrdiff_t>(k * per + told),
                      more.begin() + static_cast<std::ptrdiff_t>(k * room));
        all.swap(more);
        per = room;
    }
};

// Reads the record through: after the count, the largest segment that
// fits it (the segments are not what is wanted, only their samples).
class reading final : public observer {
public:
    explicit reading(collect& into) : into_(into) {}
    bool wants_statistics() const override { return false; }
    std::vector<int> numbers;
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::string kind;
    std::vector<int> columns;   // a table's amplitude columns, once settled

    bool opened(const record& rec) override
    {
        kind = rec.kind_name();
        for (int k = 0; k < rec.channels(); ++k) {
            numbers.push_back(rec.channel_number(k));
            names.push_back(rec.channel_name(k));
            units.push_back(rec.channel_unit(k));
        }
        return true;
    }
    std::string header;
    std::string units_line;
    void table_header(const std::string& line) override { header = line; }
    void table_units(const std::string& line) override { units_line = line; }
    void table_columns(int, const int* acols, int n) override { columns.assign(acols, acols + n); }
    bool counted(const record_figures& fig, plan& p) override
    {
        std::int32_t n = 2;
        while (n < maxseg && 2 * static_cast<std::int64_t>(n) <= fig.N) n *= 2;
        p = make_plan(n, mean_removal::keep, window_kind::rect);
        into_.per = fig.N;
        return true;
    }

private:
    collect& into_;
};

}  // namespace

namespace {

// The columns asked of a table into in's column choice (none: automatic).
void choose_columns(const std::vector<column_ask>& columns, double rate, record_input& in)
{
    column_choice& c = in.choice;
    if (columns.empty()) {
        c.automatic = true;
    } else {
        if (columns.size() > static_cast<std::size_t>(max_channels) + 1)
            throw refusal("columns: at most " + std::to_string(max_channels + 1) + " (a time and " +
                          std::to_string(max_channels) + " amplitudes)");
        c.time = columns.size() > 1;
        c.count = static_cast<int>(columns.size());
        for (std::size_t q = 0; q < columns.size(); ++q) {
            c.number[q] = columns[q].by_name ? 0 : columns[q].number;
            c.name[q] = columns[q].by_name ? columns[q].name : std::string();
        }
        if (!c.time && rate <= 0.0) throw refusal("columns: a single column (no time column) needs a rate");
    }
    in.nacols = std::max(1, c.count - (c.time ? 1 : 0));
    in.tcol = c.time && !columns.empty() ? c.number[0] : 0;
    for (int k = 0; k < in.nacols && !columns.empty(); ++k) in.acols[k] = c.number[k + (c.time ? 1 : 0)];
}

// The record of f (named path) as ask reads it, with the command line's
// checks.
record_input input_of(std::FILE* f, const std::string& path, const read_ask& ask)
{
    const double rate = ask.rate;
    record_input in;
    in.f = f;
    in.name = path.c_str();
    in.detect = detection::all;
    in.checks.lines = true;
    in.checks.even = rate <= 0.0;
    in.table = !ask.columns.empty() || rate > 0.0;
    in.rate = rate;
    in.chosen = true;
    choose_columns(ask.columns, rate, in);
    in.raw = ask.raw;
    in.layout = ask.layout;
    in.layout.rate = rate;
    in.npicks = static_cast<int>(ask.picks.size());
    for (int k = 0; k < in.npicks; ++k) in.picks[k] = ask.picks[static_cast<std::size_t>(k)];
    return in;
}

// The samples collected of a run, with its rate and what the record named
// its channels: a table's by its header line and its units line.
record_samples samples_of(collect& got, const reading& obs, const outcome& r)
{
    record_samples out;
    got.settle();
    out.channels = got.K;
    out.count = got.per;
    out.samples.swap(got.all);
    out.rate = r.fs;
    out.kind = obs.kind;
    out.names = obs.names;
    out.units = obs.units;
    out.numbers = obs.columns.empty() ? obs.numbers : obs.columns;
    const std::vector<std::string> heads = header_fields(obs.header);
    const std::vector<std::string> per = header_fields(obs.units_line);
    if (!obs.columns.empty()) {
        out.names.assign(obs.columns.size(), std::string());
        out.units.assign(obs.columns.size(), std::string());
        for (std::size_t k = 0; k < obs.columns.size(); ++k) {
            const auto col = static_cast<std::size_t>(obs.columns[k]);
            if (col >= 1 && col <= heads.size()) out.names[k] = heads[col - 1];
            if (col >= 1 && col <= per.size()) out.units[k] = per[col - 1];
        }
    }
    out.names.resize(static_cast<std::size_t>(out.channels));
    out.units.resize(static_cast<std::size_t>(out.channels));
    out.numbers.resize(static_cast<std::size_t>(out.channels));
    return out;
}

}  // namespace

record_samples read_record(const std::string& path, const read_ask& ask)
{
    if (ask.raw && !ask.columns.empty())
        throw refusal("columns: a raw record has channels, not columns: choose them with pick");
    if (ask.raw && ask.rate <= 0.0) throw refusal("raw: a raw record needs its sample rate (rate=HZ)");
    if (ask.picks.size() > static_cast<std::size_t>(max_channels))
        throw refusal("pick: at most " + std::to_string(max_channels) + " channels at once");
    std::FILE* f = infile::open(path.c_str());
    if (!f) throw refusal(path + ": cannot open: not a readable file");
    struct closer {
        std::FILE* f;
        ~closer() { std::fclose(f); }
    } closing{f};
    const record_input in = input_of(f, path, ask);

    std::lock_guard<std::mutex> hold(run_lock);
    workspace& ws = shared_workspace();
    collect got;
    reading obs(got);
    request rq;
    rq.count_cap = std::numeric_limits<std::int32_t>::max();
    rq.in_order = &got;
    rq.samples_only = true;
    const outcome r = analyse(in, rq, ws, obs);
    close_input(ws.readers);
    if (r.fail) {
        failure_context fc;
        fc.input = path;
        fc.asked = &in.choice;
        throw refusal(failure_text(r.fail, fc));
    }
    return samples_of(got, obs, r);
}

cli::one_run analyse_as_command(const analysis_ask& ask)
{
    std::lock_guard<std::mutex> hold(run_lock);
    // The options are read by getopt, whose state is the process's: under
    // the lock, as the run.
    const cli::parsed args = cli::parse_words(ask.words, ask.path);
    if (args.action == cli::parsed::what::usage_error) throw refusal(args.error, true);
    if (args.action != cli::parsed::what::run) throw refusal("help and version are the command line's");
    workspace& ws = shared_workspace();
    cli::one_run r;
    if (ask.v) {
        memory_frames mem(*ask.v, 0, ask.v->channels, ask.fs);
        if (const failure f = mem.opened()) throw refusal(text_of(f));
        r = cli::run_one(args.o, ask.path, &mem, ask.files, ws);
    } else {
        r = cli::run_one(args.o, ask.path, nullptr, ask.files, ws);
    }
    if (!r.usage.empty()) throw refusal(r.usage, true);
    return r;
}

}  // namespace spectrel::python
