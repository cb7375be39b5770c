#!/usr/bin/env python3
"""What the command line makes of every segment's spectrum, against scipy:
cross-spectra, coherence and transfer functions (--cross), the spectrogram
and max hold (--spectrogram, --max-hold), the standard convention's overlap
(--overlap), and the stationarity test, end to end.

Run with a python3 that has numpy and scipy, and with SPECTREL naming the
built program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tests/cli/test_spectra.py

scipy is given the same single-precision samples, the periodic Hann window,
the same overlap, each segment's mean removed (detrend='constant') and
density scaling, at the sample rate the program states in its csv head. The
program stores single-precision values between its transform's stages, so
the two agree to float rounding: the comparisons take the lines within 40 dB
of the largest, where the csd, spectrogram and max hold agree within 1e-5 of
the line and the coherence and H1 within 1e-4.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from scipy import signal

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "examples"))
import make_sdof  # noqa: E402
from test_standard import program_from_env  # noqa: E402

PROGRAM = None
FS = 1000.0


def setUpModule():
    global PROGRAM
    PROGRAM = program_from_env()


def run(args, cwd):
    return subprocess.run([PROGRAM] + args, cwd=cwd, capture_output=True, text=True)


def write_table(path, columns, names):
    """A csv table with a time column at FS and the given float32 columns."""
    n = len(columns[0])
    with open(path, "w") as f:
        f.write(",".join(["time"] + names) + "\n")
        for i in range(n):
            f.write("%.6f," % (i / FS) + ",".join("%.9g" % c[i] for c in columns) + "\n")


def read_csv(path):
    """The "# key: value" head as a dict and the rows as a named array."""
    head = {}
    with open(path) as f:
        lines = f.read().splitlines()
    body = [ln for ln in lines if not ln.startswith("#")]
    for ln in lines:
        if ln.startswith("# ") and ": " in ln:
            k, v = ln[2:].split(": ", 1)
            head.setdefault(k, v)
    names = body[0].split(",")
    rows = [[float(x) if x else np.nan for x in ln.split(",")] for ln in body[1:]]
    return head, {k: np.array([r[i] for r in rows]) for i, k in enumerate(names)}


def strong(ref, db=40.0):
    """The lines within db of the largest."""
    ref = np.abs(ref)
    return ref >= ref.max() * 10 ** (-db / 10)


def max_rel(a, b, mask):
    return float(np.max(np.abs(a[mask] - b[mask]) / np.abs(b[mask])))


def noise_pair(n, seed=7):
    """x white noise; y x through a resonant filter, plus independent noise."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(n).astype(np.float32)
    b, a = signal.iirpeak(120.0, 8.0, fs=FS)
    y = (signal.lfilter(b, a, x) * 3.0 + 0.3 * rng.standard_normal(n)).astype(np.float32)
    return x, y


