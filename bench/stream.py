#!/usr/bin/python3
"""Whole runs of the command line reading a record once.

Two comparisons, each with median wall times and peak resident memory (GNU
time, /usr/bin/time) over alternating runs, 65536 samples per segment, mean
removal, Hann window:

1. One pass against two: the same record analysed with the segment size
   given (-n 65536: one pass), with --df at that segment's frequency step
   instead (the advisor's count first, for its table: two passes, the same
   segments), and through a pipe (cat RECORD | spectrel -n 65536 -o FILE -).
2. Several channels at once against one run per channel: a CSV with a time
   column and three amplitude columns (made from the record: the amplitude
   of samples k, k+1 and k+2), analysed with -c 1,2,3,4 and with -c 1,2,
   -c 1,3 and -c 1,4 one after another.

Every run's PSD files are compared byte for byte with the two-pass run's
(one pass, pipe) and with the single-column runs' (channels); a difference
stops the benchmark.

    /usr/bin/python3 bench/stream.py --program build/bench/spectrel \\
        --record build/bench-data/record-10000000-v1.txt --reps 3

The record is any two-column text record (bench/compare.py writes them);
the CSV is written next to --work (default: a temporary folder), once.
"""

import argparse
import filecmp
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

GNU_TIME = "/usr/bin/time"


def timed(cmd, cwd):
    """Runs cmd (a shell command) under GNU time; returns (seconds, peak KiB)."""
    fd, stats = tempfile.mkstemp(prefix="spectrel-time-")
    os.close(fd)
    try:
        full = [GNU_TIME, "-f", "%e %M", "-o", stats, "/bin/sh", "-c", cmd]
        r = subprocess.run(full, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (r.returncode, cmd, r.stderr.decode(errors="replace")))
        with open(stats) as f:
            last = f.read().split("\n")[-2].split()
        return float(last[0]), int(last[1])
    finally:
        os.unlink(stats)


def write_csv(record, path, count):
    """time,a,b,c with a, b, c the amplitudes of samples k, k+1 and k+2."""
    if os.path.exists(path):
        return
    tmp = path + ".part"
    with open(record, "r") as src, open(tmp, "w") as out:
        out.write("time,ax,ay,az\n")
        window = []
        for line in src:
            parts = line.split()
            if len(parts) < 2:
                break
            window.append(parts)
            if len(window) == 3:
                out.write("%s,%s,%s,%s\n" % (window[0][0], window[0][1], window[1][1], window[2][1]))
                window.pop(0)
                count -= 1
                if count == 0:
                    break
    os.replace(tmp, path)


def median_runs(runs, reps, cwd):
    """runs: name -> list of shell commands (done one after another, times
    added, memory the largest). Alternates the runs reps times."""
    got = {name: [] for name in runs}
    for _ in range(reps):
        for name, cmds in runs.items():
            total = 0.0
            peak = 0
            for c in cmds:
                s, kib = timed(c, cwd)
                total += s
                peak = max(peak, kib)
            got[name].append((total, peak))
    return {name: (statistics.median(t for t, _ in v), max(m for _, m in v)) for name, v in got.items()}


def same(a, b):
    if not filecmp.cmp(a, b, shallow=False):
        sys.exit("PSD files differ: %s %s" % (a, b))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--record", required=True, help="a two-column text record")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--work", default=None, help="folder for the CSV and the PSD files")
    ap.add_argument("--channel-samples", type=float, default=0,
                    help="samples of the 3-channel CSV (default: the record's, less 2)")
    args = ap.parse_args()

    prog = os.path.abspath(args.program)
    record = os.path.abspath(args.record)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="spectrel-stream-")
    os.makedirs(work, exist_ok=True)
    p = shlex.quote(prog)
    r = shlex.quote(record)
    samples = sum(1 for _ in open(record, "rb"))

    # The frequency step of a 65536-sample segment, from the record's first
    # two times: --df picks that segment after the advisor's pass.
    with open(record) as f:
        t0 = float(f.readline().split()[0])
        t1 = float(f.readline().split()[0])
    df = 1.0 / (65535 * (t1 - t0))
    runs = {
        "two passes (--df %.6g)" % df: ["%s -q --df %.9g -o two.psd %s" % (p, df, r)],
        "one pass (-n 65536)": ["%s -q -n 65536 -o one.psd %s" % (p, r)],
        "pipe (cat RECORD into spectrel -n 65536 -)": ["cat %s | %s -q -n 65536 -o pipe.psd -" % (r, p)],
    }
    res = median_runs(runs, args.reps, work)
    same(os.path.join(work, "two.psd"), os.path.join(work, "one.psd"))
    same(os.path.join(work, "two.psd"), os.path.join(work, "pipe.psd"))

    count = int(args.channel_samples) if args.channel_samples else samples - 2
    csv = os.path.join(work, "tri-%d.csv" % count)
    write_csv(record, csv, count)
    c = shlex.quote(csv)
    chan = {
        "3 channels, one run (-c 1,2,3,4)": ["%s -q -n 65536 -c 1,2,3,4 -o 'tri.{col}.psd' %s" % (p, c)],
        "3 single-channel runs (-c 1,k)": ["%s -q -n 65536 -c 1,%d -o single%d.psd %s" % (p, k, k, c)
                                           for k in (2, 3, 4)],
    }
    res.update(median_runs(chan, args.reps, work))
    for k, name in ((2, "ax"), (3, "ay"), (4, "az")):
        same(os.path.join(work, "single%d.psd" % k), os.path.join(work, "tri.%s.psd" % name))

    print("record: %s (%d samples, %.1f MB); 3-channel CSV: %d samples, %.1f MB; %d runs each, medians"
          % (record, samples, os.path.getsize(record) / 1e6, count, os.path.getsize(csv) / 1e6, args.reps))
    print()
    print("| run | wall s | peak RSS MB |")
    print("|---|---:|---:|")
    for name, (t, kib) in res.items():
        print("| %s | %.2f | %.1f |" % (name, t, kib / 1024.0))
    print()
    print("PSD files: one pass and pipe = two passes; each channel = its single-column run (byte for byte)")


if __name__ == "__main__":
    main()
