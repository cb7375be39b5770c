#!/usr/bin/env python3
"""Whole-process timings of spectrel on sound files, beside a Python process
doing the same job with scipy.

- 10^7 samples of float32 WAV, one channel, n = 65536: spectrel, and a
  python3 that reads the file with scipy.io.wavfile.read and calls
  scipy.signal.welch (nperseg 65536); the ratio of their wall times, run in
  turn, and each one's peak resident memory.
- 24-bit WAV of 8 channels, 10^6, 10^7 (and with --large 10^8) samples in
  all, n = 65536: spectrel's cpu and wall time per sample.

The records are written once into --data-dir with numpy (the same bytes on
every run). Times are whole processes (wall clock, and the children's user +
system time and peak resident memory from getrusage); each figure is the
median of --runs runs after one warm-up.

Usage: readers.py --program build/release/spectrel [--data-dir DIR] [--runs 5] [--large]
"""

import argparse
import os
import resource
import statistics
import struct
import subprocess
import sys
import time

import numpy as np
from scipy.io import wavfile

WELCH = r'''
import sys
from scipy.io import wavfile
from scipy.signal import welch
rate, x = wavfile.read(sys.argv[1])
f, p = welch(x, fs=rate, nperseg=65536)
'''


def timed(cmd):
    """Wall seconds, cpu seconds and peak resident MiB of one run of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # ru_maxrss of the children is the largest any child reached so far:
    # exact only while it grows; wait4 would give each child's own.
    return wall, cpu, after.ru_maxrss / 1024.0


def peak_of(cmd):
    """The peak resident MiB of one run of cmd, from GNU time."""
    r = subprocess.run(['/usr/bin/time', '-f', '%M'] + cmd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1]) / 1024.0


def medians(cmd, runs):
    timed(cmd)
    rows = [timed(cmd) for _ in range(runs)]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)


def float_wav(path, n):
    if not os.path.exists(path):
        x = (np.random.default_rng(5).standard_normal(n) * 0.2).astype(np.float32)
        wavfile.write(path, 25600, x)


def s24_wav(path, n, channels=8, rate=51200):
    if os.path.exists(path):
        return
    frames = n // channels
    data_bytes = frames * channels * 3
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 3, channels * 3, 24)
    rng = np.random.default_rng(7)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + data_bytes) + b'WAVEfmt ' +
                struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', data_bytes))
        step = 1 << 20
        for s in range(0, frames, step):
            k = min(step, frames - s)
            v = (rng.standard_normal(k * channels) * 1e6).astype('<i4')
            f.write(v.view(np.uint8).reshape(-1, 4)[:, :3].tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--program', required=True)
    ap.add_argument('--data-dir', default='build/bench-data')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--large', action='store_true', help='also 10^8 samples of 24-bit, 8 channels (300 MB)')
    a = ap.parse_args()
    os.makedirs(a.data_dir, exist_ok=True)
    out = os.path.join(a.data_dir, 'out.{col}.psd')

    wav = os.path.join(a.data_dir, 'f32_1e7.wav')
    float_wav(wav, 10 ** 7)
    ours = [a.program, '-q', '-n', '65536', '-o', out, wav]
    theirs = [sys.executable, '-c', WELCH, wav]
    timed(ours)
    timed(theirs)
    pairs = []
    for _ in range(a.runs):
        pairs.append((timed(ours), timed(theirs)))
    w_ours = statistics.median(p[0][0] for p in pairs)
    w_theirs = statistics.median(p[1][0] for p in pairs)
    ratio = statistics.median(p[0][0] / p[1][0] for p in pairs)
    print('float32 WAV, 10^7 samples, n = 65536 (medians of %d runs in turn)' % a.runs)
    print('  spectrel            wall %.3f s, peak %.1f MiB' % (w_ours, peak_of(ours)))
    print('  scipy read + welch  wall %.3f s, peak %.1f MiB' % (w_theirs, peak_of(theirs)))
    print('  ratio (pair by pair) %.3f' % ratio)

    print('24-bit WAV, 8 channels, n = 65536')
    sizes = [10 ** 6, 10 ** 7] + ([10 ** 8] if a.large else [])
    for n in sizes:
        path = os.path.join(a.data_dir, 's24_8ch_%d.wav' % n)
        s24_wav(path, n)
        wall, cpu = medians([a.program, '-q', '-n', '65536', '-o', out, path], a.runs if n < 10 ** 8 else 1)
        print('  %9d samples  wall %.3f s (%.1f ns/sample), cpu %.3f s (%.1f ns/sample)' %
              (n, wall, wall / n * 1e9, cpu, cpu / n * 1e9))


if __name__ == '__main__':
    main()
