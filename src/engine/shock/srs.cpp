// The bank of oscillators and the functions of its results.
#include "engine/shock/srs.h"

#include "engine/lanes.h"
#include "engine/plan.h"
#include "engine/shock/upsample.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace spectrel {

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string printed(const char* format, ...)
{
    char t[240];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(t, sizeof t, format, args);
    va_end(args);
    return t;
}

// Oscillators side by side: sixteen natural frequencies, each lane's
// coefficients, state and extremes at the same place of its array, so that
// the loop over the lanes runs as a few vector operations (two AVX-512
// registers of doubles, four AVX2) and several independent recursions are
// in flight at once (eight lanes a group, half as many registers, run
// several times slower: each sample then waits on the one before).
constexpr int W = 16;

struct alignas(64) lane_group {
    double b0[W], b1[W], b2[W], a1[W], a2[W];
    double fall[W];
    double y1[W], y2[W];   // y[k-1], y[k-2]
    double hi[W], lo[W];
    double hi_at[W], lo_at[W];   // samples of the run (exact below 2^53), doubles as the values
};

// The base accelerations held at a time for the oscillators (doubles, with
// the two before them in front): the record's samples, or with upsampling
// the interpolated ones; large enough that a group's run over them is
// worth a task of its own on another thread (srs_consumer).
constexpr std::int32_t chunk = 32768;

// Each lane is y = ((b0 x0 + b1 x1) + b2 x2 - a2 y2) - a1 y1 in this order,
// whatever the vector width, and never fused: every instruction set gives
// the same bits. x holds x[k-2] at x[k].
SPECTREL_LANES void run_group(lane_group& g, const double* x, std::int32_t n, double at)
{
    double y1[W], y2[W], hi[W], lo[W], hi_at[W], lo_at[W];
    for (int l = 0; l < W; ++l) {
        y1[l] = g.y1[l];
        y2[l] = g.y2[l];
        hi[l] = g.hi[l];
        lo[l] = g.lo[l];
        hi_at[l] = g.hi_at[l];
        lo_at[l] = g.lo_at[l];
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const double x2 = x[k], x1 = x[k + 1], x0 = x[k + 2];
        const double i = at + static_cast<double>(k);
        for (int l = 0; l < W; ++l) {
            const double f = g.b0[l] * x0 + g.b1[l] * x1 + g.b2[l] * x2;
            const double y = (f - g.a2[l] * y2[l]) - g.a1[l] * y1[l];
            y2[l] = y1[l];
            y1[l] = y;
            const bool up = y > hi[l];
            hi[l] = up ? y : hi[l];
            hi_at[l] = up ? i : hi_at[l];
            const bool down = y < lo[l];
            lo[l] = down ? y : lo[l];
            lo_at[l] = down ? i : lo_at[l];
        }
    }
    for (int l = 0; l < W; ++l) {
        g.y1[l] = y1[l];
        g.y2[l] = y2[l];
        g.hi[l] = hi[l];
        g.lo[l] = lo[l];
        g.hi_at[l] = hi_at[l];
        g.lo_at[l] = lo_at[l];
    }
}

}  // namespace

struct srs_bank::impl {
    std::vector<lane_group> groups;
    std::vector<double> x;        // chunk + 2: x[0], x[1] the two samples before
    std::int32_t filled = 0;      // the samples x[2 ..] holds, not yet run
    upsampler up;                 // with a factor above 1
    std::size_t pre_next = 0;     // the pretrigger's samples passed on
    std::vector<float> pre;       // the pretrigger's samples, held until their mean is known
    std::size_t held = 0;
    double offset = 0.0;
    bool offset_known = false;
    std::int64_t first = 0;       // the stretch's first sample, in the run
    std::int64_t count = 0;       // the oscillators' samples run so far (L a sample of the record)
    double t0 = 0.0;
    double dt = 0.0;              // the record's sample interval
    double dtb = 0.0;             // the oscillators': dt / L
    int L = 1;

    // Room in x for the outputs of one more sample of the record.
    bool room() const { return chunk - filled >= L; }
    void pass(double v)
    {
        if (L == 1)
            x[static_cast<std::size_t>(filled++) + 2] = v;
        else
            filled += up.push(v, x.data() + 2 + filled);
    }
};

