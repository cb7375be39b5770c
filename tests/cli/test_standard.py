#!/usr/bin/env python3
"""The standard convention and the confidence bounds of spectrel's csv, end
to end.

Run with a python3 that has numpy and scipy, and with SPECTREL naming the
built program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tests/cli/test_standard.py

- Every line of `--convention standard --format csv` is compared with
  scipy.signal.welch on the same single-precision samples (periodic Hann or
  boxcar window, half overlap, each segment's mean removed or kept, density
  scaling), for a noisy tone with a time column, the same amplitudes read
  with --rate, and examples/vibration.txt, under both windows, with and
  without mean removal. The program stores single-precision values between
  its stages, so the two agree to float rounding only: a line may differ by
  RTOL of itself plus FLOOR of the sum of all lines (the lines some 1e-14
  below the total are float noise in both).
- The dof column is Welch's effective degrees of freedom of K half-
  overlapping segments (half of it on DC and Nyquist), and lower and upper
  are the line times nu / chi2.ppf((1 +- P) / 2, nu) from scipy.stats.
- Coverage: on Gaussian white noise of known variance s2 the share of lines
  whose bounds miss the true level is 1 - P within binomial limits, in both
  conventions and under both windows. The true level of a line between DC
  and Nyquist: the standard convention divides the power of each segment's
  windowed transform, s2 * sum(w^2) on average, by fs * sum(w^2) and doubles
  it: 2 s2 / fs. The classic one scales the window to a mean square of 1 and
  divides |X/n|^2, s2 / n on average, by df = 1 / ((n - 1) dt) and doubles
  it: 2 s2 (n - 1) dt / n.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip.
"""

import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import signal, stats

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")

RTOL = 1e-3     # of the line itself
FLOOR = 1e-13   # of the sum of the lines

PROGRAM = None


def program_from_env():
    """The program SPECTREL names, as an absolute path; an AssertionError
    (the tests fail, never skip) when it is not set or not executable."""
    prog = os.environ.get("SPECTREL")
    if not prog:
        raise AssertionError("SPECTREL is not set: set it to the built program, e.g. SPECTREL=build/dev/spectrel")
    if not (os.path.isfile(prog) and os.access(prog, os.X_OK)):
        raise AssertionError("SPECTREL=%s is not an executable file" % prog)
    return os.path.abspath(prog)


def setUpModule():
    global PROGRAM
    PROGRAM = program_from_env()


