#!/usr/bin/env python3
"""Write a record of random vibration whose PSD follows a test profile.

The record is a sum of cosines, one at every multiple of df = 1/T (T the
record's length), each of amplitude sqrt(2 S(f) df) so that its power over
df is the profile's level S(f), with random phases: Gaussian-like random
vibration whose PSD is the profile. The level is held flat for 10 % beyond
the profile's ends (as a shaker's drive runs on past the band), so that the
lines at the band's edges see it on both sides through the window. The sum
is one inverse FFT (written out here: only the Python standard library is
used). The phases come from a fixed seed, so every run writes the same
bytes.

The profile is spectrel's format: a breakpoint per line, "FREQUENCY LEVEL"
or "FREQUENCY SLOPE dB/oct", '#' comments, joined on log-log axes.

Usage: synth_profile.py PROFILE [SCALE_DB] > RECORD
  SCALE_DB  raise every amplitude by this many dB (default 0)
Each line is "time amplitude": 2^18 samples at 5000 samples/s (52.4 s).
"""

import cmath
import math
import random
import sys

SEED = 20240616
FS = 5000.0
N = 1 << 18


def breakpoints(path):
    """[(frequency, level)] with each slope turned into its level."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) == 3 or words[1].lower().endswith(("db/oct", "db/octave")):
                value = words[1].lower().replace("db/octave", "").replace("db/oct", "")
                rows.append([float(words[0]), None, float(value)])
            else:
                rows.append([float(words[0]), float(words[1]), None])
    first = next(k for k, r in enumerate(rows) if r[1] is not None)

    def along(f0, l0, f, slope):
        return l0 * (f / f0) ** (slope / (10.0 * math.log10(2.0)))

    for k in range(first - 1, -1, -1):
        rows[k][1] = along(rows[k + 1][0], rows[k + 1][1], rows[k][0], rows[k][2])
    for k in range(first + 1, len(rows)):
        if rows[k][1] is None:
            rows[k][1] = along(rows[k - 1][0], rows[k - 1][1], rows[k][0], rows[k][2])
    return [(r[0], r[1]) for r in rows]


def level(points, f):
    """The profile at f on log-log axes; its end levels beyond its ends."""
    if f <= points[0][0]:
        return points[0][1]
    for (f1, l1), (f2, l2) in zip(points, points[1:]):
        if f <= f2:
            return l1 * (l2 / l1) ** (math.log(f / f1) / math.log(f2 / f1))
    return points[-1][1]


def inverse_fft(a):
    """a[n] = sum over k of a[k] exp(2 pi i k n / len(a)), in place."""
    n = len(a)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j ^= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        half = size // 2
        step = cmath.exp(2j * math.pi / size)
        for q in range(half):
            w = step ** q
            for i in range(q, n, size):
                v = a[i + half] * w
                a[i + half] = a[i] - v
                a[i] = a[i] + v
        size *= 2


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__.split("\n\n")[-1])
    points = breakpoints(argv[1])
    scale = 10.0 ** ((float(argv[2]) if len(argv) == 3 else 0.0) / 20.0)
    df = FS / N
    low, high = points[0][0] / 1.1, min(points[-1][0] * 1.1, FS / 2 - df)
    rng = random.Random(SEED)
    a = [0j] * N
    for k in range(1, N // 2):
        phase = 2.0 * math.pi * rng.random()
        f = k * df
        if low <= f <= high:
            a[k] = cmath.rect(scale * math.sqrt(2.0 * level(points, f) * df), phase)
    inverse_fft(a)
    out = sys.stdout
    out.write("".join("%.6f %.7e\n" % (q / FS, a[q].real) for q in range(N)))


if __name__ == "__main__":
    main(sys.argv)