srs_bank::srs_bank() : m_(std::make_unique<impl>()) {}
srs_bank::~srs_bank() = default;

int srs_upsample_factor(double fs, const std::vector<double>& fn)
{
    double top = 0.0;
    for (const double f : fn)
        if (std::isfinite(f) && f > top) top = f;
    if (!(fs > 0.0) || !std::isfinite(fs) || fs / top >= srs_points_per_cycle) return 1;
    const double L = std::ceil(srs_upsampled_points_per_cycle * top / fs);
    return L > 25.0 ? 25 : static_cast<int>(L);
}

failure srs_check(const srs_setup& s)
{
    if (!(s.q > 0.5) || !std::isfinite(s.q))
        return fail_text(printed("Q must be above 0.5 for a shock response spectrum (Q %.6g given)", s.q));
    if (!(s.fs > 0.0) || !std::isfinite(s.fs))
        return fail_text(printed("a shock response spectrum needs a positive sample rate (%.6g given)", s.fs));
    if (s.upsample < 1 || s.upsample > 25)
        return fail_text(printed("a shock response spectrum upsamples by 1 to 25 (%d given)", s.upsample));
    if (s.fn.empty()) return fail_text("a shock response spectrum needs at least one natural frequency");
    const double top = s.fs * s.upsample / srs_points_per_cycle;
    for (const double f : s.fn) {
        if (!(f > 0.0) || !std::isfinite(f))
            return fail_text(printed("natural frequency %.6g Hz is not a positive number", f));
        if (f >= 0.5 * s.fs)
            return fail_text(printed("natural frequency %.6g Hz is at or above half the sample rate (%.6g Hz)", f,
                                     0.5 * s.fs));
        if (f > top)
            return fail_text(printed("natural frequency %.6g Hz has %.3g samples per cycle, fewer than %.6g: at "
                                     "%.6g samples/s the highest allowed is %.6g Hz",
                                     f, s.fs * s.upsample / f, srs_points_per_cycle, s.fs * s.upsample, top));
    }
    if (s.start == srs_start::mean && s.pretrigger < 1)
        return fail_text("a pretrigger mean needs at least one sample");
    return {};
}

failure srs_bank::setup(const srs_setup& s)
{
    if (failure f = srs_check(s)) return f;
    s_ = s;
    impl& m = *m_;
    m.L = s.upsample;
    m.dt = 1.0 / s.fs;
    m.dtb = 1.0 / (s.fs * m.L);
    m.up.setup(m.L);
    const std::size_t nf = s.fn.size();
    m.groups.assign((nf + W - 1) / W, lane_group{});
    for (std::size_t j = 0; j < nf; ++j) {
        const sdof_section c = sdof_coefficients(s.type, s.fn[j], s.q, m.dtb);
        lane_group& g = m.groups[j / W];
        const std::size_t l = j % W;
        g.b0[l] = c.b0;
        g.b1[l] = c.b1;
        g.b2[l] = c.b2;
        g.a1[l] = c.a1;
        g.a2[l] = c.a2;
        g.fall[l] = c.fall;
    }
    m.x.assign(static_cast<std::size_t>(chunk) + 2, 0.0);
    m.pre.assign(s.start == srs_start::mean ? static_cast<std::size_t>(s.pretrigger) : 0, 0.0f);
    start(0, 0.0);
    return {};
}

void srs_bank::start(std::int64_t first, double t0)
{
    impl& m = *m_;
    for (lane_group& g : m.groups) {
        for (int l = 0; l < W; ++l) {
            g.y1[l] = g.y2[l] = g.hi[l] = g.lo[l] = 0.0;
            g.hi_at[l] = g.lo_at[l] = 0.0;
        }
    }
    m.x[0] = m.x[1] = 0.0;
    m.filled = 0;
    m.up.start();
    m.held = 0;
    m.pre_next = 0;
    m.offset = 0.0;
    m.offset_known = s_.start == srs_start::rest;
    m.first = first;
    m.count = 0;
    m.t0 = t0;
}

