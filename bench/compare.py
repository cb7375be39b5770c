#!/usr/bin/python3
"""Whole runs of spectrel against numpy + scipy and pandas + scipy on the same records.

Writes deterministic records (20 kHz, a 1 kHz tone of amplitude 1 plus noise,
lines "%.6f\t%.6e\n") of the requested lengths into a cache folder, then for
each length alternates runs of the program (65536 samples per segment, mean
removal, Hann window) with runs of two Python equivalents, each in a fresh
Python process: numpy.loadtxt + scipy.signal.welch with 50 % overlap, and
pandas.read_csv (C engine) + the same scipy.signal.welch. Prints a Markdown
table of median wall times, peak resident memory of every side (by GNU time,
/usr/bin/time), the ratios spectrel time / Python time and the program's time
per sample.

    /usr/bin/python3 bench/compare.py                       # 1e6 and 1e7 samples
    /usr/bin/python3 bench/compare.py --sizes 1e6,1e7,1e8   # adds 100 million
    /usr/bin/python3 bench/compare.py --reps 5 --reps-large 1 --sizes 1e6,1e7,1e8

The records need numpy to be written quickly (a pure-Python writer gives the
same bytes, much more slowly); the numpy columns need numpy and scipy in the
interpreter given by --python (default: this one, else /usr/bin/python3), the
pandas columns pandas as well (left out when it does not import). A record of
100 million samples is about 2.5 GB, and each Python side needs about 5 GB of
memory for it.
"""

import argparse
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FS = 20000                 # samples per second
TONE_PERIOD = 20           # samples: 1000 Hz at 20 kHz
SEED = 20121023
NSEG = 65536               # samples per segment, the program's largest
CHUNK = 1 << 20            # lines generated at a time
FORMAT_VERSION = 1         # bump when the record's text changes

LARGE = 50_000_000         # from here on, --reps-large runs per length

MASK64 = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
MIX1 = 0xBF58476D1CE4E5B9
MIX2 = 0x94D049BB133111EB
NOISE_SCALE = 13           # 4 uniform 16-bit fields -> sigma of about 0.49


# --------------------------------------------------------------------------
# Records
#
# Every value is an integer before it becomes text: the time in microseconds
# (50 per sample) and the amplitude in millionths, the tone from a table of
# math.sin and the noise from a counter-based hash (splitmix64 of the sample
# index, its four 16-bit fields summed: near Gaussian). The text of such
# integers is exactly what "%.6f" and "%.6e" print for them, so the numpy
# writer and the pure-Python writer give the same bytes.

TONE = [round(1e6 * math.sin(2.0 * math.pi * q / TONE_PERIOD)) for q in range(TONE_PERIOD)]


def record_path(data_dir, count):
    return os.path.join(data_dir, "record-%d-v%d.txt" % (count, FORMAT_VERSION))


