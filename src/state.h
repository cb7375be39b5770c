// The analysis state: every program-wide variable that the stages of a run
// share. All storage is static and sized once for the largest segment
// (65536 samples); nothing is allocated while a run goes on. The stages take
// no arguments and return nothing: what one stage leaves here is what the
// next one works on.
//
// Integers are 32-bit signed. y, ww and hold hold single-precision values;
// every other real is a double. Arithmetic between stores is done in double
// precision and each store into a single-precision element rounds to single.
#pragma once

#include <cstdint>
#include <cstdio>

namespace spectrel {

// A complex value: real part first, imaginary part second.
struct cpair {
    float re;
    float im;
};

constexpr std::int32_t maxseg = 65536;   // largest samples-per-segment entry
constexpr int namecap = 260;             // 259 characters and the terminating zero

// Files: index 1 is the input record, index 2 the output PSD file.
extern std::FILE* pFile[16];
extern char filename[16][namecap];

// Arrays.
extern cpair y[2 * maxseg];    // segment buffer
extern cpair ww[maxseg];       // scratch for bitrev, twiddle factors for ctfourier
extern float hold[maxseg];     // raw second half of the last segment
extern double mag[maxseg];     // running power sums, then the PSD

// Double-precision scalars.
extern double ae, ave, df, dt, dur, freq, grms, kurt, rms, sr, std_dev, time, time1, peak;

// 32-bit signed integers.
extern std::int32_t i, j, k;
extern std::int32_t n, ns, ich, m, nave, nstages, nsegment, nhs, iflag, imr, ihw;

constexpr double pi = 3.141592653589793;
constexpr double tp = 6.283185307179586;

// Codes of iflag.
constexpr std::int32_t flag_start = 0;
constexpr std::int32_t flag_ready = 1;
constexpr std::int32_t flag_end = 905;
constexpr std::int32_t flag_illegal = 999;

// Samples the advisor counted in the input (the size prompt refuses a
// segment longer than the record).
extern std::int32_t nrecord;

// Set when the PSD file could not be written; the run then ends with
// status 2.
extern bool outerr;

// Stages of a run, in the order the driver calls them.
void files();
void advise();
void read2();
void read3();
void holddat();
void meanremove(std::int32_t& nseg);
void hanning(std::int32_t& nseg);
void bitrev();
void ctfourier();
void psd();
void rmsprint(double& sum, double& step);

// The whole run, as the program's entry drives it; returns only through
// finish() (exit status 1 after a completed run, 2 when abandoned).
[[noreturn]] void run();

// Puts every variable of the analysis state back to its start value
// (zero). Used by the tests between cases.
void reset_state();

}  // namespace spectrel