std::size_t srs_bank::groups() const
{
    return m_->groups.size();
}

bool srs_bank::full() const
{
    return !m_->room();
}

void srs_bank::run(std::size_t g0, std::size_t g1)
{
    impl& m = *m_;
    const double at = static_cast<double>(m.count);
    for (std::size_t g = g0; g < g1 && g < m.groups.size(); ++g) run_group(m.groups[g], m.x.data(), m.filled, at);
}

void srs_bank::advance()
{
    impl& m = *m_;
    m.x[0] = m.x[static_cast<std::size_t>(m.filled)];
    m.x[1] = m.x[static_cast<std::size_t>(m.filled) + 1];
    m.count += m.filled;
    m.filled = 0;
}

std::int32_t srs_bank::take(const float* a, std::int32_t n)
{
    impl& m = *m_;
    std::int32_t taken = 0;
    if (n > 0 && !m.offset_known && s_.start == srs_start::shift) {
        m.offset = wide(a[0]);
        m.offset_known = true;
    }
    if (!m.offset_known) {
        // The pretrigger's samples wait for their mean.
        const std::size_t k = std::min(m.pre.size() - m.held, static_cast<std::size_t>(std::max(n, 0)));
        std::copy(a, a + k, m.pre.begin() + static_cast<std::ptrdiff_t>(m.held));
        m.held += k;
        taken = static_cast<std::int32_t>(k);
        if (m.held < m.pre.size()) return taken;
        double sum = 0.0;
        for (const float v : m.pre) sum += wide(v);
        m.offset = sum / static_cast<double>(m.held);
        m.offset_known = true;
    }
    while (m.pre_next < m.held && m.room()) m.pass(wide(m.pre[m.pre_next++]) - m.offset);
    if (m.pre_next < m.held) return taken;
    while (taken < n && m.room()) m.pass(wide(a[taken++]) - m.offset);
    return taken;
}

void srs_bank::block(const float* a, std::int32_t n)
{
    while (n > 0) {
        const std::int32_t k = take(a, n);
        a += k;
        n -= k;
        if (full()) {
            run(0, groups());
            advance();
        }
    }
}

void srs_bank::drain()
{
    impl& m = *m_;
    if (!m.offset_known && m.held > 0) {
        // A stretch shorter than its pretrigger: the mean of all of it.
        double sum = 0.0;
        for (std::size_t k = 0; k < m.held; ++k) sum += wide(m.pre[k]);
        m.offset = sum / static_cast<double>(m.held);
        m.offset_known = true;
    }
    m.offset_known = true;
    for (;;) {
        while (m.pre_next < m.held && m.room()) m.pass(wide(m.pre[m.pre_next++]) - m.offset);
        if (m.pre_next == m.held) break;
        run(0, groups());
        advance();
    }
    if (m.L > 1) {
        if (chunk - m.filled < upsampler::half * m.L) {
            run(0, groups());
            advance();
        }
        m.filled += m.up.finish(m.x.data() + 2 + m.filled);
    }
    run(0, groups());
    advance();
}

