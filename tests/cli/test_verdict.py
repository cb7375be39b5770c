#!/usr/bin/env python3
"""The verdict at a profile's edges, end to end, on records whose true PSD is
the profile.

Run with a python3 that has numpy, and with SPECTREL naming the built
program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tests/cli/test_verdict.py

Each record is Gaussian noise shaped in one transform to the profile (its
true PSD the profile's level on every bin of the band, nothing outside it),
from a fixed seed, 2^21 samples at 8192 samples/s: 255 averages at the
largest segment. The table runs every profile (sharp ends, sloped ends, a
step inside) under both windows for every n from 1024 to 16384, and asserts:

- with --edge-lines list (the default) the channel passes at every n: the
  verdict does not flip with n;
- the edge lines are the lines whose main lobe (+/-2 lines Hann, +/-1 rect,
  in bins of fs/n) reaches past the profile's ends, and, with a step, also
  lines beside it; none is judged, so lines + edge_line_count is the band's
  line count;
- with --edge-lines judge the same lines are judged: the lines outside are
  the listed ones plus the edge lines outside, and the channel fails exactly
  when one of those is; in the standard convention with the band's ends on
  lines (as here) the end lines see half their lobe empty, about -3 dB,
  outside +/-2 dB, so there judge mode fails at every n (sharp and stepped
  profiles, flat at their ends) while list mode passes.

Then a record with two failing stretches (its drive raised over two parts of
the band): the ranges are the runs of adjacent lines outside, the worst
first, each with its count of lines; and a run over several records ends its
summary and its JSON with the overall verdict naming the channels that
failed.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip.
"""

import json
import os
import subprocess
import tempfile
import unittest

import numpy as np

FS = 8192.0
SAMPLES = 1 << 21
SIZES = (1024, 2048, 4096, 8192, 16384)
TOL_DB = 2.0
SEED = 20270105

# name -> (profile text, its breakpoints as (f, level) for the record)
PROFILES = {
    "sharp": "32 0.01\n2048 0.01\n",
    "sloped": "64 +12 dB/oct\n256 0.04\n512 0.04\n2048 -12 dB/oct\n",
    "step": "32 0.01\n256 0.01\n257 0.04\n2048 0.04\n",
}

PROGRAM = None


def program_from_env():
    prog = os.environ.get("SPECTREL")
    if not prog:
        raise AssertionError("SPECTREL is not set: set it to the built program, e.g. SPECTREL=build/dev/spectrel")
    if not (os.path.isfile(prog) and os.access(prog, os.X_OK)):
        raise AssertionError("SPECTREL=%s is not an executable file" % prog)
    return os.path.abspath(prog)


def setUpModule():
    global PROGRAM
    PROGRAM = program_from_env()


def breakpoints(text):
    """The profile's breakpoints, slopes resolved (as spectrel reads them)."""
    rows = []
    for line in text.splitlines():
        w = line.split()
        rows.append((float(w[0]), float(w[1]), len(w) > 2))
    first = next(k for k, r in enumerate(rows) if not r[2])
    levels = [None] * len(rows)
    levels[first] = rows[first][1]
    b = lambda db: db / (10.0 * np.log10(2.0))
    for k in range(first - 1, -1, -1):
        levels[k] = levels[k + 1] * (rows[k][0] / rows[k + 1][0]) ** b(rows[k][1])
    for k in range(first + 1, len(rows)):
        levels[k] = levels[k - 1] * (rows[k][0] / rows[k - 1][0]) ** b(rows[k][1]) if rows[k][2] else rows[k][1]
    return [(r[0], l) for r, l in zip(rows, levels)]


def level_at(points, f):
    """The profile's level at the frequencies f (log-log), 0 outside it."""
    fp = np.array([p[0] for p in points])
    lp = np.log(np.array([p[1] for p in points]))
    out = np.zeros_like(f)
    inside = (f >= fp[0]) & (f <= fp[-1])
    out[inside] = np.exp(np.interp(np.log(f[inside]), np.log(fp), lp))
    return out