def spectrel(args, cwd):
    r = subprocess.run([PROGRAM] + list(args), cwd=cwd, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError("spectrel %s: status %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def read_csv(path):
    """The "# key: value" lines as a dict, the header row, the rows as an array."""
    head = {}
    header = None
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if header is None and line.startswith("# "):
                key, _, value = line[2:].partition(": ")
                head[key] = value
            elif header is None:
                header = line
            else:
                rows.append([float(v) for v in line.split(",")])
    return head, header, np.array(rows)


def welch_dof(K, window):
    """Welch's effective degrees of freedom of K half-overlapping segments."""
    rho = 1.0 / 6.0 if window == "hann" else 0.5
    return 2.0 * K / (1.0 + 2.0 * rho * rho * (1.0 - 1.0 / K))


def segments(N, n):
    return 1 + (N - n) // (n // 2)


def write_pairs(path, t, x):
    with open(path, "w") as f:
        f.writelines("%.10g %.9g\n" % (a, b) for a, b in zip(t, x.astype(np.float64)))


def write_amplitudes(path, x, header="accel"):
    with open(path, "w") as f:
        f.write(header + "\n")
        f.writelines("%.9g\n" % v for v in x.astype(np.float64))


def read_pairs(path):
    """Times as doubles and amplitudes as single precision, as the program reads them."""
    d = np.loadtxt(path, dtype=np.float64)
    return d[:, 0], d[:, 1].astype(np.float32)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class StandardMatchesWelch(Scratch):
    def test_every_line_equals_scipy_welch(self):
        # A tone on white noise with an offset (so that the mean matters),
        # at a rate whose written times make fs a little off 3000.
        rng = np.random.default_rng(20261215)
        N = 20000
        t = np.arange(N) / 3000.0
        x = (0.7 + 0.8 * np.sin(2 * np.pi * 437.3 * t) + 1.5 * rng.standard_normal(N)).astype(np.float32)
        write_pairs(self.path("tone.txt"), t, x)
        write_amplitudes(self.path("amps.txt"), x)
        tt, xx = read_pairs(self.path("tone.txt"))
        self.assertTrue(np.array_equal(xx, x))
        fs_tone = (N - 1) / (tt[-1] - tt[0])
        ev, ex = read_pairs(EXAMPLE)
        fs_example = (len(ev) - 1) / (ev[-1] - ev[0])

        records = [
            # name, extra arguments, samples, fs, n
            ("tone.txt", ["-n", "1024"], x, fs_tone, 1024),
            ("amps.txt", ["-c", "1", "--rate", "3000", "-n", "512"], x, 3000.0, 512),
            (EXAMPLE, [], ex, fs_example, 4096),   # the default segment
        ]
        for name, extra, samples, fs, n in records:
            for window in ("hann", "rect"):
                for mean in (True, False):
                    case = "%s %s %s %s" % (os.path.basename(name), " ".join(extra), window,
                                            "mean" if mean else "no-mean")
                    with self.subTest(case):
                        args = ["-q", "--convention", "standard", "--format", "csv", "-w", window,
                                "--mean" if mean else "--no-mean", "-o", "out.csv"] + extra + [name]
                        spectrel(args, self.dir)
                        head, header, rows = read_csv(self.path("out.csv"))
                        self.assertEqual(header, "frequency,psd,dof,lower,upper")
                        self.assertEqual(int(head["n"]), n)
                        self.assertEqual(head["convention"], "standard")
                        self.assertEqual(float(head["sample_rate"]), fs)
                        self.assertEqual(float(head["df"]), fs / n)
                        K = segments(len(samples), n)
                        self.assertEqual(int(head["averages"]), K)

                        f, want = signal.welch(samples.astype(np.float64), fs=fs,
                                               window="hann" if window == "hann" else "boxcar",
                                               nperseg=n, noverlap=n // 2,
                                               detrend="constant" if mean else False,
                                               scaling="density", return_onesided=True)
                        self.assertEqual(rows.shape, (n // 2 + 1, 5))
                        np.testing.assert_allclose(rows[:, 0], f, rtol=1e-12, atol=0)
                        got = rows[:, 1]
                        total = want.sum()
                        diff = np.abs(got - want)
                        clear = want >= 1e-10 * total
                        worst_rel = np.max(diff[clear] / want[clear])
                        worst_abs = np.max(diff) / total
                        print("\n  %-40s n %5d K %3d: largest relative difference %.3g over %d of %d lines"
                              " (those above 1e-10 of the total); largest difference %.3g of the total"
                              % (case, n, K, worst_rel, clear.sum(), len(want), worst_abs), end="")
                        bad = np.nonzero(diff > RTOL * want + FLOOR * total)[0]
                        self.assertEqual(len(bad), 0, "lines %s: got %s, scipy %s (total %g)" %
                                         (bad[:5], got[bad[:5]], want[bad[:5]], total))


class BoundsAreChiSquareFactors(Scratch):
    def test_dof_and_bounds_of_each_line(self):
        rng = np.random.default_rng(7)
        N = 5000
        x = rng.standard_normal(N).astype(np.float32)
        write_amplitudes(self.path("noise.txt"), x)
        for conv in ("classic", "standard"):
            for window in ("hann", "rect"):
                for P, n in ((0.9, 256), (0.8, 64), (0.99, 1024), (0.5, 4096)):
                    with self.subTest(conv=conv, window=window, P=P, n=n):
                        spectrel(["-q", "--format", "csv", "--convention", conv, "-w", window, "--confidence",
                                  repr(P), "-n", str(n), "-c", "1", "--rate", "100", "-o", "b.csv",
                                  "noise.txt"], self.dir)
                        head, _, rows = read_csv(self.path("b.csv"))
                        K = segments(N, n)
                        nu = welch_dof(K, window)
                        self.assertEqual(float(head["confidence"]), P)
                        self.assertAlmostEqual(float(head["dof"]) / nu, 1.0, delta=1e-14)
                        edge = np.zeros(len(rows), dtype=bool)
                        edge[0] = True
                        if conv == "standard":
                            edge[-1] = True
                        np.testing.assert_allclose(rows[~edge, 2], nu, rtol=1e-14)
                        np.testing.assert_allclose(rows[edge, 2], nu / 2, rtol=1e-14)
                        for sel, v in ((~edge, nu), (edge, nu / 2)):
                            r = rows[sel & (rows[:, 1] > 0)]
                            self.assertGreater(len(r), 0)
                            lower = v / stats.chi2.ppf((1 + P) / 2, v)
                            upper = v / stats.chi2.ppf((1 - P) / 2, v)
                            np.testing.assert_allclose(r[:, 3] / r[:, 1], lower, rtol=1e-10)
                            np.testing.assert_allclose(r[:, 4] / r[:, 1], upper, rtol=1e-10)


class Coverage(Scratch):
    SIGMA = 2.5
    FS = 1000.0
    LEVELS = (0.9, 0.8)
    Z = 4.0   # binomial limits, in standard deviations

    def test_bounds_hold_the_true_level_as_often_as_p(self):
        # Short records at a given n, where Welch's formula for few
        # segments matters; long ones at the default segment.
        regimes = [
            ("n 1024, 8192 samples", ["-n", "1024"], 8192, 16, 1),
            ("default n, 131072 samples", [], 131072, 4, 100),
        ]
        results = {}
        for regime, extra, N, nrec, seed0 in regimes:
            for r in range(nrec):
                rng = np.random.default_rng(seed0 + r)
                x = (self.SIGMA * rng.standard_normal(N)).astype(np.float32)
                write_amplitudes(self.path("w.txt"), x)
                for conv in ("classic", "standard"):
                    for window in ("hann", "rect"):
                        for P in self.LEVELS:
                            spectrel(["-q", "--format", "csv", "--convention", conv, "-w", window,
                                      "--confidence", repr(P), "-c", "1", "--rate", repr(self.FS), "-o", "w.csv"]
                                     + extra + ["w.txt"], self.dir)
                            head, _, rows = read_csv(self.path("w.csv"))
                            n = int(head["n"])
                            self.assertEqual(n, 1024 if extra else 2048)
                            dt = 1.0 / self.FS
                            if conv == "standard":
                                truth = 2 * self.SIGMA ** 2 / self.FS
                                self.assertAlmostEqual(float(head["df"]) / (self.FS / n), 1.0, delta=1e-12)
                            else:
                                truth = 2 * self.SIGMA ** 2 * (n - 1) * dt / n
                                self.assertAlmostEqual(float(head["df"]) * (n - 1) * dt, 1.0, delta=1e-12)
                            lines = rows[4:n // 2:4]
                            miss = (lines[:, 3] > truth) | (lines[:, 4] < truth)
                            key = (regime, conv, window, P)
                            m, k, s, v = results.get(key, (0, 0, 0.0, 0.0))
                            # Each line scatters about the truth by
                            # sqrt(2 / nu) of it.
                            results[key] = (m + len(lines), k + int(miss.sum()),
                                            s + float(np.sum(lines[:, 1])) / truth,
                                            v + len(lines) * 2.0 / float(head["dof"]))
                            self.assertEqual(float(head["confidence"]), P)
        for (regime, conv, window, P), (m, k, s, v) in sorted(results.items()):
            expect = m * (1 - P)
            sd = np.sqrt(m * P * (1 - P))
            print("\n  %-26s %-8s %-4s P %.1f: %4d of %4d lines miss (%.4f; 1 - P = %.1f, limits %.4f to %.4f);"
                  " mean PSD / true level %.4f (+- %.4f)"
                  % (regime, conv, window, P, k, m, k / m, 1 - P, (expect - self.Z * sd) / m,
                     (expect + self.Z * sd) / m, s / m, np.sqrt(v) / m), end="")
            with self.subTest(regime=regime, conv=conv, window=window, P=P):
                self.assertLessEqual(abs(k - expect), self.Z * sd)
                self.assertLess(abs(s / m - 1.0), self.Z * np.sqrt(v) / m)


if __name__ == "__main__":
    unittest.main(verbosity=2)