failure srs_bank::finish(std::vector<srs_line>& out)
{
    drain();
    impl& m = *m_;
    const std::size_t nf = s_.fn.size();
    out.resize(nf);
    const double dt = m.dt, L = m.L;
    // x[N-1] and x[N-2], N the oscillators' samples (0 before the first).
    const double x1 = m.x[1], x2 = m.x[0];
    const double first = static_cast<double>(m.first);
    for (std::size_t j = 0; j < nf; ++j) {
        const lane_group& g = m.groups[j / W];
        const std::size_t l = j % W;
        srs_line& line = out[j];
        line.fn = s_.fn[j];
        if (!std::isfinite(g.y1[l]) || !std::isfinite(g.hi[l]) || !std::isfinite(g.lo[l]))
            return fail_text(printed("the shock response at %.6g Hz is not a finite number", line.fn));
        // The oscillators' sample u is the record's first + u / L.
        const double hi_u = g.hi_at[l] / L, lo_u = g.lo_at[l] / L;
        line.primary.positive = {g.hi[l], first + hi_u, m.t0 + hi_u * dt};
        line.primary.negative = {g.lo[l], first + lo_u, m.t0 + lo_u * dt};
        // The base at rest after the last sample: y[N] as the bank would
        // compute it from a next sample of 0, less what the ramp down to it
        // adds; the free vibration through y[N-1] and that.
        line.residual = {};
        if (m.count == 0) {
            line.residual.positive = line.residual.negative = {0.0, first, m.t0};
            continue;
        }
        const double f0 = g.b0[l] * 0.0 + g.b1[l] * x1 + g.b2[l] * x2;
        const double next = ((f0 - g.a2[l] * g.y2[l]) - g.a1[l] * g.y1[l]) - g.fall[l] * x1;
        const free_extremes e = extremes(free_vibration_through(line.fn, s_.q, m.dtb, g.y1[l], next));
        const double last_u = static_cast<double>(m.count - 1) / L;
        const double last = first + last_u, rest = m.t0 + last_u * dt;
        line.residual.positive = {e.high, last + e.high_t / dt, rest + e.high_t};
        line.residual.negative = {e.low, last + e.low_t / dt, rest + e.low_t};
    }
    return {};
}

double maximax(const srs_peaks& p)
{
    return std::max(p.positive.value, -p.negative.value);
}

double maximax(const srs_line& l)
{
    return std::max(maximax(l.primary), maximax(l.residual));
}

srs_peaks overall(const srs_line& l)
{
    return {l.residual.positive.value > l.primary.positive.value ? l.residual.positive : l.primary.positive,
            l.residual.negative.value < l.primary.negative.value ? l.residual.negative : l.primary.negative};
}

failure srs_band(double fs, int octave, double lo, double hi, std::vector<double>& fn)
{
    fn.clear();
    if (octave < 1) return fail_text(printed("a 1/%d octave spacing is not one (1 or more)", octave));
    if (!(fs > 0.0) || !std::isfinite(fs))
        return fail_text(printed("a shock response spectrum needs a positive sample rate (%.6g given)", fs));
    if (hi <= 0.0) hi = fs / srs_points_per_cycle;
    if (lo <= 0.0) lo = hi / 1024.0;
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
        return fail_text(printed("%.6g to %.6g Hz is not a band of natural frequencies", lo, hi));
    const double n = octave;
    const double k0 = std::floor(n * std::log2(lo / 1000.0)) - 1.0;
    const double k1 = std::ceil(n * std::log2(hi / 1000.0)) + 1.0;
    for (double k = k0; k <= k1; k += 1.0) {
        const double f = 1000.0 * std::exp2(k / n);
        if (f >= lo * (1.0 - 1e-9) && f <= hi * (1.0 + 1e-9)) fn.push_back(f);
    }
    if (fn.empty())
        return fail_text(printed("the band %.6g to %.6g Hz holds no natural frequency at 1/%.6g octave", lo, hi, n));
    return {};
}

void srs_merge(std::vector<srs_line>& into, const std::vector<srs_line>& from)
{
    const auto keep = [](srs_peaks& a, const srs_peaks& b) {
        if (b.positive.value > a.positive.value) a.positive = b.positive;
        if (b.negative.value < a.negative.value) a.negative = b.negative;
    };
    for (std::size_t j = 0; j < into.size() && j < from.size(); ++j) {
        keep(into[j].primary, from[j].primary);
        keep(into[j].residual, from[j].residual);
    }
}

void srs_combine(const std::vector<const std::vector<srs_line>*>& channels, std::vector<srs_combined>& out)
{
    out.clear();
    if (channels.empty()) return;
    const std::size_t nf = channels.front()->size();
    out.resize(nf);
    for (std::size_t j = 0; j < nf; ++j) {
        srs_combined& c = out[j];
        c.fn = (*channels.front())[j].fn;
        double squares = 0.0;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const double v = maximax((*channels[k])[j]);
            if (k == 0 || v > c.envelope) {
                c.envelope = v;
                c.channel = static_cast<int>(k);
            }
            squares += v * v;
        }
        c.srss = std::sqrt(squares);
    }
}

}  // namespace spectrel