class Cross(unittest.TestCase):
    def test_csd_coherence_and_h1_match_scipy(self):
        x, y = noise_pair(1 << 17)
        n = 1024
        with tempfile.TemporaryDirectory() as d:
            write_table(os.path.join(d, "r.csv"), [x, y], ["in", "out"])
            for pct in (50, 75):
                r = run(["--convention", "standard", "-n", str(n), "--overlap", str(pct), "-c", "time,in,out",
                         "--cross", "in,out", "-o", "r.{col}.psd", "--quiet", "r.csv"], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                head, c = read_csv(os.path.join(d, "r.in-out.cross.csv"))
                fs = float(head["sample_rate"])
                nov = n * pct // 100
                kw = dict(fs=fs, window="hann", nperseg=n, noverlap=nov, detrend="constant", scaling="density")
                # The same single-precision samples, transformed by scipy in
                # double precision.
                xd, yd = x.astype(np.float64), y.astype(np.float64)
                f, pxy = signal.csd(xd, yd, **kw)
                kw.pop("scaling")
                _, coh = signal.coherence(xd, yd, **kw)
                _, pxx = signal.welch(xd, **kw)
                np.testing.assert_allclose(c["frequency"], f, rtol=1e-12, atol=0)
                g = c["csd_mag"] * np.exp(1j * np.radians(c["csd_phase"]))
                m = strong(pxy)
                self.assertLess(max_rel(g, pxy, m), 1e-5, pct)
                h1 = c["h1_mag"] * np.exp(1j * np.radians(c["h1_phase"]))
                self.assertLess(max_rel(c["coherence"], coh, m), 1e-4, pct)
                self.assertLess(max_rel(h1, pxy / pxx, m), 1e-4, pct)
                # H2 = Gyy / Gyx.
                _, pyy = signal.welch(yd, **kw)
                h2 = c["h2_mag"] * np.exp(1j * np.radians(c["h2_phase"]))
                self.assertLess(max_rel(h2, pyy / np.conj(pxy), m), 1e-4, pct)
                # The random errors of Bendat & Piersol with nd = dof / 2.
                nd = float(head["independent_averages"])
                gam = np.sqrt(c["coherence"][m])
                np.testing.assert_allclose(c["h_error"][m], np.sqrt(1 - gam ** 2) / (gam * np.sqrt(2 * nd)),
                                           rtol=1e-9)

    def test_a_channel_with_itself_is_its_psd_with_coherence_one(self):
        x, _ = noise_pair(1 << 15)
        with tempfile.TemporaryDirectory() as d:
            write_table(os.path.join(d, "r.csv"), [x], ["a"])
            r = run(["--convention", "standard", "-n", "512", "--format", "csv", "-c", "time,a", "--cross", "a,2",
                     "--quiet", "-o", "r.psd.csv", "r.csv"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            _, p = read_csv(os.path.join(d, "r.psd.csv"))
            _, c = read_csv(os.path.join(d, "r.a-a.cross.csv"))
            np.testing.assert_allclose(c["csd_mag"], p["psd"], rtol=1e-14)
            np.testing.assert_array_equal(c["csd_phase"], 0.0)
            np.testing.assert_allclose(c["coherence"], 1.0, rtol=1e-12)
            np.testing.assert_allclose(c["h1_mag"], 1.0, rtol=1e-12)

    def test_sdof_transmissibility(self):
        fn, zeta, rate = 50.0, 0.05, 2000.0
        base, resp = make_sdof.make(fn, zeta, rate, 100.0)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "sdof.csv")
            with open(path, "w") as f:
                f.write("time,base,response\n")
                for i in range(base.size):
                    f.write("%.6f,%.9g,%.9g\n" % (i / rate, base[i], resp[i]))
            r = run(["--convention", "standard", "-n", "4096", "-c", "time,base,response", "--cross",
                     "base,response", "--json", "-o", "sdof.{col}.psd", "sdof.csv"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            obj = json.loads(r.stdout.splitlines()[0])
            x = obj["cross"][0]
            df = obj["df"]
            self.assertLessEqual(abs(x["h1_peak_frequency"] - fn), df)
            self.assertLess(abs(x["h1_peak"] - 1 / (2 * zeta)) / (1 / (2 * zeta)), 0.03)
            self.assertGreater(x["mean_coherence"], 0.99)
            head, c = read_csv(os.path.join(d, "sdof.base-response.cross.csv"))
            # H1 follows the filter's own response from fn / 2.5 to 4 fn:
            # within 2 % in magnitude (the window's smoothing at the
            # resonance) and 2 degrees in phase.
            band = (c["frequency"] > 20) & (c["frequency"] < 200)
            num, den = make_sdof.coefficients(fn, zeta, rate)
            _, t = signal.freqz(num, den, c["frequency"][band], fs=float(head["sample_rate"]))
            self.assertLess(np.max(np.abs(c["h1_mag"][band] - np.abs(t)) / np.abs(t)), 0.02)
            self.assertLess(np.max(np.abs(c["h1_phase"][band] - np.degrees(np.angle(t)))), 2.0)


def half_power(f, h, first, last):
    """fn, f1, f2 of |H|'s peak over lines first..last, each half-power
    point interpolated linearly in |H| between the lines either side of the
    crossing; None where the peak is at an end or a crossing is outside."""
    k = first + int(np.argmax(h[first:last + 1]))
    if k in (first, last):
        return None
    half = h[k] / np.sqrt(2)
    df = f[1] - f[0]
    lo = [j for j in range(first, k) if h[j] <= half]
    hi = [j for j in range(k + 1, last + 1) if h[j] <= half]
    if not lo or not hi:
        return None
    j, i = lo[-1], hi[0]
    f1 = f[j + 1] - df * (h[j + 1] - half) / (h[j + 1] - h[j])
    f2 = f[i - 1] + df * (h[i - 1] - half) / (h[i - 1] - h[i])
    return f[k], f1, f2


class CrossFigures(unittest.TestCase):
    """The figures of a pair as an engineer signs them: undefined where a
    channel has no power, over the input's own band without --band, and
    the resonance by the half-power points, against numpy and scipy."""

    RATE, N, FN, ZETA = 2000.0, 4096, 50.0, 0.05
    FN2 = 150.0            # the band-limited pair's resonance
    BAND = (20.0, 400.0)   # its input's band

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        rate = cls.RATE
        base, resp = make_sdof.make(cls.FN, cls.ZETA, rate, 131.072)
        rng = np.random.default_rng(17)
        n = base.size
        # A base driven in its band only, with a floor far below it, and a
        # response through a resonance at FN2 with its own noise, 40 dB
        # below its level: the lines above the band hold noise alone, where
        # |H1| is the noise's over the base's floor.
        sos = signal.butter(8, cls.BAND, btype="band", fs=rate, output="sos")
        bbase = signal.sosfilt(sos, rng.standard_normal(n)) + 1e-6 * rng.standard_normal(n)
        num, den = make_sdof.coefficients(cls.FN2, cls.ZETA, rate)
        bresp = signal.lfilter(num, den, bbase) + 1e-2 * rng.standard_normal(n)
        cols = {"base": base, "response": resp, "zero": np.zeros(n), "const": np.full(n, 2.5),
                "bbase": bbase, "bresp": bresp}
        cls.cols = {k: v.astype(np.float32) for k, v in cols.items()}
        with open(os.path.join(d, "x.csv"), "w") as f:
            f.write("time," + ",".join(cls.cols) + "\n")
            vals = list(cls.cols.values())
            for i in range(n):
                f.write("%.6f," % (i / rate) + ",".join("%.9g" % v[i] for v in vals) + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cross(self, a, b, extra=()):
        """The pair's JSON figures, its csv (head, columns, raw lines) and
        the summary."""
        d = self.tmp.name
        args = ["--convention", "standard", "-n", str(self.N), "-c", "time," + ",".join(self.cols),
                "--cross", a + "," + b, "-o", "x.{col}.psd"] + list(extra) + ["x.csv"]
        r = run(args + ["--json"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The pair is told in its first channel's object.
        x = [o for o in map(json.loads, r.stdout.splitlines()) if o["column"] == a][0]["cross"][0]
        path = os.path.join(d, "x.%s-%s.cross.csv" % (a, b))
        head, c = read_csv(path)
        with open(path) as f:
            raw = [ln for ln in f.read().splitlines() if not ln.startswith("#")][1:]
        s = run(args, d)
        self.assertEqual(s.returncode, 0, s.stderr)
        return x, head, c, raw, s.stdout

    def test_a_channel_without_power_leaves_every_figure_undefined(self):
        # (a, b, extra, the channel named, what the note says of it)
        cases = [
            ("zero", "response", [], "zero", "has no power (every line 0)"),
            ("base", "zero", [], "zero", "has no power (every line 0)"),
            ("const", "response", [], "const", "has no power (every line 0)"),   # its mean removed: 0
            ("const", "response", ["--no-mean"], "const", "is constant (its power is its mean's, at 0 Hz alone)"),
            ("base", "const", ["--no-mean"], "const", "is constant (its power is its mean's, at 0 Hz alone)"),
            ("zero", "response", ["--band", "10:200"], "zero", "has no power (every line 0)"),
        ]
        for a, b, extra, who, what in cases:
            with self.subTest(a=a, b=b, extra=extra):
                x, head, c, raw, summary = self.cross(a, b, extra)
                for key in ("mean_coherence", "h1_peak", "h1_peak_frequency", "fn", "q", "damping_ratio",
                            "half_power"):
                    self.assertIsNone(x[key], key)
                self.assertEqual(x["resonance_note"], "|H1| is undefined or 0 over the band")
                self.assertEqual(x["notes"], [who + " " + what + ": coherence, H1 and H2 are undefined at every line"])
                for key in ("mean_coherence", "h1_peak", "fn", "q", "half_power"):
                    self.assertEqual(head[key], "null", key)
                # coherence, h1, h2 (and their phases, the errors) empty on
                # every line; the csd and frequency written.
                for ln in raw:
                    fields = ln.split(",")
                    self.assertEqual(len(fields), 10, ln)
                    self.assertEqual(fields[3:], [""] * 7, ln)
                    float(fields[0]), float(fields[1])
                self.assertIn("mean coherence undefined over ", summary)
                self.assertIn("|H1| peak undefined\n", summary)
                self.assertIn("note      " + who + " " + what, summary)
                self.assertNotIn("peak 0 at 0 Hz", summary)
                # scipy: the same 0 / 0 where the channel's power is 0.
                if what.startswith("has no power"):
                    with np.errstate(invalid="ignore", divide="ignore"):
                        _, coh = signal.coherence(self.cols[a].astype(np.float64), self.cols[b].astype(np.float64),
                                                  fs=float(head["sample_rate"]), nperseg=self.N, window="hann",
                                                  detrend="constant")
                    self.assertTrue(np.all(np.isnan(coh)))

    def test_sdof_resonance_by_the_half_power_points(self):
        x, head, c, raw, summary = self.cross("base", "response")
        f = c["frequency"]
        df = float(head["df"])
        # The input is white: its band is every line above DC.
        self.assertEqual(x["band_rule"], "input")
        self.assertEqual((x["band_low"], x["band_high"]), (f[1], f[-1]))
        self.assertEqual(x["band_lines"], f.size - 1)
        band = slice(1, f.size)
        # The figures over the band, recomputed from the file's columns.
        nd = float(head["independent_averages"])
        floor = 1 - 0.05 ** (1 / (nd - 1))
        self.assertAlmostEqual(x["coherence_floor"], floor, delta=1e-15)
        self.assertEqual(x["significant_lines"], int(np.sum(c["coherence"][band] > floor)))
        np.testing.assert_allclose(x["mean_coherence"], np.mean(c["coherence"][band]), rtol=1e-12)
        fs = float(head["sample_rate"])
        _, coh = signal.coherence(self.cols["base"].astype(np.float64), self.cols["response"].astype(np.float64),
                                  fs=fs, nperseg=self.N, window="hann", detrend="constant")
        self.assertLess(abs(x["mean_coherence"] - np.mean(coh[band])), 1e-4)
        # The engine's half-power points are numpy's from the same |H1|.
        fn, f1, f2 = half_power(f, c["h1_mag"], 1, f.size - 1)
        self.assertEqual(x["fn"], fn)
        np.testing.assert_allclose(x["half_power"], [f1, f2], rtol=1e-12)
        np.testing.assert_allclose(x["q"], fn / (f2 - f1), rtol=1e-12)
        np.testing.assert_allclose(x["damping_ratio"], (f2 - f1) / (2 * fn), rtol=1e-12)
        self.assertEqual(float(head["fn"]), x["fn"])
        self.assertEqual(float(head["q"]), x["q"])
        self.assertEqual(head["half_power"], "%r,%r" % tuple(x["half_power"]))
        # Against the system's own response (the filter on a fine grid, its
        # half-power points found the same way): fn within one line, Q and
        # the damping ratio within 5 % (the Hann window widens a resonance
        # 10 lines wide by some 3 %).
        fine = np.linspace(30.0, 70.0, 40001)
        num, den = make_sdof.coefficients(self.FN, self.ZETA, fs)
        _, t = signal.freqz(num, den, fine, fs=fs)
        tfn, t1, t2 = half_power(fine, np.abs(t), 0, fine.size - 1)
        self.assertLessEqual(abs(x["fn"] - tfn), df)
        self.assertLess(abs(x["q"] - tfn / (t2 - t1)) / (tfn / (t2 - t1)), 0.05)
        self.assertLess(abs(x["damping_ratio"] - self.ZETA) / self.ZETA, 0.05)
        self.assertIn("            resonance fn %.6g Hz, Q %.4g, damping ratio %.4g (half-power points %.6g and "
                      "%.6g Hz)\n" % (x["fn"], x["q"], x["damping_ratio"], f1, f2), summary)
        self.assertIn("            lines     %d, where base has its power (its PSD within 20 dB of its level, "
                      "a running median of 9 lines); %d above coherence %.3g, chance's 95 %% level\n" %
                      (x["band_lines"], x["significant_lines"], floor), summary)
        self.assertEqual(x["notes"], [])

    def test_without_band_the_figures_leave_the_lines_above_the_input(self):
        x, head, c, raw, summary = self.cross("bbase", "bresp")
        f = c["frequency"]
        fs = float(head["sample_rate"])
        # The input's own band: where its PSD (scipy's, the same estimate)
        # is within 20 dB of its running median's highest.
        _, pxx = signal.welch(self.cols["bbase"].astype(np.float64), fs=fs, nperseg=self.N, window="hann",
                              detrend="constant")
        # The running median over 9 lines, its span shortened at the ends
        # (an even count takes the upper of the two middle values).
        g = pxx[1:]
        med = np.array([np.sort(g[max(0, j - 4):j + 5])[len(g[max(0, j - 4):j + 5]) // 2] for j in range(g.size)])
        inside = np.nonzero(med >= med.max() / 100)[0] + 1
        self.assertEqual(x["band_rule"], "input")
        self.assertEqual((x["band_low"], x["band_high"]), (f[inside[0]], f[inside[-1]]))
        self.assertGreater(x["band_low"], 10.0)
        self.assertLess(x["band_high"], 500.0)
        band = slice(inside[0], inside[-1] + 1)
        self.assertEqual(x["band_lines"], inside[-1] - inside[0] + 1)
        np.testing.assert_allclose(x["mean_coherence"], np.mean(c["coherence"][band]), rtol=1e-12)
        # The peak is the resonance's, not noise's above the band, where
        # |H1| of the lines over the whole file is larger.
        self.assertLessEqual(abs(x["h1_peak_frequency"] - self.FN2), float(head["df"]))
        self.assertEqual(x["h1_peak"], np.max(c["h1_mag"][band]))
        self.assertGreater(np.max(c["h1_mag"][1:]), 10 * x["h1_peak"])
        self.assertGreater(x["mean_coherence"], 0.9)
        self.assertLess(np.mean(c["coherence"][1:]), x["mean_coherence"] - 0.3)
        self.assertIn("where bbase has its power", summary)
        # With --band, the user's band holds.
        y, yhead, _, _, ysummary = self.cross("bbase", "bresp", ["--band", "10:300"])
        self.assertEqual((y["band_rule"], y["band_low"], y["band_high"]), ("band", 10.0, 300.0))
        self.assertEqual(yhead["band"], "10,300")
        self.assertIn("mean coherence %.4g over 10 to 300 Hz" % y["mean_coherence"], ysummary)
        self.assertIn(", the band of --band; ", ysummary)

    def test_a_resonance_not_inside_the_band_is_undefined(self):
        df = self.RATE / self.N
        # (band, why): the peak at the band's top line; at its lowest;
        # the peak inside but a half-power point outside.
        cases = [
            ("40:%.6f" % (self.FN - 0.6 * df), "|H1|'s peak is at the band's edge"),
            ("%.6f:80" % (self.FN + 0.6 * df), "|H1|'s peak is at the band's edge"),
            ("49:70", "|H1| does not fall to half power (-3 dB) below its peak within the band"),
            ("30:51", "|H1| does not fall to half power (-3 dB) above its peak within the band"),
        ]
        for band, why in cases:
            with self.subTest(band=band):
                x, head, c, _, summary = self.cross("base", "response", ["--band", band])
                self.assertIsNotNone(x["h1_peak"])
                for key in ("fn", "q", "damping_ratio", "half_power"):
                    self.assertIsNone(x[key], key)
                    self.assertEqual(head[key], "null", key)
                self.assertEqual(x["resonance_note"], why)
                self.assertEqual(head["resonance_note"], json.dumps(why))
                self.assertIn("            resonance undefined: " + why + "\n", summary)
                lo, hi = (float(v) for v in band.split(":"))
                inside = np.nonzero((c["frequency"] >= lo) & (c["frequency"] <= hi))[0]
                k = inside[np.argmax(c["h1_mag"][inside])]
                self.assertEqual(x["h1_peak_frequency"], c["frequency"][k])
                self.assertEqual(half_power(c["frequency"], c["h1_mag"], inside[0], inside[-1]), None)

    def test_a_band_without_lines_has_no_figures(self):
        x, head, _, _, summary = self.cross("base", "response", ["--band", "1200:1500"])
        self.assertEqual(x["band_lines"], 0)
        for key in ("mean_coherence", "h1_peak", "h1_peak_frequency", "fn", "q"):
            self.assertIsNone(x[key], key)
        self.assertEqual(x["resonance_note"], "the band holds no line")
        self.assertIn("mean coherence undefined over 1200 to 1500 Hz; |H1| peak undefined\n", summary)


class Segments(unittest.TestCase):
    def test_spectrogram_and_max_hold_match_scipy(self):
        x, _ = noise_pair(1 << 14, seed=3)
        x[6000:9000] *= 4.0   # a burst, for the max hold
        n = 256
        with tempfile.TemporaryDirectory() as d:
            write_table(os.path.join(d, "r.csv"), [x], ["a"])
            r = run(["--convention", "standard", "-n", str(n), "--overlap", "75", "--format", "csv", "-c", "time,a",
                     "--max-hold", "--spectrogram", "s.npy", "--quiet", "-o", "r.psd.csv", "r.csv"], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            r2 = run(["--convention", "standard", "-n", str(n), "--overlap", "75", "--format", "csv", "-c",
                      "time,a", "--spectrogram", "s.csv", "--quiet", "-o", "r2.psd.csv", "r.csv"], d)
            self.assertEqual(r2.returncode, 0, r2.stderr)
            head, p = read_csv(os.path.join(d, "r.psd.csv"))
            fs = float(head["sample_rate"])
            xd = x.astype(np.float64)
            f, t, sxx = signal.spectrogram(xd, fs=fs, window="hann", nperseg=n, noverlap=3 * n // 4,
                                           detrend="constant", scaling="density", mode="psd")
            a = np.load(os.path.join(d, "s.npy"))
            self.assertEqual(a.shape, (len(t) + 1, len(f) + 1))
            self.assertTrue(np.isnan(a[0, 0]))
            np.testing.assert_allclose(a[0, 1:], f, rtol=1e-12)
            # Start times: scipy gives each segment's middle.
            np.testing.assert_allclose(a[1:, 0], t - (n / 2) / fs, rtol=0, atol=1e-9)
            frames = a[1:, 1:].T
            m = strong(sxx)
            self.assertLess(max_rel(frames, sxx, m), 1e-5)
            # The long table holds the same values, a row per segment and line.
            rows = np.loadtxt(os.path.join(d, "s.csv"), delimiter=",", skiprows=1)
            self.assertEqual(rows.shape, (len(t) * len(f), 4))
            np.testing.assert_allclose(rows[:, 3].reshape(len(t), len(f)), a[1:, 1:], rtol=1e-15)
            # Max hold: the largest frame at each line; the mean, welch's.
            held = sxx.max(axis=1)
            self.assertLess(max_rel(p["max_hold"], held, strong(held)), 1e-5)
            _, pxx = signal.welch(xd, fs=fs, window="hann", nperseg=n, noverlap=3 * n // 4, detrend="constant")
            self.assertLess(max_rel(p["psd"], pxx, strong(pxx)), 1e-5)

    def test_overlaps_match_welch(self):
        x, _ = noise_pair(20000, seed=11)
        n = 512
        with tempfile.TemporaryDirectory() as d:
            write_table(os.path.join(d, "r.csv"), [x], ["a"])
            for pct in (0, 10, 33.3, 50, 75, 90, 95):
                r = run(["--convention", "standard", "-n", str(n), "--overlap", str(pct), "--format", "csv", "-c",
                         "time,a", "--quiet", "-o", "r.psd.csv", "r.csv"], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                head, p = read_csv(os.path.join(d, "r.psd.csv"))
                nov = int(n * pct / 100)
                _, pxx = signal.welch(x.astype(np.float64), fs=float(head["sample_rate"]), window="hann",
                                      nperseg=n, noverlap=nov,
                                      detrend="constant")
                segs = 1 + (len(x) - n) // (n - nov)
                self.assertEqual(int(head["averages"]), segs, pct)
                self.assertLess(max_rel(p["psd"], pxx, strong(pxx)), 1e-5, pct)
                self.assertEqual(float(head["overlap_pct"]), 100.0 * nov / n)


def unique_keys(pairs):
    """A JSON object's keys, each written once: a strict reader refuses a key written twice."""
    keys = [k for k, _ in pairs]
    twice = sorted({k for k in keys if keys.count(k) > 1})
    if twice:
        raise AssertionError("keys written twice: %s" % twice)
    return dict(pairs)


class Stationarity(unittest.TestCase):
    def test_stationary_records_pass_and_a_ramped_one_fails(self):
        # At 5 % the test rejects one stationary record in twenty: of 20
        # records of white noise, 4 or more fail with probability 1.6 %.
        fails = 0
        with tempfile.TemporaryDirectory() as d:
            for seed in range(20):
                x = np.random.default_rng(seed).standard_normal(1 << 16).astype(np.float32)
                np.savetxt(os.path.join(d, "s.txt"), np.c_[np.arange(x.size) / FS, x], fmt="%.6f %.9g")
                r = run(["-n", "512", "--json", "-o", "s.psd", "s.txt"], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                s = json.loads(r.stdout)["stationarity"]
                self.assertEqual(s["test"], "reverse_arrangements")
                self.assertEqual(s["pass"], s["bounds"][0] <= s["statistic"] <= s["bounds"][1])
                fails += not s["pass"]
            self.assertLess(fails, 4)
            # The rms rising by 60 % over the record: a trend upwards, so
            # fewer reverse arrangements than the bounds allow.
            x = np.random.default_rng(99).standard_normal(1 << 16)
            ramp = (x * np.linspace(1.0, 1.6, x.size)).astype(np.float32)
            np.savetxt(os.path.join(d, "r.txt"), np.c_[np.arange(x.size) / FS, ramp], fmt="%.6f %.9g")
            r = run(["-n", "512", "--json", "-o", "r.psd", "r.txt"], d)
            whole = json.loads(r.stdout, object_pairs_hook=unique_keys)
            self.assertEqual(len(whole["notes"]), 1)
            q = whole["stationarity"]
            self.assertFalse(q["pass"])
            self.assertLess(q["statistic"], q["bounds"][0])
            r = run(["-n", "512", "-o", "r.psd", "r.txt"], d)
            self.assertIn("stationary NO", r.stdout)
            self.assertIn("note      the record is not stationary", r.stdout)


class Mistakes(unittest.TestCase):
    def test_each_mistake_is_told_and_nothing_written(self):
        x, y = noise_pair(4096)
        cases = [
            (["-n", "256", "--overlap", "75"], 2, "--overlap goes with --convention standard"),
            (["--convention", "standard", "-n", "256", "--overlap", "96"], 2, "is not a percent from 0 to 95"),
            (["--convention", "standard", "-n", "256", "--overlap", "x"], 2, "is not a percent from 0 to 95"),
            (["-n", "256", "--cross", "in,out"], 2, "--cross goes with --convention standard"),
            (["--convention", "standard", "-n", "256", "--cross", "in"], 2, "is not two columns A,B"),
            (["--convention", "standard", "-n", "256", "--cross", "in,out,x"], 2, "is not two columns A,B"),
            (["--convention", "standard", "-n", "256", "-c", "time,in,out", "-o", "r.{col}.psd", "--cross",
              "in,nope"], 1, "--cross in,nope: nope is not a column analysed (-c)"),
            (["-n", "256", "--max-hold"], 2, "--max-hold: the max hold is a column of --format csv"),
            (["-n", "256", "--spectrogram", "s.txt"], 2, "ends neither in .csv nor in .npy"),
            (["-n", "256", "-c", "time,in,out", "-o", "r.{col}.psd", "--spectrogram", "s.npy"], 2,
             "--spectrogram: with several amplitude columns the name must hold {col}"),
            (["-n", "256", "-c", "time,in", "--spectrogram", "r.csv"], 1,
             "the spectrogram would replace the input r.csv"),
        ]
        with tempfile.TemporaryDirectory() as d:
            write_table(os.path.join(d, "r.csv"), [x, y], ["in", "out"])
            before = sorted(os.listdir(d))
            with open(os.path.join(d, "r.csv"), "rb") as f:
                record = f.read()
            for args, status, text in cases:
                r = run(args + ["r.csv"], d)
                self.assertEqual(r.returncode, status, (args, r.stdout, r.stderr))
                self.assertIn(text, r.stderr + r.stdout, args)
                self.assertEqual(sorted(os.listdir(d)), before, args)
                with open(os.path.join(d, "r.csv"), "rb") as f:
                    self.assertEqual(f.read(), record, args)


if __name__ == "__main__":
    unittest.main()
