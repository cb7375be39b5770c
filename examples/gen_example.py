#!/usr/bin/env python3
"""Write the example record examples/vibration.txt for spectrel.

The record is 40 s of band-limited random vibration sampled at 5 kHz, in G:
Gaussian white noise through a 4th-order Butterworth band-pass (20 Hz to
2000 Hz, two high-pass and two low-pass biquads written out by hand), scaled
to 1.5 G rms, plus two sine tones, 0.8 G at 120 Hz and 1.5 G at 440 Hz.
Each line is "time<TAB>amplitude", time from 0 in steps of 0.2 ms.

The output is byte-for-byte the same on every run: the noise comes from a
fixed seed, and nothing depends on the clock or the platform's hash order.
Only the Python standard library is used.

Usage: gen_example.py [OUTPUT]   (default: vibration.txt beside this script)
"""

import math
import os
import random
import sys

SEED = 20121023
FS = 5000.0          # sample rate, Hz
DURATION = 40.0      # s
N = int(round(FS * DURATION))
WARMUP = 5000        # samples run through the filters and dropped (1 s)
NOISE_RMS = 1.5      # G, band-limited random part
TONES = ((120.0, 0.8, 0.3), (440.0, 1.5, 1.1))   # (Hz, amplitude G, phase rad)
F_LOW, F_HIGH = 20.0, 2000.0

# Pole-pair quality factors of a 4th-order Butterworth section pair.
BUTTER4_Q = (1.0 / (2.0 * math.cos(math.pi / 8.0)),
             1.0 / (2.0 * math.cos(3.0 * math.pi / 8.0)))


def biquad(kind, f0, q, fs):
    """Coefficients (b0, b1, b2, a1, a2), normalised to a0 = 1, of a
    second-order low-pass or high-pass section by the bilinear transform."""
    w0 = 2.0 * math.pi * f0 / fs
    c, s = math.cos(w0), math.sin(w0)
    alpha = s / (2.0 * q)
    if kind == "low":
        b0, b1, b2 = (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0
    elif kind == "high":
        b0, b1, b2 = (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0
    else:
        raise ValueError(kind)
    a0 = 1.0 + alpha
    return (b0 / a0, b1 / a0, b2 / a0, -2.0 * c / a0, (1.0 - alpha) / a0)


def filter_sections(x, sections):
    """Run the samples x through the biquads in turn (transposed direct
    form II) and return the result as a new list."""
    for b0, b1, b2, a1, a2 in sections:
        z1 = z2 = 0.0
        out = []
        append = out.append
        for v in x:
            w = b0 * v + z1
            z1 = b1 * v - a1 * w + z2
            z2 = b2 * v - a2 * w
            append(w)
        x = out
    return x


def make_record():
    """Return the list of N amplitudes in G."""
    rng = random.Random(SEED)
    white = [rng.gauss(0.0, 1.0) for _ in range(N + WARMUP)]
    sections = [biquad("high", F_LOW, q, FS) for q in BUTTER4_Q]
    sections += [biquad("low", F_HIGH, q, FS) for q in BUTTER4_Q]
    band = filter_sections(white, sections)[WARMUP:]
    # Scale the random part to its nominal rms over this very record.
    scale = NOISE_RMS / math.sqrt(math.fsum(v * v for v in band) / N)
    amp = []
    for i, v in enumerate(band):
        t = i / FS
        tone = math.fsum(a * math.sin(2.0 * math.pi * f * t + ph)
                         for f, a, ph in TONES)
        amp.append(scale * v + tone)
    return amp


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: gen_example.py [OUTPUT]\n")
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    path = argv[1] if len(argv) == 2 else os.path.join(here, "vibration.txt")
    amp = make_record()
    # newline="\n": LF line ends on every platform, so the bytes never vary.
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.writelines("%.6f\t%.6e\n" % (i / FS, a) for i, a in enumerate(amp))
    rms = math.sqrt(math.fsum(a * a for a in amp) / len(amp))
    nominal = math.sqrt(NOISE_RMS ** 2 + sum(a * a / 2.0 for _, a, _ in TONES))
    # On standard error: the record may be going to standard output.
    print("wrote %s: %d samples, %.1f s at %.0f Hz, rms %.4f G (nominal %.4f G)"
          % (path, len(amp), len(amp) / FS, FS, rms, nominal), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
