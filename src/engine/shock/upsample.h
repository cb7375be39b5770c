// Band-limited interpolation by a whole factor, streamed in fixed memory:
// a polyphase FIR interpolator whose taps are a Kaiser-windowed sinc (J. F.
// Kaiser, "Nonrecursive digital filter design using the I0-sinh window
// function", Proc. IEEE Int. Symp. on Circuits and Systems, 1974; the
// window's shape parameter from the stopband attenuation as in
// A. V. Oppenheim and R. W. Schafer, Discrete-Time Signal Processing,
// 3rd ed., section 7.6).
//
// The output at time c + p / L (samples of the input, 0 <= p < L) is
//
//     y = sum over m of x[m] g(c + p / L - m),
//     g(t) = sin(pi t) / (pi t) * I0(beta sqrt(1 - (t / M)^2)) / I0(beta),
//
// over the 2M input samples whose distance is below M. The sinc's cut is at
// the input's half rate, so g is 0 at every other whole t and each input
// sample comes out as it went in (p = 0); the other phases' taps are scaled
// to add to 1, so a constant comes out unchanged. With M = 16 and beta for
// 90 dB, components up to 0.41 of the input's rate pass within 3e-5 of
// their amplitude and the images of any below 0.41 are 90 dB down.
//
// Before its first sample the input is taken to hold that sample, and after
// its last that one: nothing rings at a record's ends (a record that starts
// or ends away from 0, such as a sawtooth cut at its peak). A record of N
// samples gives (N - 1) L + 1, from its first sample's time to its last's.
#pragma once

#include <cstdint>
#include <vector>

namespace spectrel {

class upsampler {
public:
    // Half the taps of each phase, in input samples.
    static constexpr int half = 16;
    // The window's shape: beta = 0.1102 (A - 8.7) for A = 90 dB.
    static constexpr double beta = 0.1102 * (90.0 - 8.7);

    // Interpolation by L (1 to 64): its taps, and a stretch started.
    void setup(int L);
    int factor() const { return L_; }
    // A stretch begins: no sample yet.
    void start();
    // The next input sample: writes into y the outputs it completes (L of
    // them, the interpolation from the sample `half` before it on; none
    // while the first `half` come) and returns their count.
    int push(double x, double* y);
    // The stretch ended: writes into y the outputs left (at most half * L),
    // up to the last sample's own, and returns their count (0 when no
    // sample came).
    int finish(double* y);

    // The tap of phase p, 1 <= p < L, on the input sample i places before
    // the window's last (0 <= i < 2 half): g(p / L + half - 1 - i), scaled.
    double tap(int p, int i) const { return taps_[static_cast<std::size_t>(p * 2 * half + i)]; }

private:
    void write(double x);
    void out(double* y) const;
    int L_ = 1;
    std::vector<double> taps_;     // L phases of 2 half taps (phase 0's unused)
    double ring_[4 * half] = {};   // the last 2 half samples twice over: ring_[at_ .. at_ + 2 half) oldest first
    int at_ = 0;
    std::int64_t pushed_ = 0;
    double last_ = 0.0;
};

}  // namespace spectrel
