#!/usr/bin/env python3
"""Write a base-excitation record through a single-degree-of-freedom system,
for doc/cross-spectra.md, on cross-spectra and transfer functions.

The table has three columns, time, base and response: the base acceleration
is Gaussian white noise (seeded: the same file on every run), and the
response is the absolute acceleration of a mass on a spring and damper of
natural frequency FN and damping ratio ZETA driven by that base, whose
transmissibility is

    T(f) = (1 + j 2 zeta r) / (1 - r^2 + j 2 zeta r),   r = f / fn,

with |T| largest near fn, where it is sqrt(1 + (2 zeta)^2) / (2 zeta),
about Q = 1 / (2 zeta). The system is noise-free and linear, so the
coherence is 1 at every line. The response is the exact discrete filter of
the bilinear transform with its frequency axis prewarped at fn, so the
resonance stays at fn.

Usage: make_sdof.py [OUT] [--fn HZ] [--zeta Z] [--rate HZ] [--seconds S]
       (default sdof.csv, fn 50 Hz, zeta 0.05, 2000 samples/s, 200 s)
It prints fn, Q and the closed-form peak of |T|.
"""

import argparse
import sys

import numpy as np
from scipy import signal


def transmissibility(f, fn, zeta):
    r = np.asarray(f) / fn
    return (1 + 2j * zeta * r) / (1 - r * r + 2j * zeta * r)


def coefficients(fn, zeta, rate):
    """The discrete filter from base to response: the bilinear transform,
    prewarped so that the analog fn maps to the digital fn. Away from fn its
    frequency axis is warped a little (at fn * 4 with rate 40 fn, |T| is
    some 6 % below the analog one): signal.freqz(num, den, f, fs=rate) is
    the record's exact transmissibility at every frequency."""
    wn = 2 * rate * np.tan(np.pi * fn / rate)
    return signal.bilinear([2 * zeta * wn, wn * wn], [1, 2 * zeta * wn, wn * wn], fs=rate)


def make(fn, zeta, rate, seconds, seed=25):
    n = int(round(rate * seconds))
    rng = np.random.default_rng(seed)
    base = rng.standard_normal(n).astype(np.float32)
    num, den = coefficients(fn, zeta, rate)
    response = signal.lfilter(num, den, base.astype(np.float64)).astype(np.float32)
    return base, response


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", nargs="?", default="sdof.csv")
    ap.add_argument("--fn", type=float, default=50.0)
    ap.add_argument("--zeta", type=float, default=0.05)
    ap.add_argument("--rate", type=float, default=2000.0)
    ap.add_argument("--seconds", type=float, default=200.0)
    a = ap.parse_args(argv)
    if not (0 < a.fn < a.rate / 2 and 0 < a.zeta < 1 and a.seconds > 0):
        print("make_sdof.py: need 0 < fn < rate/2, 0 < zeta < 1 and seconds > 0", file=sys.stderr)
        return 2
    base, response = make(a.fn, a.zeta, a.rate, a.seconds)
    t = np.arange(base.size) / a.rate
    with open(a.out, "w") as f:
        f.write("time,base,response\n")
        for row in zip(t, base, response):
            f.write("%.6f,%.9g,%.9g\n" % row)
    q = 1 / (2 * a.zeta)
    print("fn %g Hz, Q %g, peak |T| %.6g" % (a.fn, q, np.sqrt(1 + (2 * a.zeta) ** 2) / (2 * a.zeta)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
