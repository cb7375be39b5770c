#!/usr/bin/env python3
"""Write a half-sine shock record, for doc/shocks.md, on shock response
spectra: a pulse of PEAK (in the record's unit) lasting DURATION seconds
from t = 0, then rest, sampled at RATE samples a second for SECONDS in all.
Pairs of time and amplitude by lines, written to standard output; the same
file on every run (no randomness).

Usage: half_sine.py [PEAK DURATION RATE SECONDS [DELAY NOISE]]
       (default 100 0.011 10000 0.2: 100 G, 11 ms, as MIL-STD-810H's
       functional test for flight equipment gives it)

With DELAY and NOISE the pulse starts DELAY seconds in, and every sample has
noise of rms NOISE added (a fixed pseudo-random sequence, uniform): a shock
in a long acquisition, for --srs-event.
"""

import math
import sys


def main(argv):
    peak, duration, rate, seconds = (float(v) for v in (argv[1:5] if len(argv) >= 5 else (100, 0.011, 10000, 0.2)))
    delay, noise = (float(v) for v in (argv[5:7] if len(argv) >= 7 else (0, 0)))
    out = []
    state = 12345
    for k in range(int(round(rate * seconds))):
        t = k / rate
        p = t - delay
        a = peak * math.sin(math.pi * p / duration) if 0 <= p <= duration else 0.0
        if noise > 0:
            state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            a += noise * math.sqrt(12.0) * ((state >> 40) / float(1 << 24) - 0.5)
        out.append("%.6f %.9g\n" % (t, a))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv)
