#!/usr/bin/python3
"""Whole runs of spectrel against numpy + scipy and pandas + scipy on the same records.

Writes deterministic records (20 kHz, a 1 kHz tone of amplitude 1 plus noise)
of the requested lengths and text formats into a cache folder:

    tab      "%.6f\\t%.6e\\n"     record-N-v1.txt
    plain    "%.6f %.6f\\n"       record-N-plain-v1.txt
    savetxt  "%.18e %.18e\\n"     record-N-savetxt-v1.txt (numpy.savetxt's defaults)

then for each format and length alternates four sides, every one a fresh
process: the program's console dialogue (answers on standard input), the
program's one-pass command line (spectrel -q -n 65536 -o FILE RECORD, whose
PSD must be byte for byte the dialogue's), numpy.loadtxt + scipy.signal.welch
with 50 % overlap, and pandas.read_csv (C engine) + the same
scipy.signal.welch; 65536 samples per segment, mean removal, Hann window.
Prints a Markdown table, one row per format and length: median wall times,
peak resident memory of every side (by GNU time, /usr/bin/time), the ratios
dialogue / faster Python stack and one-pass / faster Python stack, and the
program's time per sample.

With --channels, CSVs of 3 and 8 amplitude columns are made (once, next to the
records) from the tab record of the largest length, the amplitude of samples
k, k+1, ..., and alternating one-pass runs give the wall time of 1 channel
against 3 in one read, the peak memory of 1, 3 and 8 channels and the memory
each extra channel adds; where pandas imports, a pandas.read_csv + scipy.signal.welch
process on the 3-column CSV (every column) runs in turn with them, beside the
program's 3 channels.

    /usr/bin/python3 bench/compare.py                       # 1e6 and 1e7 samples, tab
    /usr/bin/python3 bench/compare.py --sizes 1e6,1e7,1e8   # adds 100 million
    /usr/bin/python3 bench/compare.py --reps 5 --reps-large 1 --sizes 1e6,1e7,1e8
    /usr/bin/python3 bench/compare.py --formats all --sizes 1e6,1e7
    /usr/bin/python3 bench/compare.py --formats tab,plain --channels --sizes 1e7

The tab and plain records need numpy to be written quickly (a pure-Python
writer gives the same bytes, much more slowly); the savetxt record is written
by numpy.savetxt itself, slowly (about half a minute per 10 million samples,
once). The numpy columns need numpy and scipy in the interpreter given by
--python (default: this one, else /usr/bin/python3), the pandas columns
pandas as well (left out when it does not import). A tab record of 100 million samples is
about 2.5 GB (plain 2.1 GB, savetxt 5.1 GB), and each Python side needs about
5 GB of memory for it; its 3- and 8-channel CSVs are about 5.3 and 12 GB.
"""

import argparse
import filecmp
import io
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

# The record's text formats: the printf form of a line, the tag in the
# record's file name and the separator pandas.read_csv is given for it
# (numpy.loadtxt splits at any whitespace and reads all of them as they are).
FORMATS = {
    "tab": ("%.6f\t%.6e\n", "", "\t"),
    "plain": ("%.6f %.6f\n", "-plain", " "),
    "savetxt": ("%.18e %.18e\n", "-savetxt", " "),
}
FORMAT_NAMES = ("tab", "plain", "savetxt")     # the order of "all"

CHANNELS = (3, 8)          # amplitude columns of the --channels CSVs


# --------------------------------------------------------------------------
# Records
#
# Every value is an integer before it becomes text: the time in microseconds
# (50 per sample) and the amplitude in millionths, the tone from a table of
# math.sin and the noise from a counter-based hash (splitmix64 of the sample
# index, its four 16-bit fields summed: near Gaussian). The text of such
# integers is exactly what "%.6f" and "%.6e" print for them, so the numpy
# writer and the pure-Python writer give the same bytes. The savetxt format
# prints the doubles t_us / 1e6 and q / 1e6 with 19 significant digits, all
# of them: numpy.savetxt writes it, through the same printf.