def _chunk_numpy(np, start, count):
    """Text of lines start .. start+count-1 as bytes (vectorised)."""
    idx = np.arange(start, start + count, dtype=np.uint64)
    z = (idx + np.uint64(1)) * np.uint64(GOLDEN) + np.uint64(SEED)
    z = (z ^ (z >> np.uint64(30))) * np.uint64(MIX1)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(MIX2)
    z = z ^ (z >> np.uint64(31))
    m16 = np.uint64(0xFFFF)
    s = ((z & m16) + ((z >> np.uint64(16)) & m16) + ((z >> np.uint64(32)) & m16)
         + ((z >> np.uint64(48)) & m16)).astype(np.int64)
    q = np.asarray(TONE, dtype=np.int64)[(idx % np.uint64(TONE_PERIOD)).astype(np.int64)]
    q = q + (s - 2 * 0xFFFF) * NOISE_SCALE

    t_us = idx.astype(np.int64) * (1000000 // FS)
    ip = t_us // 1000000
    frac = t_us % 1000000

    neg = q < 0
    a = np.abs(q)
    nd = np.ones(count, dtype=np.int64)           # digits of |q| (1 for 0)
    for p in range(1, 8):
        nd += a >= 10 ** p
    if (a >= 10 ** 7).any():
        raise RuntimeError("amplitude out of the writer's range")
    mant = a * 10 ** (7 - nd)                     # 7 digits, first one non-zero
    ex = np.where(a == 0, 0, nd - 7)

    ipd = np.ones(count, dtype=np.int64)          # digits of the whole seconds
    D = 1
    while (ip >= 10 ** D).any():
        ipd += ip >= 10 ** D
        D += 1

    def digits(x, w):
        pw = 10 ** np.arange(w - 1, -1, -1, dtype=np.int64)
        return ((x[:, None] // pw) % 10 + 48).astype(np.uint8)

    W = D + 22
    row = np.empty((count, W), dtype=np.uint8)
    keep = np.ones((count, W), dtype=bool)
    row[:, 0:D] = digits(ip, D)
    keep[:, 0:D] = np.arange(D)[None, :] >= (D - ipd)[:, None]
    row[:, D] = ord(".")
    row[:, D + 1:D + 7] = digits(frac, 6)
    row[:, D + 7] = ord("\t")
    row[:, D + 8] = ord("-")
    keep[:, D + 8] = neg
    md = digits(mant, 7)
    row[:, D + 9] = md[:, 0]
    row[:, D + 10] = ord(".")
    row[:, D + 11:D + 17] = md[:, 1:]
    row[:, D + 17] = ord("e")
    row[:, D + 18] = np.where(ex < 0, ord("-"), ord("+")).astype(np.uint8)
    row[:, D + 19:D + 21] = digits(np.abs(ex), 2)
    row[:, D + 21] = ord("\n")
    return row[keep].tobytes()


def _chunk_python(start, count):
    lines = []
    for i in range(start, start + count):
        z = ((i + 1) * GOLDEN + SEED) & MASK64
        z = ((z ^ (z >> 30)) * MIX1) & MASK64
        z = ((z ^ (z >> 27)) * MIX2) & MASK64
        z ^= z >> 31
        s = (z & 0xFFFF) + ((z >> 16) & 0xFFFF) + ((z >> 32) & 0xFFFF) + (z >> 48)
        q = TONE[i % TONE_PERIOD] + (s - 2 * 0xFFFF) * NOISE_SCALE
        lines.append("%.6f\t%.6e\n" % (i * (1000000 // FS) / 1e6, q / 1e6))
    return "".join(lines).encode()


def make_record(data_dir, count, np):
    path = record_path(data_dir, count)
    if os.path.exists(path):
        return path, False
    os.makedirs(data_dir, exist_ok=True)
    tmp = path + ".part"
    t0 = time.perf_counter()
    with open(tmp, "wb") as f:
        for start in range(0, count, CHUNK):
            c = min(CHUNK, count - start)
            f.write(_chunk_numpy(np, start, c) if np else _chunk_python(start, c))
    os.replace(tmp, path)
    print("  wrote %s (%.1f MB) in %.1f s%s" % (path, os.path.getsize(path) / 1e6,
          time.perf_counter() - t0, "" if np else " (pure Python)"), flush=True)
    return path, True


def check_writer(np):
    """The vectorised writer gives exactly what "%.6f\t%.6e\n" gives."""
    for start, count in ((0, 4000), (199_990_000 // 2, 3000)):
        if _chunk_numpy(np, start, count) != _chunk_python(start, count):
            raise SystemExit("compare.py: the numpy record writer disagrees with printf formatting")


def warm(path):
    """Reads the record once, so every timed run finds it in the page cache."""
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


# --------------------------------------------------------------------------
# Timed runs

GNU_TIME = "/usr/bin/time"


def timed(argv, stdin_path, cwd, stdout_path):
    """Runs argv to completion: (exit code, wall seconds, peak RSS in bytes
    or None).

    The peak RSS comes from GNU time, which forks the command from its own
    small process. The rusage that os.wait4 gives for a child of this script
    is no use here: Linux folds the memory high-water mark of the process
    that called exec into the child's ru_maxrss, and this script's child
    starts as a vfork of a Python with numpy loaded (tens of MB).
    """
    rss_path = stdout_path + ".rss"
    gnu_time = os.access(GNU_TIME, os.X_OK)
    if gnu_time:
        argv = [GNU_TIME, "-f", "%M", "-o", rss_path, "--"] + argv
    with open(stdin_path, "rb") as fin, open(stdout_path, "wb") as fout:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=subprocess.STDOUT, cwd=cwd)
        _, status, _ = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    rss = None
    if gnu_time:
        # "%M" is in KiB; a non-zero exit status adds a line before it.
        with open(rss_path) as f:
            lines = [ln for ln in f.read().splitlines() if ln.strip()]
        if lines and lines[-1].strip().isdigit():
            rss = int(lines[-1]) * 1024
    return p.returncode, wall, rss


def read_psd(path):
    freqs, vals = [], []
    with open(path) as f:
        for line in f:
            a, b = line.split()
            freqs.append(float(a))
            vals.append(float(b))
    return freqs, vals


def run_program(program, record, work):
    out = os.path.join(work, "out.psd")
    if os.path.exists(out):
        os.remove(out)
    answers = os.path.join(work, "answers.txt")
    rec = record if len(record) < 260 and not any(c.isspace() for c in record) else None
    if rec is None:
        rec = "record.txt"
        link = os.path.join(work, rec)
        if not os.path.lexists(link):
            os.symlink(record, link)
    with open(answers, "w") as f:
        # input, output, samples per segment, mean removal (1 = yes),
        # window (2 = Hann), then the key press that ends the run.
        f.write("%s out.psd %d 1 2\n\n" % (rec, NSEG))
    log = os.path.join(work, "program.log")
    rc, wall, rss = timed([program], answers, work, log)
    # A completed run ends with status 1; 2 is an abandoned one.
    if rc != 1 or not os.path.exists(out):
        with open(log, "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise SystemExit("compare.py: the program's run failed (status %d):\n%s" % (rc, tail))
    return wall, rss, out


REFERENCE = r"""
import sys
import numpy as np
from scipy import signal
d = np.loadtxt(sys.argv[1])
t, x = d[:, 0], d[:, 1]
fs = (len(t) - 1) / (t[-1] - t[0])
f, p = signal.welch(x, fs, window="hann", nperseg=int(sys.argv[3]), noverlap=int(sys.argv[3]) // 2,
                    detrend="constant", scaling="density")
np.save(sys.argv[2], np.vstack([f, p]))
"""

REFERENCE_PANDAS = r"""
import sys
import numpy as np
import pandas as pd
from scipy import signal
d = pd.read_csv(sys.argv[1], sep="\t", header=None, names=["t", "x"], dtype=np.float64, engine="c")
t, x = d["t"].to_numpy(), d["x"].to_numpy()
fs = (len(t) - 1) / (t[-1] - t[0])
f, p = signal.welch(x, fs, window="hann", nperseg=int(sys.argv[3]), noverlap=int(sys.argv[3]) // 2,
                    detrend="constant", scaling="density")
np.save(sys.argv[2], np.vstack([f, p]))
"""

STACKS = {
    "numpy": ("numpy+scipy", REFERENCE, "welch.npy"),
    "pandas": ("pandas+scipy", REFERENCE_PANDAS, "welch-pandas.npy"),
}


def run_reference(python, record, work, stack="numpy"):
    name, script, npy = STACKS[stack]
    out = os.path.join(work, npy)
    if os.path.exists(out):
        os.remove(out)
    log = os.path.join(work, "reference-%s.log" % stack)
    rc, wall, rss = timed([python, "-c", script, record, out, str(NSEG)], os.devnull, work, log)
    if rc != 0 or not os.path.exists(out):
        with open(log, "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise SystemExit("compare.py: the %s run failed (status %d):\n%s" % (name.replace("+", " + "), rc, tail))
    return wall, rss, out


SYSTEM_PYTHON = "/usr/bin/python3"   # Debian's, with python3-numpy and python3-scipy


def reference_usable(python):
    try:
        r = subprocess.run([python, "-c", "import numpy, scipy, scipy.signal; "
                            "print(numpy.__version__, scipy.__version__)"],
                           capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return r.stdout.split() if r.returncode == 0 else None


def pandas_version(python):
    try:
        r = subprocess.run([python, "-c", "import pandas; print(pandas.__version__)"],
                           capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return r.stdout.strip() if r.returncode == 0 else None


# --------------------------------------------------------------------------
# Report

def machine():
    model = "?"
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "%s, %d logical CPUs, %s %s" % (model, os.cpu_count() or 0, platform.system(), platform.release())


def build_type(program):
    d = os.path.dirname(os.path.abspath(program))
    for _ in range(3):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_BUILD_TYPE:"):
                        return line.split("=", 1)[1].strip() or "(none)"
        d = os.path.dirname(d)
    return "unknown"


def sanity(prog_psd, ref_npy, np, name="welch"):
    """Peak frequency and level of both estimates, and the ratio of their
    noise floors (program / welch, median over the lines away from the tone)."""
    pf, pv = read_psd(prog_psd)
    k = max(range(1, len(pv)), key=lambda q: pv[q])
    line = "spectrel peak %.4f Hz (%.4g unit^2/Hz, df %.6f Hz)" % (pf[k], pv[k], pf[1] - pf[0])
    if ref_npy is None or np is None:
        return line
    f, p = np.load(ref_npy)
    r = int(np.argmax(p[1:])) + 1
    m = min(len(pv), len(p))
    idx = np.arange(1, m)
    away = idx[np.abs(idx - r) > 50]
    floor = float(np.median(np.asarray(pv)[away] / p[away]))
    return (line + "; %s welch peak %.4f Hz (%.4g unit^2/Hz, df %.6f Hz); difference %.4f Hz = %.2f welch lines; "
            "peak ratio %.4f; noise-floor ratio (median) %.4f"
            % (name, f[r], p[r], f[1] - f[0], pf[k] - f[r], (pf[k] - f[r]) / (f[1] - f[0]), pv[k] / p[r], floor))


def peak(values):
    """The largest of the runs' peak RSS, or None when it was not measured."""
    known = [v for v in values if v is not None]
    return max(known) if known else None


def parse_sizes(text):
    sizes = []
    for part in text.split(","):
        v = float(part)
        if v != int(v) or v < NSEG:
            raise argparse.ArgumentTypeError("sizes are whole numbers of at least %d samples" % NSEG)
        sizes.append(int(v))
    return sizes


def default_program():
    for p in ("build/release/spectrel", "build/bench/spectrel"):
        full = os.path.join(ROOT, p)
        if os.access(full, os.X_OK):
            return full
    return os.path.join(ROOT, "build/release/spectrel")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=default_program(),
                    help="the spectrel binary (default: build/release/spectrel, else build/bench/spectrel)")
    ap.add_argument("--sizes", type=parse_sizes, default=[1000000, 10000000],
                    help="record lengths in samples, comma-separated (default 1e6,1e7)")
    ap.add_argument("--reps", type=int, default=3, help="runs of each side per length (default 3)")
    ap.add_argument("--reps-large", type=int,
                    help="runs of each side for lengths of %s samples or more (default: --reps)"
                    % "{:,}".format(LARGE))
    ap.add_argument("--data-dir", default=os.path.join(ROOT, "build", "bench-data"),
                    help="cache of generated records (default build/bench-data)")
    ap.add_argument("--python",
                    help="interpreter for the numpy + scipy runs (default: this one, else %s)" % SYSTEM_PYTHON)
    ap.add_argument("--no-reference", action="store_true", help="time the program only")
    ap.add_argument("--no-pandas", action="store_true", help="leave out the pandas + scipy runs")
    args = ap.parse_args()

    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        raise SystemExit("compare.py: no program at %s (build it: cmake --preset release && "
                         "cmake --build --preset release)" % program)
    try:
        import numpy as np
    except ImportError:
        np = None
    versions = None
    if not args.no_reference:
        candidates = [args.python] if args.python else [sys.executable, SYSTEM_PYTHON]
        for python in candidates:
            versions = reference_usable(python)
            if versions:
                args.python = python
                break
        else:
            args.python = " or ".join(candidates)
    pd_version = None
    if versions and not args.no_pandas:
        pd_version = pandas_version(args.python)
    if args.reps_large is None:
        args.reps_large = args.reps
    if args.reps < 1 or args.reps_large < 1:
        raise SystemExit("compare.py: --reps and --reps-large are at least 1")

    print("machine: %s; load average %.2f at start" % (machine(), os.getloadavg()[0]))
    print("program: %s (CMAKE_BUILD_TYPE %s)" % (program, build_type(program)))
    if versions:
        print("reference: %s, Python %s, numpy %s, scipy %s%s; each Python wall time covers the whole process: "
              "interpreter start, imports, numpy.loadtxt or pandas.read_csv, scipy.signal.welch, saving the PSD"
              % (args.python, subprocess.run([args.python, "-c", "import platform; print(platform.python_version())"],
                                             capture_output=True, text=True).stdout.strip(),
                 versions[0], versions[1], ", pandas %s" % pd_version if pd_version else ""))
        if not pd_version:
            print("reference: no pandas + scipy runs (%s)" % (
                "--no-pandas" if args.no_pandas else "pandas does not import in %s" % args.python))
    elif not args.no_reference:
        print("reference: numpy/scipy do not import in %s; program only" % args.python)
    print("runs: %d of each side per length%s, alternating (program, numpy+scipy, pandas+scipy); medians reported; "
          "records read once beforehand so every side finds them in the page cache"
          % (args.reps, "" if args.reps_large == args.reps else
             " (%d from %s samples on)" % (args.reps_large, "{:,}".format(LARGE))))
    print("segment %d samples, 50 %% overlap, mean removal, Hann window; MB = 10^6 bytes" % NSEG)
    if not os.access(GNU_TIME, os.X_OK):
        print("peak RSS: not measured (%s, GNU time, is missing)" % GNU_TIME)
    else:
        print("peak RSS: maximum resident set size of the process, by GNU time (%M)")
    print(flush=True)

    if np is not None:
        check_writer(np)
    rows = []
    work = tempfile.mkdtemp(prefix="spectrel-compare-")
    try:
        for count in args.sizes:
            record, _ = make_record(os.path.abspath(args.data_dir), count, np)
            size = os.path.getsize(record)
            warm(record)
            prog, ref, pdr = [], [], []
            prog_rss, ref_rss, pdr_rss = [], [], []
            prog_out = ref_out = pdr_out = None
            for rep in range(args.reps_large if count >= LARGE else args.reps):
                w, rss, prog_out = run_program(program, record, work)
                prog.append(w)
                prog_rss.append(rss)
                if versions:
                    w2, rss2, ref_out = run_reference(args.python, record, work, "numpy")
                    ref.append(w2)
                    ref_rss.append(rss2)
                if pd_version:
                    w3, rss3, pdr_out = run_reference(args.python, record, work, "pandas")
                    pdr.append(w3)
                    pdr_rss.append(rss3)
                print("  %d samples, run %d: spectrel %.3f s%s%s" % (
                    count, rep + 1, prog[-1], ", numpy+scipy %.3f s" % ref[-1] if ref else "",
                    ", pandas+scipy %.3f s" % pdr[-1] if pdr else ""), flush=True)
            print("  check: " + sanity(prog_out, ref_out if versions else None, np, "numpy+scipy"), flush=True)
            if pd_version:
                print("  check: " + sanity(prog_out, pdr_out, np, "pandas+scipy"), flush=True)
            rows.append(dict(count=count, size=size, prog=statistics.median(prog),
                             ref=statistics.median(ref) if ref else None, rss=peak(prog_rss),
                             ref_rss=peak(ref_rss), pdr=statistics.median(pdr) if pdr else None,
                             pdr_rss=peak(pdr_rss), prog_runs=prog, ref_runs=ref, pdr_runs=pdr))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print()
    def mb(v):
        return "%.1f" % (v / 1e6) if v else "n/a"

    def secs(v):
        return "%.2f" % v if v is not None else "n/a"

    def ratio(r, key):
        return "%.2f" % (r["prog"] / r[key]) if r[key] is not None else "n/a"

    print("| samples | file MB | spectrel s | spectrel peak RSS MB "
          "| numpy+scipy s | numpy+scipy peak RSS MB | ratio spectrel/numpy "
          "| pandas+scipy s | pandas+scipy peak RSS MB | ratio spectrel/pandas "
          "| spectrel ns/sample | spectrel MB/s of input text |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| %s%s | %.1f | %.3f | %s | %s | %s | %s | %s | %s | %s | %.1f | %.0f |" % (
            "{:,}".format(r["count"]), " (%d run%s)" % (len(r["prog_runs"]), "" if len(r["prog_runs"]) == 1 else "s")
            if len(r["prog_runs"]) != args.reps else "",
            r["size"] / 1e6, r["prog"], mb(r["rss"]),
            secs(r["ref"]), mb(r["ref_rss"]), ratio(r, "ref"),
            secs(r["pdr"]), mb(r["pdr_rss"]), ratio(r, "pdr"),
            r["prog"] / r["count"] * 1e9, r["size"] / 1e6 / r["prog"]))
    print()
    print("ratio = spectrel time / Python time (below 1: spectrel is faster). "
          "MB/s = record size / spectrel's wall time (the dialogue reads the record twice: "
          "the advisor's scan and the segments).")
    base = rows[0]
    per0 = base["prog"] / base["count"]
    for r in rows[1:]:
        per = r["prog"] / r["count"]
        print("spectrel time per sample at %s samples: %+.1f %% relative to %s samples" % (
            "{:,}".format(r["count"]), (per / per0 - 1) * 100, "{:,}".format(base["count"])))
    if len(rows) >= 2:
        # Least-squares line through the medians: a fixed cost per run (start,
        # the PSD file, its flush to disk) and a cost per sample.
        xs = [r["count"] for r in rows]
        ys = [r["prog"] for r in rows]
        mx, my = statistics.fmean(xs), statistics.fmean(ys)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
        print("spectrel time = %.3f s + %.1f ns x samples (least squares through the medians)"
              % (my - slope * mx, slope * 1e9))
    print("load average %.2f at the end (other work on the machine skews the times)" % os.getloadavg()[0])
    print("all runs (s): " + "; ".join(
        "%s: spectrel %s%s%s" % ("{:,}".format(r["count"]), " ".join("%.3f" % w for w in r["prog_runs"]),
                                 (", numpy+scipy " + " ".join("%.2f" % w for w in r["ref_runs"])) if r["ref_runs"] else "",
                                 (", pandas+scipy " + " ".join("%.2f" % w for w in r["pdr_runs"])) if r["pdr_runs"] else "")
        for r in rows))


if __name__ == "__main__":
    main()
