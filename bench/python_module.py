#!/usr/bin/env python3
"""The module's figures against numpy, pandas and scipy, in one process.

- read: spectrel.read of a text record of 10^7 (time, amplitude) lines
  against numpy.loadtxt and pandas.read_csv (C engine, when pandas is
  installed); each one's wall and cpu seconds (the cpu of every thread of
  the process), and the resident memory it added, numpy imported before
  (each in a fresh process, so that one's memory does not hide another's;
  spectrel.read again after a first call, its engine's memory made).
- welch: spectrel.welch against scipy.signal.welch on 10^7 float64
  samples, nperseg 65536, and the largest relative difference of their
  lines within 60 dB of the peak.
- welch and analyse on 10^8 float32 samples, C-contiguous: the peak
  resident memory of the process beside the array's own, in a fresh process.
- with SPECTREL naming the program: its whole run of the record (-n 65536).

Medians of --reps runs, taken in turn. The record is written once into
--data-dir.

usage: python_module.py [--data-dir DIR] [--reps 5] [--lines 10000000]
(PYTHONPATH must find the module, e.g. build/release/python)
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np


def make_record(path, lines):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    rng = np.random.default_rng(7)
    block = 1_000_000
    with open(path, "w") as f:
        for start in range(0, lines, block):
            k = np.arange(start, min(lines, start + block))
            x = rng.standard_normal(k.size)
            f.write("\n".join("%.4f %.6f" % (t, v) for t, v in zip(k * 2e-4, x)))
            f.write("\n")


READERS = {
    "spectrel.read": "import numpy, spectrel\nx = spectrel.read(PATH)['samples']",
    "numpy.loadtxt": "import numpy as np\nx = np.loadtxt(PATH)",
    "pandas.read_csv": ("import pandas as pd\nx = pd.read_csv(PATH, sep=' ', header=None, engine='c')"
                        ".to_numpy()"),
}

ONE_READ = r'''
import json, os, resource, sys, time
PATH = sys.argv[1]
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
CODE = sys.argv[2]
setup, call = CODE.split("\n")
exec(setup)
if len(sys.argv) > 3:
    exec(call)   # the engine's memory made by a first call, kept
    del x
before = rss()
t0, c0 = time.perf_counter(), time.process_time()
exec(call)
wall, cpu = time.perf_counter() - t0, time.process_time() - c0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps(dict(wall=wall, cpu=cpu, added=peak - before)))
'''

# The peak is the kernel's high-water mark, reset just before the call
# (clear_refs 5), so that making the array does not hide it.
BIG_CALL = r'''
import numpy as np, spectrel
def hwm():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM"))
def rss():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmRSS"))
x = np.empty(100_000_000, dtype=np.float32)
rng = np.random.default_rng(1)
for k in range(0, x.size, 10_000_000):
    x[k:k + 10_000_000] = rng.standard_normal(10_000_000, dtype=np.float32)
spectrel.welch(x[:1 << 20], fs=1000.0, nperseg=65536)   # the engine's memory made
before = rss()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
f, p = spectrel.welch(x, fs=1000.0, nperseg=65536)
peak = hwm()
spectrel.analyse(x[:1 << 20], fs=1000.0, n=65536)
again = rss()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
r = spectrel.analyse(x, fs=1000.0, n=65536, max_hold=True)
print(before, peak, x.nbytes, again, hwm())
'''


def readers(path, reps):
    have_pandas = subprocess.run([sys.executable, "-c", "import pandas"], capture_output=True).returncode == 0
    names = [n for n in READERS if n != "pandas.read_csv" or have_pandas]
    runs = {n: [] for n in names}
    second = []
    for _ in range(reps):
        for n in names:
            out = subprocess.run([sys.executable, "-c", ONE_READ, path, READERS[n]], capture_output=True, text=True,
                                 check=True)
            runs[n].append(json.loads(out.stdout))
        again = subprocess.run([sys.executable, "-c", ONE_READ, path, READERS[names[0]], "again"],
                               capture_output=True, text=True, check=True)
        second.append(json.loads(again.stdout))
    print("read of %s (%.1f MB):" % (path, os.path.getsize(path) / 1e6))
    med = {}
    for n in names:
        m = {k: statistics.median(r[k] for r in runs[n]) for k in ("wall", "cpu", "added")}
        med[n] = m
        print("  %-16s wall %.3f s  cpu %.3f s  memory added %.1f MB" % (n, m["wall"], m["cpu"], m["added"] / 1e6))
    print("  spectrel.read, a second call in the process: wall %.3f s, memory added %.1f MB"
          % (statistics.median(r["wall"] for r in second), statistics.median(r["added"] for r in second) / 1e6))
    cli = os.environ.get("SPECTREL")
    if cli:
        walls = []
        for _ in range(reps):
            t0 = time.perf_counter()
            subprocess.run([cli, "-q", "-n", "65536", "-o", os.path.join(os.path.dirname(path), "bench.psd"), path],
                           check=True)
            walls.append(time.perf_counter() - t0)
        print("  the command line's whole run (-n 65536, one pass): wall %.3f s" % statistics.median(walls))
    s = med["spectrel.read"]["wall"]
    for n in names[1:]:
        print("  %s / spectrel.read: %.1f x" % (n, med[n]["wall"] / s))


def welch(reps):
    import spectrel
    from scipy import signal
    x = np.random.default_rng(3).standard_normal(10_000_000)
    x += 3.0 * np.sin(2 * np.pi * 100.0 * np.arange(x.size) / 5000.0)
    ts, tr = [], []
    for _ in range(reps):
        t0 = time.perf_counter()
        f, p = spectrel.welch(x, fs=5000.0, nperseg=65536)
        ts.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        fr, pr = signal.welch(x.astype(np.float32).astype(np.float64), fs=5000.0, nperseg=65536)
        tr.append(time.perf_counter() - t0)
    keep = pr >= pr.max() * 1e-6
    rel = np.max(np.abs(p[keep] - pr[keep]) / pr[keep])
    print("welch, 10^7 float64 samples, nperseg 65536: spectrel %.3f s, scipy %.3f s, ratio %.3f; "
          "max relative difference within 60 dB of the peak %.2e (%d lines)"
          % (statistics.median(ts), statistics.median(tr), statistics.median(ts) / statistics.median(tr), rel,
             keep.sum()))


def big_call():
    out = subprocess.run([sys.executable, "-c", BIG_CALL], capture_output=True, text=True, check=True).stdout.split()
    before, peak, nbytes, again, peak_analyse = (int(v) for v in out)
    print("welch of 10^8 float32 samples (C-contiguous, %.0f MB): resident before the call %.1f MB, "
          "peak during it %.1f MB: %.1f MB above" % (nbytes / 1e6, before / 1e6, peak / 1e6, (peak - before) / 1e6))
    print("analyse of them (n=65536, max_hold=True): %.1f MB above (its result's arrays included)"
          % ((peak_analyse - again) / 1e6))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data-dir", default="build/bench-data")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--lines", type=int, default=10_000_000)
    a = ap.parse_args()
    os.makedirs(a.data_dir, exist_ok=True)
    path = os.path.join(a.data_dir, "pairs-%d.txt" % a.lines)
    make_record(path, a.lines)
    print("load average %.1f %.1f %.1f on %d cores" % (*os.getloadavg(), os.cpu_count()))
    readers(path, a.reps)
    welch(a.reps)
    big_call()
    print("load average %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