def shaped_noise(points, gains=(), seed=SEED):
    """SAMPLES of noise whose one-sided PSD is the profile's level (times
    each (f1, f2, factor) of gains over its band), nothing outside it."""
    rng = np.random.default_rng(seed)
    f = np.fft.rfftfreq(SAMPLES, 1.0 / FS)
    p = level_at(points, f)
    for f1, f2, factor in gains:
        p[(f >= f1) & (f <= f2)] *= factor
    # E|X|^2 = P N fs / 2 gives a mean square of the sum of P df.
    X = np.sqrt(p * SAMPLES * FS / 4.0) * (rng.standard_normal(f.size) + 1j * rng.standard_normal(f.size))
    X[0] = X[-1] = 0.0
    return np.fft.irfft(X, SAMPLES).astype("<f4")


def run(args, cwd, status=(0, 3)):
    r = subprocess.run([PROGRAM] + list(args), cwd=cwd, capture_output=True, text=True, timeout=300)
    if r.returncode not in status:
        raise AssertionError("spectrel %s: status %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


class EdgeLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="verdict-")
        for name, text in PROFILES.items():
            with open(os.path.join(cls.tmp, name + ".txt"), "w") as f:
                f.write(text)
            shaped_noise(breakpoints(text)).tofile(os.path.join(cls.tmp, name + ".f32"))

    @classmethod
    def tearDownClass(cls):
        for name in os.listdir(cls.tmp):
            os.remove(os.path.join(cls.tmp, name))
        os.rmdir(cls.tmp)

    def verdict(self, name, window, n, mode, convention):
        args = ["-q", "--json", "--raw", "f32le", "--rate", "%g" % FS, "-n", str(n), "-w", window,
                "--convention", convention, "--profile", name + ".txt", "--tol", "%g" % TOL_DB,
                "--format", "csv", "-o", "%s.%s.%d.%s.csv" % (name, window, n, mode), name + ".f32"]
        if mode != "default":
            args[1:1] = ["--edge-lines", mode]
        r = run(args, self.tmp)
        obj = json.loads(r.stdout)
        p = obj["profile"]
        self.assertEqual(r.returncode, 0 if p["pass"] else 3, r.stdout)
        return obj, p

    def test_table_of_edge_verdicts(self):
        for convention in ("standard", "classic"):
            for name, text in PROFILES.items():
                points = breakpoints(text)
                f1, fn = points[0][0], points[-1][0]
                for window, lobe in (("hann", 2), ("rect", 1)):
                    for n in SIZES:
                        with self.subTest(convention=convention, profile=name, window=window, n=n):
                            self.one_case(name, points, f1, fn, window, lobe, n, convention)

    def one_case(self, name, points, f1, fn, window, lobe, n, convention):
        obj, listed = self.verdict(name, window, n, "default", convention)
        _, judged = self.verdict(name, window, n, "judge", convention)
        df = obj["df"]
        bin_hz = FS / n   # a bin's own width, df itself in the standard convention
        k = np.arange(1, obj["n"] // 2 + 1)
        band = k[(k * df >= f1) & (k * df <= fn)]

        # List mode: the channel passes at every n, nothing outside.
        self.assertTrue(listed["pass"], listed)
        self.assertEqual(listed["outside"], 0)
        self.assertEqual(listed["edge_lines"], "list")
        self.assertEqual(listed["failing"], [])
        self.assertLess(abs(listed["rms_error_pct"]), 10.0)

        # The edge lines: every line whose lobe reaches past an end, and
        # with the step, lines beside it too; none judged.
        past_end = set(int(j) for j in band if (j - lobe) * bin_hz < f1 or (j + lobe) * bin_hz > fn)
        edges = set(int(round(e["frequency"] / df)) for e in listed["edges"])
        self.assertEqual(listed["edge_line_count"], len(listed["edges"]))
        self.assertTrue(past_end <= edges, (sorted(past_end), sorted(edges)))
        beside = edges - past_end
        if name == "step":
            self.assertTrue(beside, sorted(edges))
            # The main lobe over the step, and for the boxcar the lines
            # its sidelobes leak the step into: all within 4 lines of it.
            self.assertTrue(any(abs(j * bin_hz - 256.5) < lobe * bin_hz for j in beside), sorted(beside))
            self.assertTrue(all(abs(j * df - 256.5) < 4 * bin_hz for j in beside), sorted(beside))
        elif name == "sharp":
            self.assertEqual(beside, set())
        self.assertEqual(listed["lines"] + listed["edge_line_count"], len(band))
        # Each edge line's deviation is its line's against the profile's
        # level, as the csv file holds them; its head counts them too.
        head, rows = read_csv(os.path.join(self.tmp, obj["output"]))
        self.assertEqual(head["edge_lines"], ["list"])
        self.assertEqual(head["edge_line_count"], [str(len(edges))])
        self.assertEqual(len(head.get("edge", [])), len(edges))
        for e in listed["edges"]:
            row = rows[int(round(e["frequency"] / df))]
            self.assertEqual(row[0], e["frequency"])
            self.assertAlmostEqual(e["db"], 10.0 * np.log10(row[1] / row[5]), 9)

        # Judge mode: the same lines, the edge lines among those judged.
        self.assertEqual(judged["edge_lines"], "judge")
        self.assertEqual(judged["edges"], listed["edges"])
        self.assertEqual(judged["lines"], len(band))
        edges_out = sum(e["outside"] for e in listed["edges"])
        self.assertEqual(judged["outside"], edges_out)
        self.assertEqual(judged["pass"], edges_out == 0)
        self.assertEqual(sum(r["lines"] for r in judged["failing"]), edges_out)
        if convention == "standard" and name != "sloped":
            # The band's ends are on lines and the profile flat there: each
            # end line has half its lobe outside the drive, about -3 dB,
            # outside +/-2 dB. (At a sloped end the level rises into the
            # lobe's other half, and the end line may be within.)
            for f in (f1, fn):
                e = [e for e in listed["edges"] if e["frequency"] == f]
                self.assertEqual(len(e), 1, (f, listed["edges"]))
                self.assertTrue(e[0]["outside"], e[0])
                self.assertLess(e[0]["db"], -2.0)
            self.assertFalse(judged["pass"])


def read_csv(path):
    """The "# key: value" lines (key -> the values written), and the rows
    (an empty field as NaN)."""
    head = {}
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# "):
                key, _, value = line[2:].partition(": ")
                head.setdefault(key, []).append(value)
            elif not line.startswith("frequency,"):
                rows.append([float(v) if v else np.nan for v in line.split(",")])
    return head, np.array(rows)


class FailingRangesAndOverall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="verdict-")
        with open(os.path.join(cls.tmp, "flat.txt"), "w") as f:
            f.write(PROFILES["sharp"])
        points = breakpoints(PROFILES["sharp"])
        shaped_noise(points).tofile(os.path.join(cls.tmp, "good.f32"))
        # 5 dB over from 300 to 320 Hz, 9 dB over from 1000 to 1010 Hz: two
        # ranges, the narrower the worse.
        shaped_noise(points, gains=((300, 320, 10 ** 0.5), (1000, 1010, 10 ** 0.9)), seed=SEED + 1).tofile(
            os.path.join(cls.tmp, "hot.f32"))

    @classmethod
    def tearDownClass(cls):
        for name in os.listdir(cls.tmp):
            os.remove(os.path.join(cls.tmp, name))
        os.rmdir(cls.tmp)

    def args(self, *more):
        return ["--raw", "f32le", "--rate", "%g" % FS, "-n", "4096", "--convention", "standard",
                "--profile", "flat.txt", "--tol", "%g" % TOL_DB] + list(more)

    def test_ranges_are_merged_and_the_worst_first(self):
        r = run(self.args("-q", "--json", "-o", "hot.psd", "hot.f32"), self.tmp)
        self.assertEqual(r.returncode, 3)
        p = json.loads(r.stdout)["profile"]
        df = FS / 4096
        ranges = p["failing"]
        self.assertEqual(len(ranges), 2, ranges)
        worse, other = ranges
        # Each a run of adjacent lines, its count the lines from low to high.
        for rg in ranges:
            self.assertEqual(rg["lines"], int(round((rg["high"] - rg["low"]) / df)) + 1)
        self.assertLessEqual(worse["low"], 1000.0 + 2 * df)
        self.assertGreaterEqual(worse["high"], 1010.0 - 2 * df)
        self.assertLessEqual(other["low"], 300.0 + 2 * df)
        self.assertGreaterEqual(other["high"], 320.0 - 2 * df)
        self.assertGreater(worse["worst_db"], other["worst_db"])
        self.assertEqual(worse["worst_db"], p["worst_db"])
        self.assertEqual(p["outside"], worse["lines"] + other["lines"])
        # The summary lists them in the same order, with their counts.
        s = run(self.args("-o", "hot.psd", "hot.f32"), self.tmp).stdout
        lines = [l for l in s.splitlines() if l.startswith("  outside ")]
        self.assertEqual(len(lines), 2, s)
        self.assertIn("worst %+.3g dB (%d lines)" % (worse["worst_db"], worse["lines"]), lines[0])
        self.assertIn("worst %+.3g dB (%d lines)" % (other["worst_db"], other["lines"]), lines[1])

    def test_summary_names_the_edge_lines(self):
        # At n = 4096, lines 2 Hz apart: the lobe of lines 16 and 17 (32 and
        # 34 Hz) reaches below 32 Hz, that of 1023 and 1024 above 2048 Hz;
        # the end lines themselves at about -3 dB, outside +/-2 dB.
        rule = "(the Hann window's main lobe, +/-2 lines, past an end or a step of the profile)"
        s = run(self.args("-o", "good.psd", "good.f32"), self.tmp).stdout
        self.assertIn("  edges     4 edge lines, listed, not judged %s\n" % rule, s)
        edges = [l for l in s.splitlines() if l.startswith("  edge      ")]
        self.assertEqual([l.split()[1] for l in edges], ["32", "34", "2046", "2048"], s)
        self.assertEqual([l.endswith(", outside +/-2 dB") for l in edges], [True, False, False, True], s)
        self.assertIn("  profile   flat.txt, 32 to 2048 Hz: PASS\n", s)
        j = run(self.args("--edge-lines", "judge", "-o", "good.psd", "good.f32"), self.tmp)
        self.assertEqual(j.returncode, 3)
        self.assertIn("  edges     4 edge lines, judged as the others %s\n" % rule, j.stdout)
        self.assertIn("  profile   flat.txt, 32 to 2048 Hz: FAIL\n", j.stdout)
        self.assertIn("  outside   32 to 32 Hz, worst ", j.stdout)
        # The rectangular window: a lobe of +/-1 line, one edge line at each end.
        r = run(self.args("-w", "rect", "-o", "good.psd", "good.f32"), self.tmp).stdout
        self.assertIn("  edges     2 edge lines, listed, not judged (the rectangular window's main lobe, +/-1 line, "
                      "past an end or a step of the profile)\n", r)
        # A band narrower than the lobe: every line an edge line, none
        # judged, and no verdict but a failing one.
        with open(os.path.join(self.tmp, "narrow.txt"), "w") as f:
            f.write("1000 0.01\n1002 0.01\n")
        n = run(["--raw", "f32le", "--rate", "%g" % FS, "-n", "4096", "--convention", "standard",
                 "--profile", "narrow.txt", "-o", "good.psd", "good.f32"], self.tmp)
        self.assertEqual(n.returncode, 3)
        self.assertIn("  lines     none checked from 1000 to 1002 Hz: each is an edge line\n", n.stdout)
        self.assertIn("  edges     2 edge lines, listed, not judged", n.stdout)

    def test_overall_verdict_of_several_records(self):
        one = run(self.args("good.f32"), self.tmp)
        self.assertEqual(one.returncode, 0)
        self.assertNotIn("overall", one.stdout)   # one channel: no overall line
        r = run(self.args("good.f32", "hot.f32", "missing.f32"), self.tmp, status=(1,))
        self.assertTrue(r.stdout.endswith(
            "overall   FAIL: 1 of 3 channels out of tolerance: hot.f32 (profile); not analysed: missing.f32\n"),
            r.stdout)
        r = run(self.args("good.f32", "hot.f32"), self.tmp)
        self.assertEqual(r.returncode, 3)
        self.assertTrue(r.stdout.endswith("overall   FAIL: 1 of 2 channels out of tolerance: hot.f32 (profile)\n"),
                        r.stdout)
        os.symlink("good.f32", os.path.join(self.tmp, "again.f32"))
        r = run(self.args("good.f32", "again.f32"), self.tmp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.endswith("overall   PASS: every check of the 2 channels within its tolerance\n"),
                        r.stdout)
        # The JSON: one object per channel, then the overall verdict.
        r = run(self.args("--json", "good.f32", "hot.f32"), self.tmp)
        objs = [json.loads(l) for l in r.stdout.splitlines()]
        self.assertEqual(len(objs), 3)
        self.assertEqual([o.get("input") for o in objs[:2]], ["good.f32", "hot.f32"])
        self.assertEqual(objs[2], {"overall": {"pass": False, "channels": 2,
                                               "failed": [{"input": "hot.f32", "checks": ["profile"]}],
                                               "not_analysed": []}})
        # Quiet: no summary, so no overall line either.
        self.assertEqual(run(self.args("-q", "good.f32", "hot.f32"), self.tmp).stdout, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
