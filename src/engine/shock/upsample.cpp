// The Kaiser-windowed sinc interpolator.
#include "engine/shock/upsample.h"

#include <boost/math/special_functions/bessel.hpp>

#include <cmath>

namespace spectrel {

namespace {

constexpr double pi = 3.14159265358979323846;

double window_sinc(double t)
{
    const double u = t / upsampler::half;
    if (!(u * u < 1.0)) return 0.0;
    const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
    return sinc * boost::math::cyl_bessel_i(0.0, upsampler::beta * std::sqrt(1.0 - u * u)) /
           boost::math::cyl_bessel_i(0.0, upsampler::beta);
}

}  // namespace

void upsampler::setup(int L)
{
    L_ = L < 1 ? 1 : L > 64 ? 64 : L;
    constexpr int n = 2 * half;
    taps_.assign(static_cast<std::size_t>(L_ * n), 0.0);
    for (int p = 1; p < L_; ++p) {
        double* t = taps_.data() + static_cast<std::ptrdiff_t>(p * n);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            t[i] = window_sinc(static_cast<double>(p) / L_ + (half - 1 - i));
            sum += t[i];
        }
        for (int i = 0; i < n; ++i) t[i] /= sum;
    }
    start();
}

void upsampler::start()
{
    at_ = 0;
    pushed_ = 0;
    last_ = 0.0;
}

// The L outputs from the window's centre on: x[j - half] itself, then the
// phases after it (j the window's newest sample).
void upsampler::out(double* y) const
{
    constexpr int n = 2 * half;
    const double* w = ring_ + at_;
    y[0] = w[half - 1];
    for (int p = 1; p < L_; ++p) {
        const double* t = taps_.data() + static_cast<std::ptrdiff_t>(p * n);
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += w[i] * t[i];
        y[p] = s;
    }
}

void upsampler::write(double x)
{
    constexpr int n = 2 * half;
    if (pushed_ == 0) {
        // Before the first sample, the first sample held.
        for (int i = 0; i < 2 * n; ++i) ring_[i] = x;
        at_ = 0;
    }
    ring_[at_] = x;
    ring_[at_ + n] = x;
    at_ = at_ + 1 == n ? 0 : at_ + 1;
    ++pushed_;
    last_ = x;
}

int upsampler::push(double x, double* y)
{
    write(x);
    if (pushed_ <= half) return 0;
    out(y);
    return L_;
}

int upsampler::finish(double* y)
{
    const std::int64_t n = pushed_;
    if (n == 0) return 0;
    // The last sample held for the windows of the last half; its own
    // output, phase 0 alone, ends the stretch.
    int made = 0;
    for (;;) {
        if (pushed_ - half == n - 1) {
            write(last_);
            y[made] = ring_[at_ + half - 1];
            return made + 1;
        }
        made += push(last_, y + made);
    }
}

}  // namespace spectrel
