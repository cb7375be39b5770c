#!/usr/bin/env python3
"""Write a record that is not stationary, for doc/spectrograms.md, what
the average hides: 60 s at 2 kHz of Gaussian noise whose rms rises
linearly from 1 to 1.6, plus a tone of amplitude 1 sweeping from 100 Hz to
400 Hz and a burst of a 700 Hz tone from 20 s to 22 s. Pairs of time and
amplitude by lines; seeded, so the same file on every run.

Usage: make_ramp.py [OUT]   (default ramp.txt)
"""

import sys

import numpy as np

RATE = 2000.0
SECONDS = 60.0


def make(seed=7):
    n = int(RATE * SECONDS)
    t = np.arange(n) / RATE
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(n) * np.linspace(1.0, 1.6, n)
    # A linear sweep: the phase is the integral of the frequency.
    f0, f1 = 100.0, 400.0
    x += np.sin(2 * np.pi * (f0 * t + (f1 - f0) * t * t / (2 * SECONDS)))
    burst = (t >= 20.0) & (t < 22.0)
    x[burst] += 3.0 * np.sin(2 * np.pi * 700.0 * t[burst])
    return t, x.astype(np.float32)


def main(argv):
    out = argv[0] if argv else "ramp.txt"
    t, x = make()
    np.savetxt(out, np.c_[t, x], fmt="%.6f %.9g")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
