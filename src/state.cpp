// Storage of the analysis state declared in state.h.
#include "state.h"

#include <cstring>

namespace spectrel {

std::FILE* pFile[16];
char filename[16][namecap];

cpair y[2 * maxseg];
cpair ww[maxseg];
float hold[maxseg];
double mag[maxseg];

double ae, ave, df, dt, dur, freq, grms, kurt, rms, sr, std_dev, time, time1, peak;

std::int32_t i, j, k;
std::int32_t n, ns, ich, m, nave, nstages, nsegment, nhs, iflag, imr, ihw;

std::int32_t nrecord;
bool outerr;

void reset_state()
{
    // Clears only the pointers: a stream still open is not closed here.
    for (auto& f : pFile) f = nullptr;
    std::memset(filename, 0, sizeof filename);
    std::memset(y, 0, sizeof y);
    std::memset(ww, 0, sizeof ww);
    std::memset(hold, 0, sizeof hold);
    // ctfourier adds to mag, so power left from an earlier case would raise the next PSD.
    std::memset(mag, 0, sizeof mag);
    // psd compares lines with peak without zeroing it first, so a larger peak from an earlier case
    // would mask the new one.
    ae = ave = df = dt = dur = freq = grms = kurt = rms = sr = std_dev = time = time1 = peak = 0.0;
    i = j = k = 0;
    n = ns = ich = m = nave = nstages = nsegment = nhs = iflag = imr = ihw = 0;
    nrecord = 0;
    outerr = false;
}

}  // namespace spectrel
