#!/usr/bin/env python3
"""The shock response spectrum's bank against the usual Python way, in one sitting.

usage: srs_reference.py --bench PATH/spectrel_bench [--spectrel PATH/spectrel] [--repeat N]

The task: 3 channels of 10^6 samples at 102.4 kHz, natural frequencies at
1/12 octave from 10 Hz to fs/10 (1000 * 2^(k/12) Hz, 120 of them), absolute
acceleration at Q 10. Python's way: scipy.signal.lfilter over each natural
frequency with Smallwood's ramp-invariant coefficients (the bank's own, to
about 1e-12), then each response's largest and smallest value and their
samples, in double precision, on one core. The bank's figures are
spectrel_bench's BM_srs_consumer (the run's consumer on one thread, and
spreading the oscillators over every core itself), run first; the table
gives the best of N runs of each. With --spectrel, the whole program too,
on the same record as a raw file of 3 interleaved float channels (the PSD
of the same read included): pinned to one core, then on every core; its
primary maxima checked against lfilter's.
"""
import argparse
import csv
import json
import os
import subprocess
import tempfile
import time

import numpy as np
from scipy.signal import lfilter

FS = 102400.0
SAMPLES = 1_000_000
CHANNELS = 3
Q = 10.0


def frequencies():
    ks = range(int(np.floor(12 * np.log2(10 / 1000))) - 1, int(np.ceil(12 * np.log2(FS / 10 / 1000))) + 2)
    f = [1000 * 2 ** (k / 12) for k in ks]
    return [x for x in f if 10 * (1 - 1e-9) <= x <= FS / 10 * (1 + 1e-9)]


def smallwood(fn, q, dt):
    """Smallwood's ramp-invariant absolute-acceleration filter (ISO 18431-4)."""
    zeta = 0.5 / q
    wn = 2 * np.pi * fn
    wd = wn * np.sqrt(1 - zeta * zeta)
    E = np.exp(-zeta * wn * dt)
    K = wd * dt
    C = E * np.cos(K)
    Sp = E * np.sin(K) / K
    return np.array([1 - Sp, 2 * (Sp - C), E * E - Sp]), np.array([1.0, -2 * C, E * E])


def python_way(record, fn):
    peaks = []
    for x in record:
        for f in fn:
            b, a = smallwood(f, Q, 1 / FS)
            y = lfilter(b, a, x)
            peaks.append((y.max(), y.argmax(), y.min(), y.argmin()))
    return peaks


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--bench', required=True, help='the spectrel_bench program')
    ap.add_argument('--spectrel', help='the spectrel program: time it whole on the same record')
    ap.add_argument('--repeat', type=int, default=3)
    args = ap.parse_args()

    out = subprocess.run([args.bench, '--benchmark_filter=BM_srs_consumer/', '--benchmark_format=json',
                          f'--benchmark_repetitions={args.repeat}'],
                         check=True, capture_output=True, text=True).stdout
    bank = {}
    for b in json.loads(out)['benchmarks']:
        if b.get('run_type') != 'iteration':
            continue
        threads = int(b['cores'])
        ms = b['real_time'] * {'ms': 1.0, 'us': 1e-3, 'ns': 1e-6, 's': 1e3}[b['time_unit']]
        bank[threads] = min(bank.get(threads, ms), ms)

    rng = np.random.default_rng(7)
    record = [rng.uniform(-0.5, 0.5, SAMPLES).astype(np.float32).astype(np.float64) for _ in range(CHANNELS)]
    fn = frequencies()
    best = None
    for _ in range(args.repeat):
        t = time.perf_counter()
        peaks = python_way(record, fn)
        s = (time.perf_counter() - t) * 1e3
        best = s if best is None else min(best, s)

    whole = {}
    if args.spectrel:
        with tempfile.TemporaryDirectory() as d:
            raw = os.path.join(d, 'r.f32')
            np.stack(record, axis=1).astype('<f4').tofile(raw)
            cmd = [args.spectrel, '-q', '--raw', 'f32le', '--rate', str(int(FS)), '--channels', str(CHANNELS), '--srs',
                   '--srs-band', f'10:{FS / 10:g}', '-o', os.path.join(d, 'r.{col}.psd'), '--srs-output',
                   os.path.join(d, 'r.{col}.srs.csv'), raw]
            one = ['taskset', '-c', str(min(os.sched_getaffinity(0)))]
            for name, prefix in (('one core', one), ('every core', [])):
                for _ in range(args.repeat):
                    t = time.perf_counter()
                    subprocess.run(prefix + cmd, check=True)
                    ms = (time.perf_counter() - t) * 1e3
                    whole[name] = min(whole.get(name, ms), ms)
            worst = 0.0
            for ch in range(CHANNELS):
                with open(os.path.join(d, f'r.{ch + 1}.srs.csv')) as f:
                    rows = list(csv.DictReader(line for line in f if not line.startswith('#')))
                for j, row in enumerate(rows):
                    hi, _, lo, _ = peaks[ch * len(fn) + j]
                    want = max(hi, -lo)
                    worst = max(worst, abs(float(row['primary_max']) / want - 1))
            print(f'spectrel against lfilter: primary maxima within {worst:.2g} (relative)')

    print(f'{CHANNELS} channels x {SAMPLES} samples, {len(fn)} natural frequencies (1/12 octave, 10 Hz to fs/10)')
    print(f'scipy.signal.lfilter, one core: {best:10.1f} ms')
    for threads in sorted(bank):
        print(f'spectrel bank, {threads:2d} thread(s): {bank[threads]:10.1f} ms   {bank[threads] / best:.4f} x')
    for name in whole:
        print(f'spectrel program, {name:10s}: {whole[name]:10.1f} ms   {whole[name] / best:.4f} x')


if __name__ == '__main__':
    main()
