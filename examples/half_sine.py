#!/usr/bin/env python3
"""Write a half-sine shock record, for doc/shocks.md, on shock response
spectra: a pulse of PEAK (in the record's unit) lasting DURATION seconds
from t = 0, then rest, sampled at RATE samples a second for SECONDS in all.
Pairs of time and amplitude by lines, written to standard output; the same
file on every run (no randomness).

Usage: half_sine.py [PEAK DURATION RATE SECONDS]
       (default 100 0.011 10000 0.2: 100 G, 11 ms, as MIL-STD-810H's
       functional test for flight equipment gives it)
"""

import math
import sys


def main(argv):
    peak, duration, rate, seconds = (float(v) for v in (argv[1:5] if len(argv) >= 5 else (100, 0.011, 10000, 0.2)))
    out = []
    for k in range(int(round(rate * seconds))):
        t = k / rate
        a = peak * math.sin(math.pi * t / duration) if t <= duration else 0.0
        out.append("%.6f %.9g\n" % (t, a))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv)