TONE = [round(1e6 * math.sin(2.0 * math.pi * q / TONE_PERIOD)) for q in range(TONE_PERIOD)]


def record_path(data_dir, count, fmt="tab"):
    return os.path.join(data_dir, "record-%d%s-v%d.txt" % (count, FORMATS[fmt][1], FORMAT_VERSION))


def _values(np, start, count):
    """Times in microseconds and amplitudes in millionths of samples
    start .. start+count-1, as int64 arrays."""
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
    return t_us, q


# Text fields as byte matrices: (characters, kept) with one row per line and
# a column per character position; the characters a line does not use (a
# minus sign, leading zeros) are not kept.

def _digits(np, x, w):
    pw = 10 ** np.arange(w - 1, -1, -1, dtype=np.int64)
    return ((x[:, None] // pw) % 10 + 48).astype(np.uint8)


def _char(np, count, c):
    return np.full((count, 1), ord(c), dtype=np.uint8), np.ones((count, 1), dtype=bool)


def _fixed6(np, v):
    """"%.6f" of v / 1e6 for integers v (millionths)."""
    count = len(v)
    a = np.abs(v)
    ip = a // 1000000
    ipd = np.ones(count, dtype=np.int64)          # digits of the whole part
    D = 1
    while (ip >= 10 ** D).any():
        ipd += ip >= 10 ** D
        D += 1
    row = np.empty((count, D + 8), dtype=np.uint8)
    keep = np.ones((count, D + 8), dtype=bool)
    row[:, 0] = ord("-")
    keep[:, 0] = v < 0
    row[:, 1:D + 1] = _digits(np, ip, D)
    keep[:, 1:D + 1] = np.arange(D)[None, :] >= (D - ipd)[:, None]
    row[:, D + 1] = ord(".")
    row[:, D + 2:] = _digits(np, a % 1000000, 6)
    return row, keep


def _exp6(np, v):
    """"%.6e" of v / 1e6 for integers v (millionths) below 10^7 in size."""
    count = len(v)
    a = np.abs(v)
    nd = np.ones(count, dtype=np.int64)           # digits of |v| (1 for 0)
    for p in range(1, 8):
        nd += a >= 10 ** p
    if (a >= 10 ** 7).any():
        raise RuntimeError("amplitude out of the writer's range")
    mant = a * 10 ** (7 - nd)                     # 7 digits, first one non-zero
    ex = np.where(a == 0, 0, nd - 7)
    row = np.empty((count, 13), dtype=np.uint8)
    keep = np.ones((count, 13), dtype=bool)
    row[:, 0] = ord("-")
    keep[:, 0] = v < 0
    md = _digits(np, mant, 7)
    row[:, 1] = md[:, 0]
    row[:, 2] = ord(".")
    row[:, 3:9] = md[:, 1:]
    row[:, 9] = ord("e")
    row[:, 10] = np.where(ex < 0, ord("-"), ord("+")).astype(np.uint8)
    row[:, 11:13] = _digits(np, np.abs(ex), 2)
    return row, keep


def _chunk_numpy(np, start, count, fmt="tab"):
    """Text of lines start .. start+count-1 as bytes (vectorised; savetxt
    by numpy.savetxt)."""
    t_us, q = _values(np, start, count)
    if fmt == "savetxt":
        buf = io.BytesIO()
        np.savetxt(buf, np.column_stack([t_us / 1e6, q / 1e6]))
        return buf.getvalue()
    if fmt == "tab":
        fields = [_fixed6(np, t_us), _char(np, count, "\t"), _exp6(np, q), _char(np, count, "\n")]
    else:
        fields = [_fixed6(np, t_us), _char(np, count, " "), _fixed6(np, q), _char(np, count, "\n")]
    row = np.concatenate([f[0] for f in fields], axis=1)
    keep = np.concatenate([f[1] for f in fields], axis=1)
    return row[keep].tobytes()


def _chunk_python(start, count, fmt="tab"):
    line = FORMATS[fmt][0]
    lines = []
    for i in range(start, start + count):
        z = ((i + 1) * GOLDEN + SEED) & MASK64
        z = ((z ^ (z >> 30)) * MIX1) & MASK64
        z = ((z ^ (z >> 27)) * MIX2) & MASK64
        z ^= z >> 31
        s = (z & 0xFFFF) + ((z >> 16) & 0xFFFF) + ((z >> 32) & 0xFFFF) + (z >> 48)
        q = TONE[i % TONE_PERIOD] + (s - 2 * 0xFFFF) * NOISE_SCALE
        lines.append(line % (i * (1000000 // FS) / 1e6, q / 1e6))
    return "".join(lines).encode()


def make_record(data_dir, count, np, fmt="tab"):
    path = record_path(data_dir, count, fmt)
    if os.path.exists(path):
        return path, False
    os.makedirs(data_dir, exist_ok=True)
    tmp = path + ".part"
    t0 = time.perf_counter()
    with open(tmp, "wb") as f:
        for start in range(0, count, CHUNK):
            c = min(CHUNK, count - start)
            f.write(_chunk_numpy(np, start, c, fmt) if np else _chunk_python(start, c, fmt))
    os.replace(tmp, path)
    print("  wrote %s (%.1f MB) in %.1f s%s" % (path, os.path.getsize(path) / 1e6, time.perf_counter() - t0,
          " (pure Python)" if np is None else " (numpy.savetxt)" if fmt == "savetxt" else ""), flush=True)
    return path, True


def check_writer(np, fmt="tab"):
    """The numpy writer of fmt gives exactly what Python's printf form of its
    line gives, at the start and past 100 million samples."""
    for start, count in ((0, 4000), (199_990_000 // 2, 3000)):
        if _chunk_numpy(np, start, count, fmt) != _chunk_python(start, count, fmt):
            raise SystemExit("compare.py: the numpy record writer disagrees with printf formatting "
                             "(format %s, %r, lines %d to %d)"
                             % (fmt, FORMATS[fmt][0], start, start + count - 1))


def channels_csv_path(data_dir, count, channels):
    return os.path.join(data_dir, "record-%d-%dch-v%d.csv" % (count, channels, FORMAT_VERSION))


def make_channels_csv(record, path, channels):
    """A CSV with the header "time,a1,...,aM" made from a two-column record:
    row k holds the time of sample k and the amplitudes of samples k, k+1,
    ..., k+M-1, each as the record's text; the record's last M-1 samples
    start no row. Returns (path, rows or None when it was already there)."""
    if os.path.exists(path):
        return path, None
    tmp = path + ".part"
    t0 = time.perf_counter()
    rows = 0
    with open(record, "rb") as src, open(tmp, "wb") as out:
        out.write(("time," + ",".join("a%d" % (j + 1) for j in range(channels)) + "\n").encode())
        times, amps = [], []
        rest = b""
        while True:
            block = src.read(1 << 23)
            data = rest + block
            if block:
                cut = data.rfind(b"\n") + 1
                data, rest = data[:cut], data[cut:]
            fields = data.split()
            lines = data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)
            if len(fields) != 2 * lines:
                raise SystemExit("compare.py: %s is not a record of time and amplitude pairs "
                                 "(a line without two fields)" % record)
            times += fields[0::2]
            amps += fields[1::2]
            n = len(times) - (channels - 1)
            if n > 0:
                cols = [times[:n]] + [amps[j:j + n] for j in range(channels)]
                out.write(b"\n".join(map(b",".join, zip(*cols))) + b"\n")
                rows += n
                del times[:n], amps[:n]
            if not block:
                break
    os.replace(tmp, path)
    print("  wrote %s (%d rows, %.1f MB) in %.1f s" % (path, rows, os.path.getsize(path) / 1e6,
                                                       time.perf_counter() - t0), flush=True)
    return path, rows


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


def log_tail(path):
    with open(path, "rb") as f:
        return f.read()[-2000:].decode(errors="replace")


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def read_psd(path):
    freqs, vals = [], []
    with open(path) as f:
        for line in f:
            a, b = line.split()
            freqs.append(float(a))
            vals.append(float(b))
    return freqs, vals


def run_dialogue(program, record, work):
    out = os.path.join(work, "out.psd")
    remove(out)
    answers = os.path.join(work, "answers.txt")
    rec = record if len(record) < 260 and not any(c.isspace() for c in record) else None
    if rec is None:
        rec = "record.txt"
        link = os.path.join(work, rec)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(record, link)
    with open(answers, "w") as f:
        # input, output, samples per segment, mean removal (1 = yes),
        # window (2 = Hann), then the key press that ends the run.
        f.write("%s out.psd %d 1 2\n\n" % (rec, NSEG))
    log = os.path.join(work, "program.log")
    rc, wall, rss = timed([program], answers, work, log)
    # A completed run ends with status 1; 2 is an abandoned one.
    if rc != 1 or not os.path.exists(out):
        raise SystemExit("compare.py: the program's dialogue failed (status %d):\n%s" % (rc, log_tail(log)))
    return wall, rss, out


def run_onepass(program, record, work, dialogue_psd):
    """The command line with the segment size given, reading the record
    once; its PSD must be the dialogue's, byte for byte."""
    out = os.path.join(work, "onepass.psd")
    remove(out)
    log = os.path.join(work, "onepass.log")
    rc, wall, rss = timed([program, "-q", "-n", str(NSEG), "-o", out, record], os.devnull, work, log)
    if rc != 0 or not os.path.exists(out):
        raise SystemExit("compare.py: the program's one-pass run failed (status %d):\n%s" % (rc, log_tail(log)))
    if not filecmp.cmp(out, dialogue_psd, shallow=False):
        raise SystemExit("compare.py: the one-pass PSD %s differs from the dialogue's %s (%s)"
                         % (out, dialogue_psd, record))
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
d = pd.read_csv(sys.argv[1], sep=sys.argv[4], header=None, names=["t", "x"], dtype=np.float64, engine="c")
t, x = d["t"].to_numpy(), d["x"].to_numpy()
fs = (len(t) - 1) / (t[-1] - t[0])
f, p = signal.welch(x, fs, window="hann", nperseg=int(sys.argv[3]), noverlap=int(sys.argv[3]) // 2,
                    detrend="constant", scaling="density")
np.save(sys.argv[2], np.vstack([f, p]))
"""

REFERENCE_TABLE = r"""
import sys
import numpy as np
import pandas as pd
from scipy import signal
d = pd.read_csv(sys.argv[1], dtype=np.float64, engine="c")
t, x = d.iloc[:, 0].to_numpy(), d.iloc[:, 1:].to_numpy()
fs = (len(t) - 1) / (t[-1] - t[0])
f, p = signal.welch(x, fs, window="hann", nperseg=int(sys.argv[3]), noverlap=int(sys.argv[3]) // 2,
                    detrend="constant", scaling="density", axis=0)
np.save(sys.argv[2], np.vstack([f, p[:, 0]]))
"""

STACKS = {
    "numpy": ("numpy+scipy", REFERENCE, "welch.npy"),
    "pandas": ("pandas+scipy", REFERENCE_PANDAS, "welch-pandas.npy"),
}


def run_reference(python, record, work, stack="numpy", fmt="tab"):
    name, script, npy = STACKS[stack]
    out = os.path.join(work, npy)
    remove(out)
    log = os.path.join(work, "reference-%s.log" % stack)
    argv = [python, "-c", script, record, out, str(NSEG)]
    if stack == "pandas":
        argv.append(FORMATS[fmt][2])
    rc, wall, rss = timed(argv, os.devnull, work, log)
    if rc != 0 or not os.path.exists(out):
        raise SystemExit("compare.py: the %s run failed (status %d):\n%s"
                         % (name.replace("+", " + "), rc, log_tail(log)))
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


def run_channels(program, csv3, csv8, work, reps, python=None):
    """Alternating one-pass runs on the channel CSVs: 1 and 3 channels of
    the 3-channel CSV, 1 and 8 channels of the 8-channel one, and (with
    python, which has pandas) pandas + scipy on every column of the
    3-channel CSV. Returns name -> (wall times, peak RSS values)."""
    n = ["-q", "-n", str(NSEG)]
    w = lambda name: os.path.join(work, name)
    runs = [
        ("c1", n + ["-c", "1,2", "-o", w("c1.psd"), csv3], [w("c1.psd")]),
        ("c3", n + ["-c", "1,2,3,4", "-o", w("c3.{col}.psd"), csv3],
         [w("c3.a%d.psd" % j) for j in range(1, 4)]),
        ("c1-8", n + ["-c", "1,2", "-o", w("c1-8.psd"), csv8], [w("c1-8.psd")]),
        ("c8", n + ["-c", ",".join(str(j) for j in range(1, 10)), "-o", w("c8.{col}.psd"), csv8],
         [w("c8.a%d.psd" % j) for j in range(1, 9)]),
    ]
    got = {name: ([], []) for name, _, _ in runs}
    for rep in range(reps):
        for name, args, outs in runs:
            for o in outs:
                remove(o)
            log = w(name + ".log")
            rc, wall, rss = timed([program] + args, os.devnull, work, log)
            missing = [o for o in outs if not os.path.exists(o)]
            if rc != 0 or missing:
                raise SystemExit("compare.py: the program's run %s failed (status %d%s):\n%s"
                                 % (" ".join([program] + args), rc,
                                    "; no " + ", ".join(missing) if missing else "", log_tail(log)))
            got[name][0].append(wall)
            got[name][1].append(rss)
        if python:
            out = w("table-welch.npy")
            remove(out)
            log = w("table-welch.log")
            rc, wall, rss = timed([python, "-c", REFERENCE_TABLE, csv3, out, str(NSEG)], os.devnull, work, log)
            if rc != 0 or not os.path.exists(out):
                raise SystemExit("compare.py: the pandas + scipy run on %s failed (status %d):\n%s"
                                 % (csv3, rc, log_tail(log)))
            got.setdefault("ref3", ([], []))
            got["ref3"][0].append(wall)
            got["ref3"][1].append(rss)
        print("  channels, run %d: 1 channel %.3f s, 3 channels %.3f s; on the 8-channel CSV: "
              "1 channel %.3f s, 8 channels %.3f s%s"
              % (rep + 1, got["c1"][0][-1], got["c3"][0][-1], got["c1-8"][0][-1], got["c8"][0][-1],
                 "; pandas+scipy, 3 columns, %.3f s" % got["ref3"][0][-1] if python else ""), flush=True)
    for single, several in ((w("c1.psd"), w("c3.a1.psd")), (w("c1-8.psd"), w("c8.a1.psd"))):
        if not filecmp.cmp(single, several, shallow=False):
            raise SystemExit("compare.py: the first column's PSD of a several-column run (%s) differs "
                             "from the 1-column run's (%s)" % (several, single))
    if python:
        import numpy as np
        print("  check: " + sanity(w("c3.a1.psd"), w("table-welch.npy"), np, "pandas+scipy (column 1)"), flush=True)
    return got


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


def median(values):
    return statistics.median(values) if values else None


def parse_sizes(text):
    sizes = []
    for part in text.split(","):
        try:
            v = float(part)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a number of samples" % part)
        if v != int(v) or v < NSEG:
            raise argparse.ArgumentTypeError("sizes are whole numbers of at least %d samples" % NSEG)
        sizes.append(int(v))
    return sizes


def parse_formats(text):
    formats = []
    for part in text.split(","):
        name = part.strip()
        if name == "all":
            names = FORMAT_NAMES
        elif name in FORMATS:
            names = (name,)
        else:
            raise argparse.ArgumentTypeError("unknown format %r (known: %s and all)"
                                             % (name, ", ".join(FORMAT_NAMES)))
        formats += [n for n in names if n not in formats]
    return formats


def default_program():
    for p in ("build/release/spectrel", "build/bench/spectrel"):
        full = os.path.join(ROOT, p)
        if os.access(full, os.X_OK):
            return full
    return os.path.join(ROOT, "build/release/spectrel")


def grouped(n):
    return "{:,}".format(n)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=default_program(),
                    help="the spectrel binary (default: build/release/spectrel, else build/bench/spectrel)")
    ap.add_argument("--sizes", type=parse_sizes, default=[1000000, 10000000],
                    help="record lengths in samples, comma-separated (default 1e6,1e7)")
    ap.add_argument("--formats", type=parse_formats, default=["tab"],
                    help="the records' text formats, comma-separated: tab (\"%%.6f\\t%%.6e\"), plain "
                         "(\"%%.6f %%.6f\"), savetxt (numpy.savetxt's \"%%.18e %%.18e\"), or all (default tab)")
    ap.add_argument("--channels", action="store_true",
                    help="also time 1, 3 and 8 channels of CSVs made from the largest tab record")
    ap.add_argument("--reps", type=int, default=3, help="runs of each side per length (default 3)")
    ap.add_argument("--reps-large", type=int,
                    help="runs of each side for lengths of %s samples or more (default: --reps)" % grouped(LARGE))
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
    data_dir = os.path.abspath(args.data_dir)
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
    print("formats: " + "; ".join("%s %r" % (f, FORMATS[f][0].rstrip("\n")) for f in args.formats)
          + " (pandas.read_csv with sep %s)" % ", ".join("%r for %s" % (FORMATS[f][2], f) for f in args.formats))
    print("sides: the dialogue (answers on standard input, reads the record twice: the advisor's scan, then the "
          "segments); the one-pass command line (%s -q -n %d -o FILE RECORD, its PSD checked byte for byte "
          "against the dialogue's); numpy+scipy; pandas+scipy" % (os.path.basename(program), NSEG))
    print("runs: %d of each side per format and length%s, alternating (dialogue, one-pass, numpy+scipy, "
          "pandas+scipy); medians reported; records read once beforehand so every side finds them in the page cache"
          % (args.reps, "" if args.reps_large == args.reps else
             " (%d from %s samples on)" % (args.reps_large, grouped(LARGE))))
    print("segment %d samples, 50 %% overlap, mean removal, Hann window; MB = 10^6 bytes" % NSEG)
    if not os.access(GNU_TIME, os.X_OK):
        print("peak RSS: not measured (%s, GNU time, is missing)" % GNU_TIME)
    else:
        print("peak RSS: maximum resident set size of the process, by GNU time (%M)")
    print(flush=True)

    if np is not None:
        for fmt in FORMAT_NAMES:
            if fmt in args.formats or (fmt == "tab" and args.channels):
                check_writer(np, fmt)
    rows = []
    channels = None
    work = tempfile.mkdtemp(prefix="spectrel-compare-")
    try:
        for fmt in args.formats:
            for count in args.sizes:
                record, _ = make_record(data_dir, count, np, fmt)
                warm(record)
                r = dict(fmt=fmt, count=count, size=os.path.getsize(record),
                         dia_runs=[], one_runs=[], ref_runs=[], pdr_runs=[],
                         dia_rss=[], one_rss=[], ref_rss=[], pdr_rss=[])
                dia_out = ref_out = pdr_out = None
                for rep in range(args.reps_large if count >= LARGE else args.reps):
                    w, rss, dia_out = run_dialogue(program, record, work)
                    r["dia_runs"].append(w)
                    r["dia_rss"].append(rss)
                    w, rss, _ = run_onepass(program, record, work, dia_out)
                    r["one_runs"].append(w)
                    r["one_rss"].append(rss)
                    if versions:
                        w, rss, ref_out = run_reference(args.python, record, work, "numpy", fmt)
                        r["ref_runs"].append(w)
                        r["ref_rss"].append(rss)
                    if pd_version:
                        w, rss, pdr_out = run_reference(args.python, record, work, "pandas", fmt)
                        r["pdr_runs"].append(w)
                        r["pdr_rss"].append(rss)
                    print("  %s, %s samples, run %d: dialogue %.3f s, one-pass %.3f s%s%s" % (
                        fmt, grouped(count), rep + 1, r["dia_runs"][-1], r["one_runs"][-1],
                        ", numpy+scipy %.3f s" % r["ref_runs"][-1] if r["ref_runs"] else "",
                        ", pandas+scipy %.3f s" % r["pdr_runs"][-1] if r["pdr_runs"] else ""), flush=True)
                print("  check: one-pass PSD = dialogue PSD, byte for byte, in every run", flush=True)
                print("  check: " + sanity(dia_out, ref_out, np, "numpy+scipy"), flush=True)
                if pd_version:
                    print("  check: " + sanity(dia_out, pdr_out, np, "pandas+scipy"), flush=True)
                for key in ("dia", "one", "ref", "pdr"):
                    r[key] = median(r[key + "_runs"])
                    r[key + "_rss"] = peak(r[key + "_rss"])
                rows.append(r)

        if args.channels:
            count = max(args.sizes)
            record, _ = make_record(data_dir, count, np, "tab")
            csv = {}
            for m in CHANNELS:
                csv[m], _ = make_channels_csv(record, channels_csv_path(data_dir, count, m), m)
                warm(csv[m])
            reps = args.reps_large if count >= LARGE else args.reps
            channels = dict(count=count, csv=csv, reps=reps,
                            runs=run_channels(program, csv[3], csv[8], work, reps,
                                              args.python if pd_version else None))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print()
    report(rows, args)
    if channels:
        print()
        report_channels(channels)
    print("load average %.2f at the end (other work on the machine skews the times)" % os.getloadavg()[0])


def report(rows, args):
    def mb(v):
        return "%.1f" % (v / 1e6) if v else "n/a"

    def secs(v):
        return "%.3f" % v if v is not None else "n/a"

    def pair(a, b):
        return "%s / %s" % (mb(a), mb(b))

    print("| format | samples | file MB | dialogue s | one-pass s | numpy+scipy s | pandas+scipy s "
          "| faster Python | dialogue / faster Python | one-pass / faster Python "
          "| dialogue ns/sample | one-pass ns/sample | one-pass MB/s of text "
          "| peak RSS MB dialogue / one-pass | peak RSS MB numpy / pandas |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        known = [(v, name) for v, name in ((r["ref"], "numpy"), (r["pdr"], "pandas")) if v is not None]
        fast, fast_name = min(known) if known else (None, "n/a")
        runs = len(r["dia_runs"])
        print("| %s | %s%s | %.1f | %s | %s | %s | %s | %s | %s | %s | %.1f | %.1f | %.0f | %s | %s |" % (
            r["fmt"], grouped(r["count"]),
            " (%d run%s)" % (runs, "" if runs == 1 else "s") if runs != args.reps else "",
            r["size"] / 1e6, secs(r["dia"]), secs(r["one"]), secs(r["ref"]), secs(r["pdr"]), fast_name,
            "%.2f" % (r["dia"] / fast) if fast else "n/a", "%.2f" % (r["one"] / fast) if fast else "n/a",
            r["dia"] / r["count"] * 1e9, r["one"] / r["count"] * 1e9, r["size"] / 1e6 / r["one"],
            pair(r["dia_rss"], r["one_rss"]), pair(r["ref_rss"], r["pdr_rss"])))
    print()
    print("faster Python = the smaller of the numpy+scipy and pandas+scipy medians of the row; "
          "ratio = spectrel time / that time (below 1: spectrel is faster). "
          "MB/s of text = record size / the one-pass wall time (the dialogue reads the record twice).")
    for fmt in args.formats:
        fr = [r for r in rows if r["fmt"] == fmt]
        base = fr[0]
        for r in fr[1:]:
            print("%s: time per sample at %s samples relative to %s samples: dialogue %+.1f %%, one-pass %+.1f %%" % (
                fmt, grouped(r["count"]), grouped(base["count"]),
                (r["dia"] / r["count"] / (base["dia"] / base["count"]) - 1) * 100,
                (r["one"] / r["count"] / (base["one"] / base["count"]) - 1) * 100))
        if len(fr) >= 2:
            # Least-squares line through the medians: a fixed cost per run (start,
            # the PSD file, its flush to disk) and a cost per sample.
            xs = [r["count"] for r in fr]
            mx = statistics.fmean(xs)
            fits = []
            for key in ("dia", "one"):
                ys = [r[key] for r in fr]
                my = statistics.fmean(ys)
                slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
                fits.append("%.3f s %s %.1f ns x samples" % (my - slope * mx, "-" if slope < 0 else "+",
                                                              abs(slope) * 1e9))
            print("%s: least squares through the medians: dialogue %s; one-pass %s" % (fmt, fits[0], fits[1]))
    print("all runs (s): " + "; ".join(
        "%s %s: dialogue %s, one-pass %s%s%s" % (
            r["fmt"], grouped(r["count"]), " ".join("%.3f" % w for w in r["dia_runs"]),
            " ".join("%.3f" % w for w in r["one_runs"]),
            (", numpy+scipy " + " ".join("%.2f" % w for w in r["ref_runs"])) if r["ref_runs"] else "",
            (", pandas+scipy " + " ".join("%.2f" % w for w in r["pdr_runs"])) if r["pdr_runs"] else "")
        for r in rows))


def report_channels(ch):
    runs = ch["runs"]
    wall = {name: statistics.median(v[0]) for name, v in runs.items()}
    rss = {name: peak(v[1]) for name, v in runs.items()}
    csv3, csv8 = ch["csv"][3], ch["csv"][8]
    print("channels: CSVs made from the tab record of %s samples (row k: the time of sample k and the amplitudes "
          "of samples k, k+1, ...); %d run%s of each, alternating, one-pass (-q -n %d), medians"
          % (grouped(ch["count"]), ch["reps"], "" if ch["reps"] == 1 else "s", NSEG))
    print("  CSV3 %s (%.1f MB), CSV8 %s (%.1f MB)"
          % (csv3, os.path.getsize(csv3) / 1e6, csv8, os.path.getsize(csv8) / 1e6))
    print()

    def mb(v):
        return "%.1f" % (v / 1e6) if v else "n/a"

    print("| run | file | wall s | peak RSS MB |")
    print("|---|---|---:|---:|")
    for name, label, f in (("c1", "1 channel (`-c 1,2`)", "CSV3"),
                           ("c3", "3 channels (`-c 1,2,3,4 -o 'c3.{col}.psd'`)", "CSV3"),
                           ("c1-8", "1 channel (`-c 1,2`)", "CSV8"),
                           ("c8", "8 channels (`-c 1,2,...,9 -o 'c8.{col}.psd'`)", "CSV8")):
        print("| %s | %s | %.3f | %s |" % (label, f, wall[name], mb(rss[name])))
    if "ref3" in wall:
        print("| pandas.read_csv + scipy.signal.welch, every column | CSV3 | %.3f | %s |"
              % (wall["ref3"], mb(rss["ref3"])))
    print()
    print("3 channels / 1 channel (wall, CSV3): %.2f; 8 channels / 1 channel (wall, CSV8): %.2f"
          % (wall["c3"] / wall["c1"], wall["c8"] / wall["c1-8"]))
    if "ref3" in wall:
        print("3 channels / pandas+scipy on the same 3 columns (wall, CSV3): %.2f" % (wall["c3"] / wall["ref3"]))
    if rss["c8"] and rss["c1-8"]:
        print("peak RSS per extra channel: (RSS 8 channels - RSS 1 channel, both on CSV8) / 7 = %.2f MB"
              % ((rss["c8"] - rss["c1-8"]) / 7 / 1e6))
    else:
        print("peak RSS per extra channel: n/a (peak RSS not measured)")
    print("check: the first column's PSD of the 3-channel run = the 1-channel run's, and of the 8-channel run "
          "= its 1-channel run's, byte for byte")
    print("all channel runs (s): " + "; ".join(
        "%s %s" % (label, " ".join("%.3f" % w for w in runs[name][0]))
        for name, label in (("c1", "1 channel of CSV3"), ("c3", "3 channels of CSV3"),
                            ("c1-8", "1 channel of CSV8"), ("c8", "8 channels of CSV8"))))


if __name__ == "__main__":
    main()
