#!/usr/bin/env python3
"""Tests of tools/psdplot, end to end with spectrel.

Run with a python3 that has matplotlib, and with SPECTREL naming the built
program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot.py

The program is run on examples/vibration.txt (4096 samples per segment, mean
removal, Hann window) in a scratch folder, through the dialogue, and through
the command line on a copy of it at three quarters of its amplitude; psdplot
must then draw their PSD files, alone and together with the shipped profile
examples/profile.txt, and report the same overall rms as the program.
Without SPECTREL, or with no program at that path, the tests that need it
fail: they never skip.  The y limits, peaks, profile, units, picture types
and error cases use PSD files written here, whose every value is known.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import json
import random
import struct
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PSDPLOT = os.path.join(ROOT, "tools", "psdplot")
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")
PROFILE = os.path.join(ROOT, "examples", "profile.txt")

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
MIN_PNG_BYTES = 20000          # a drawn 1000x650 plot is far larger

# The example record: 5 kHz sampling; the strongest tone is at 440 Hz.
NSEG = 4096
DT = 1.0 / 5000.0
DF = 1.0 / ((NSEG - 1) * DT)   # spectrel's frequency step
TONE_HZ = 440.0

# Both the program and psdplot print the rms with "%.3e" (4 significant
# digits), psdplot from the PSD file's 5-digit values.  Rounding of the two
# printed figures alone may part them by 1e-3 relative; more means the two
# disagree in the third significant digit.
RMS_RTOL = 1.5e-3

PSD_LINE = re.compile(r"^ ?-?\d\.\d{4}e[+-]\d{2,3}  ?-?\d\.\d{4}e[+-]\d{2,3} \n$")


def run_psdplot(args, cwd):
    return subprocess.run([sys.executable, PSDPLOT] + list(args), cwd=cwd,
                          capture_output=True, text=True, timeout=300)


def printed_value(label, text):
    """The number after the last "label =" in text; fails if there is none."""
    found = re.findall(re.escape(label) + r"\s*=\s*([-+0-9.eE]+)", text)
    if not found:
        raise AssertionError("no %r in output:\n%s" % (label, text[-2000:]))
    return float(found[-1])


def assert_png(case, path):
    case.assertTrue(os.path.isfile(path), "no picture at %s" % path)
    with open(path, "rb") as f:
        data = f.read()
    case.assertEqual(data[:8], PNG_MAGIC, "%s is not a PNG file" % path)
    case.assertGreater(len(data), MIN_PNG_BYTES,
                       "%s is only %d bytes" % (path, len(data)))


def printed_peaks(text):
    """The frequencies of the "peak = F Hz" lines, in order."""
    return [float(f) for f in re.findall(r"peak = (\S+) Hz", text)]


def printed_ylim(text):
    m = re.search(r"^y limits = (\S+) (\S+) ", text, re.M)
    if not m:
        raise AssertionError("no y limits in output:\n%s" % text[-2000:])
    return float(m.group(1)), float(m.group(2))


def svg_texts(path):
    """Every text of an SVG picture (psdplot keeps text as text there)."""
    tree = ET.parse(path)
    return ["".join(e.itertext()) for e in tree.iter()
            if e.tag.endswith("}text") or e.tag == "text"]


def write_psd(path, values, df=1.0):
    """A PSD file as spectrel writes it: line k at k*df Hz."""
    with open(path, "w", newline="") as f:
        f.write("".join("%10.4e %10.4e \n" % (k * df, p)
                        for k, p in enumerate(values)))
    return path


def setUpModule():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise AssertionError("%s has no matplotlib; run these tests with a "
                             "python3 that has it (/usr/bin/python3 with "
                             "python3-matplotlib)" % sys.executable)


class WithSpectrel(unittest.TestCase):
    """spectrel on the example record, then psdplot on its PSD files."""

    @classmethod
    def setUpClass(cls):
        prog = os.environ.get("SPECTREL")
        if not prog:
            raise AssertionError("SPECTREL is not set: set it to the built "
                                 "program, e.g. SPECTREL=build/dev/spectrel")
        prog = os.path.abspath(prog)
        if not (os.path.isfile(prog) and os.access(prog, os.X_OK)):
            raise AssertionError("SPECTREL=%s is not an executable file "
                                 "(is the program built?)" % prog)
        cls.tmp = tempfile.mkdtemp(prefix="psdplot-test-")
        shutil.copy(EXAMPLE, os.path.join(cls.tmp, "vibration.txt"))
        cls.run_ = subprocess.run(
            [prog], cwd=cls.tmp, input="vibration.txt\nv.psd\n%d\n1\n2\n" % NSEG,
            capture_output=True, text=True, timeout=600)
        cls.psd = os.path.join(cls.tmp, "v.psd")
        # A second record: the same motion at three quarters of the
        # amplitude, analysed by the command line.
        with open(EXAMPLE) as f, \
                open(os.path.join(cls.tmp, "b.txt"), "w") as out:
            for line in f:
                t, a = line.split()
                out.write("%s %.6e\n" % (t, 0.75 * float(a)))
        cls.run_b = subprocess.run(
            [prog, "-q", "-n", str(NSEG), "-o", "b.psd", "b.txt"],
            cwd=cls.tmp, capture_output=True, text=True, timeout=600)
        # The same two records in the csv format, with their JSON summaries.
        cls.json = {}
        for name in ("vibration", "b"):
            r = subprocess.run(
                [prog, "-q", "-n", str(NSEG), "--unit", "G", "--format", "csv",
                 "--json", "-o", name + ".psd.csv", name + ".txt"],
                cwd=cls.tmp, capture_output=True, text=True, timeout=600)
            if r.returncode != 0:
                raise AssertionError("spectrel --format csv: " + r.stderr)
            cls.json[name] = json.loads(r.stdout)
        # Two tones, 0.5 at 300 Hz and 0.3 at 1100 Hz, in white noise of rms
        # 1 (4e-4 unit^2/Hz): the tones stand some 15 dB over the noise.
        rnd = random.Random(7)
        with open(os.path.join(cls.tmp, "tones.txt"), "w") as out:
            for k in range(100000):
                t = k / 5000.0
                out.write("%.6f %.6e\n" % (t, rnd.gauss(0.0, 1.0)
                          + 0.5 * math.sin(2 * math.pi * 300.0 * t)
                          + 0.3 * math.sin(2 * math.pi * 1100.0 * t)))
        cls.run_tones = subprocess.run(
            [prog, "-q", "-n", "1024", "--format", "csv", "-o", "tones.psd.csv",
             "tones.txt"], cwd=cls.tmp, capture_output=True, text=True,
            timeout=600)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_program_writes_psd_files(self):
        r = self.run_
        self.assertEqual(r.returncode, 1, "spectrel exit status; stderr:\n"
                         + r.stderr[-2000:])
        self.assertEqual(self.run_b.returncode, 0, self.run_b.stderr)
        with open(self.psd, "r", newline="") as f:
            lines = f.readlines()
        self.assertEqual(len(lines), NSEG // 2)
        for k in (0, 1, 2, 1000, NSEG // 2 - 1):
            self.assertRegex(lines[k], PSD_LINE)
            freq = float(lines[k].split()[0])
            self.assertAlmostEqual(freq, k * DF, delta=1e-4 * max(k * DF, 1e-3),
                                   msg="frequency of line %d" % k)

    def test_overall_rms_matches_record(self):
        # With the scaled Hann window the broadband power is kept, so the
        # rms under the PSD is the record's own rms (its mean is ~0).
        with open(EXAMPLE) as f:
            amp = [float(line.split()[1]) for line in f]
        record_rms = math.sqrt(math.fsum(a * a for a in amp) / len(amp))
        prog_rms = printed_value("overall rms", self.run_.stdout)
        self.assertAlmostEqual(prog_rms, record_rms, delta=0.01 * record_rms)

    def test_plot_agrees_with_program(self):
        r = run_psdplot(["v.psd"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        assert_png(self, self.psd + ".png")     # default name: PSDFILE.png
        prog_rms = printed_value("overall rms", self.run_.stdout)
        plot_rms = printed_value("overall rms", r.stdout)
        self.assertAlmostEqual(plot_rms, prog_rms, delta=RMS_RTOL * prog_rms)
        self.assertEqual(len(printed_peaks(r.stdout)), 1)   # one by default
        self.assertAlmostEqual(printed_peaks(r.stdout)[0], TONE_HZ, delta=DF)
        # Without a profile the y axis runs from half the 5th percentile of
        # the lines above DC to twice the peak.
        lo, hi = printed_ylim(r.stdout)
        peak_psd = float(re.search(r"peak = \S+ Hz (\S+)", r.stdout).group(1))
        self.assertAlmostEqual(hi, 2 * peak_psd, delta=1e-3 * hi)
        with open(self.psd) as f:
            values = sorted(float(line.split()[1]) for line in list(f)[1:])
        p5 = values[math.ceil(0.05 * len(values)) - 1]
        self.assertAlmostEqual(lo, 0.5 * p5, delta=1e-3 * lo)

    def test_example_record_follows_example_profile(self):
        r = run_psdplot(["v.psd", "--profile", PROFILE, "-o", "p.png"],
                        cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        assert_png(self, os.path.join(self.tmp, "p.png"))
        with open(self.psd) as f:
            freqs = [float(line.split()[0]) for line in f]
        in_band = sum(1 for f in freqs if 20.0 <= f <= 2000.0)
        m = re.search(r"v\.psd: outside \+/-3 dB = (\d+) of (\d+) lines",
                      r.stdout)
        self.assertIsNotNone(m, r.stdout)
        outside, inside = int(m.group(1)), int(m.group(2))
        self.assertEqual(inside, in_band)
        # The two tones stand far above it (at least their centre lines);
        # the random part keeps within +/-3 dB but for a few lines.
        self.assertGreaterEqual(outside, 2)
        self.assertLessEqual(outside, 0.02 * inside)
        # The profile's rms is the random part's nominal 1.5 G.
        self.assertAlmostEqual(printed_value("profile rms", r.stdout), 1.5,
                               delta=0.03)

    def test_two_records_overlaid(self):
        r = run_psdplot(["v.psd", "b.psd", "--profile", PROFILE,
                         "--unit", "G", "--peaks", "2", "-o", "both.svg"],
                        cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        v_rms = printed_value("v.psd: overall rms", r.stdout)
        b_rms = printed_value("b.psd: overall rms", r.stdout)
        self.assertAlmostEqual(b_rms, 0.75 * v_rms, delta=RMS_RTOL * v_rms)
        for name in ("v.psd", "b.psd"):
            peaks = [float(f) for f in re.findall(
                re.escape(name) + r": peak = (\S+) Hz", r.stdout)]
            self.assertEqual(len(peaks), 2, r.stdout)
            self.assertAlmostEqual(peaks[0], TONE_HZ, delta=DF)
            self.assertAlmostEqual(peaks[1], 120.0, delta=DF)
        texts = svg_texts(os.path.join(self.tmp, "both.svg"))
        legend = [t for t in texts if t.startswith(("v.psd:", "b.psd:"))]
        self.assertEqual(len(legend), 2, texts)
        self.assertIn("v.psd: %.4g G rms" % v_rms, legend[0])
        self.assertIn("b.psd: %.4g G rms" % b_rms, legend[1])
        for entry in legend:
            self.assertRegex(entry, r"\d+ of \d+ lines outside \u00b13 dB")
        self.assertIn("PSD (G\u00b2/Hz)", texts)
        self.assertIn("Cumulative rms (G), dashed", texts)
        # One label per tone, shared by the two records.
        self.assertEqual(texts.count("439.6 Hz"), 1, texts)
        self.assertEqual(texts.count("119.7 Hz"), 1, texts)

    def test_csv_read_with_its_unit(self):
        r = run_psdplot(["vibration.psd.csv", "-o", "csv.svg"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        js = self.json["vibration"]
        self.assertAlmostEqual(printed_value("overall rms", r.stdout),
                               js["rms"], delta=1e-3 * js["rms"])
        self.assertIn("df = %.4g Hz, %d lines" % (js["df"], NSEG // 2),
                      r.stdout)
        self.assertAlmostEqual(printed_peaks(r.stdout)[0],
                               js["peak_frequency"], delta=1e-3)
        texts = svg_texts(os.path.join(self.tmp, "csv.svg"))
        self.assertIn("PSD (G\u00b2/Hz)", texts)
        self.assertTrue(any(t.startswith("overall rms = %.4g G " % js["rms"])
                            for t in texts), texts)
        # --unit still wins over the file's.
        r = run_psdplot(["vibration.psd.csv", "--unit", "m/s2", "-o", "u.svg"],
                        cwd=self.tmp)
        self.assertIn("PSD ((m/s2)\u00b2/Hz)",
                      svg_texts(os.path.join(self.tmp, "u.svg")))

    def test_profile_sets_y_range(self):
        # The profile runs from 0.0006 to 0.0012 G^2/Hz: a decade beyond its
        # tolerance lines, whatever the tones' height.
        for tol, up, down in (([], 3, 3), (["--tol", "+2,-4"], 2, 4)):
            with self.subTest(tol=tol):
                r = run_psdplot(["v.psd", "--profile", PROFILE, "-o", "y.png"]
                                + tol, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                lo, hi = printed_ylim(r.stdout)
                want_lo = 0.0006 / 10 ** (down / 10) / 10
                want_hi = 0.0012 * 10 ** (up / 10) * 10
                self.assertAlmostEqual(lo, want_lo, delta=1e-3 * want_lo)
                self.assertAlmostEqual(hi, want_hi, delta=1e-3 * want_hi)

    def test_peaks_are_the_tones_not_the_noise(self):
        self.assertEqual(self.run_tones.returncode, 0, self.run_tones.stderr)
        r = run_psdplot(["tones.psd.csv", "--peaks", "20", "-o", "t.svg"],
                        cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        peaks = printed_peaks(r.stdout)
        df = 5000.0 / 1023
        self.assertEqual(len(peaks), 2, r.stdout)
        self.assertAlmostEqual(peaks[0], 300.0, delta=df)     # largest first
        self.assertAlmostEqual(peaks[1], 1100.0, delta=df)
        labels = [t for t in svg_texts(os.path.join(self.tmp, "t.svg"))
                  if t.endswith(" Hz") and t[0].isdigit()]
        self.assertEqual(sorted(labels), sorted("%.4g Hz" % f for f in peaks))

    def test_report_table_agrees_with_program(self):
        r = run_psdplot(["vibration.psd.csv", "b.psd.csv", "--profile", PROFILE,
                         "--label", "pick-up A", "--label", "pick-up B",
                         "--report", "page.svg", "-o", "r.png"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        texts = svg_texts(os.path.join(self.tmp, "page.svg"))
        for label, name in (("pick-up A", "vibration"), ("pick-up B", "b")):
            js = self.json[name]
            row = texts[texts.index(label) + 1:texts.index(label) + 12]
            samples, rate, n, df, averages, dof, rms = row[:7]
            self.assertEqual(int(samples), js["samples"])
            self.assertEqual(float(rate), js["sample_rate"])
            self.assertEqual(int(n), js["n"])
            self.assertAlmostEqual(float(df), js["df"], delta=1e-5 * js["df"])
            self.assertEqual(int(averages), js["averages"])
            self.assertAlmostEqual(float(dof), js["dof"], delta=1e-3 * js["dof"])
            self.assertAlmostEqual(float(rms), js["rms"], delta=1e-3 * js["rms"])
            self.assertEqual(len(rms.replace(".", "")), 4)   # 4 digits
            m = re.search(re.escape(label) + r": outside \+/-3 dB = (\d+) of "
                          r"(\d+) lines\n.*worst = (\S+) dB, rms error = (\S+) "
                          r"%, (PASS|FAIL)", r.stdout)
            self.assertIsNotNone(m, r.stdout)
            self.assertEqual(row[7], "%s of %s" % m.group(1, 2))
            self.assertEqual(row[8], m.group(3))
            self.assertEqual(row[10], m.group(5))
            # The tones stand far over the profile: FAIL.
            self.assertEqual(m.group(5), "FAIL")
        # The settings come from the csv head.
        self.assertIn("spectrel", " ".join(texts))
        self.assertIn("hann", texts)
        # As PDF: one A4 page.
        r = run_psdplot(["v.psd", "--report", "page.pdf", "-o", "r.png"],
                        cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp, "page.pdf"), "rb") as f:
            pdf = f.read()
        self.assertTrue(pdf.startswith(b"%PDF-"))
        box = re.findall(rb"/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\]", pdf)
        self.assertEqual(len(box), 1, box)
        self.assertAlmostEqual(float(box[0][0]), 595.4, delta=1)
        self.assertAlmostEqual(float(box[0][1]), 841.7, delta=1)

    def test_options_reflected(self):
        def png_size(path):
            with open(path, "rb") as f:
                return struct.unpack(">II", f.read(24)[16:24])
        base = ["vibration.psd.csv", "--profile", PROFILE]
        cases = [
            # (extra args, expected in stdout, expected in the SVG's texts,
            #  not expected in the SVG's texts)
            (["--label", "front", "-o", "o.svg"], "front: overall rms",
             "front: ", "vibration.psd.csv: "),
            (["--no-cumulative", "-o", "o.svg"], "cumulative rms = not drawn",
             "PSD (G\u00b2/Hz)", "Cumulative rms (G), dashed"),
            (["--abort", "6", "-o", "o.svg"], "outside abort +/-6 dB = ",
             "abort \u00b16 dB", None),
            (["--tol", "+3,-6", "-o", "o.svg"], "outside +3/-6 dB = ",
             "tolerance +3/\u22126 dB", "tolerance \u00b13 dB"),
            (["--bounds", "-o", "o.svg"], "vibration.psd.csv: bounds = shaded",
             "confidence bounds of each csv file (shaded)", None),
            (["--fmin", "10", "--fmax", "2000", "-o", "o.svg"],
             "(10 to 2000 Hz)", "band 10 to 2000 Hz", None),
        ]
        for extra, printed, shown, hidden in cases:
            with self.subTest(extra=extra):
                r = run_psdplot(base + extra, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(printed, r.stdout)
                texts = svg_texts(os.path.join(self.tmp, "o.svg"))
                joined = "\n".join(texts)
                self.assertIn(shown, joined)
                if hidden:
                    self.assertNotIn(hidden, joined)
        # --bounds on a two-column file: nothing to shade, and said so.
        r = run_psdplot(["v.psd", "--bounds", "-o", "o.png"], cwd=self.tmp)
        self.assertIn("v.psd: bounds = none", r.stdout)
        # --dpi: half the dots per inch, half the width and height.
        sizes = {}
        for dpi in ("50", "100"):
            r = run_psdplot(["v.psd", "--dpi", dpi, "-o", "d%s.png" % dpi],
                            cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("(%s dpi)" % dpi, r.stdout)
            sizes[dpi] = png_size(os.path.join(self.tmp, "d%s.png" % dpi))
        for a, b in zip(sizes["50"], sizes["100"]):
            self.assertAlmostEqual(2 * a, b, delta=2)


class KnownPsd(unittest.TestCase):
    """psdplot alone, on PSD files whose every value is known."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="psdplot-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return self.path(name)

    def plot(self, args):
        return run_psdplot(args, cwd=self.tmp)

    def test_profile_tolerance_and_rms(self):
        # Profile: flat 0.01 from 10 to 500 Hz, then -6 dB/octave to 1000 Hz.
        # Area 0.01*490 + 0.01*500*(1 - 1/2) = 7.4, rms sqrt(7.4).
        def ref(f):
            return 0.01 if f <= 500 else 0.01 * (500.0 / f) ** 2
        # PSD lines at 0..1023 Hz (df 1) on the profile, with these factors.
        # On the slope, 700 and 800 Hz are outside only when the profile is
        # interpolated log-log (straight-line interpolation would put them
        # inside); 900 Hz is just inside; 5 Hz is outside the profile's band.
        factors = {5: 100.0, 100: 3.0, 200: 3.0, 300: 3.0, 400: 0.4,
                   700: 2.1, 800: 2.05, 900: 1.9}
        values = [10.0] + [ref(f) * factors.get(f, 1.0) for f in range(1, 1024)]
        psd = write_psd(self.path("known.psd"), values)
        prof = self.write("profile.txt",
                          "10 0.01\n500 0.01  # knee\n\n1000 0.0025\n")
        # (--tol, lines outside): 3 dB is x1.995, 4 dB x2.512, 6 dB x3.981.
        for tol, outside, label in ((None, 6, "\u00b13 dB"),
                                    ("4", 3, "\u00b14 dB"),
                                    ("6", 0, "\u00b16 dB")):
            with self.subTest(tol=tol):
                out = self.path("known-%s.svg" % tol)
                extra = ["--tol", tol] if tol else []
                r = self.plot([psd, "-o", out, "--profile", prof] + extra)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("outside +/-%s dB = %d of 991 lines"
                              % (tol or "3", outside), r.stdout)
                texts = svg_texts(out)
                self.assertIn("tolerance " + label, texts)
                self.assertTrue(any(t.endswith("%d of 991 lines outside %s"
                                               % (outside, label))
                                    for t in texts), texts)
                self.assertAlmostEqual(printed_value("profile rms", r.stdout),
                                       math.sqrt(7.4), delta=1e-3)
        written = [float("%10.4e" % p) for p in values]
        expect_rms = math.sqrt(math.fsum(written[1:]))       # df = 1
        self.assertAlmostEqual(printed_value("overall rms", r.stdout),
                               expect_rms, delta=RMS_RTOL * expect_rms)
        self.assertEqual(printed_peaks(r.stdout), [5.0])   # DC line excluded

    def test_y_limits(self):
        # Lines 1..994 rise from 1.01e-3 to 10.94e-3 with a 0.5 peak at
        # 500 Hz; lines 995..999 are at the numerical floor, 1e-17.  Of 999
        # lines the 5th percentile (the 50th smallest) is line 45's 1.45e-3.
        values = [0.0] + [1e-3 * (1 + k / 100.0) for k in range(1, 995)] + \
            [1e-17] * 5
        values[500] = 0.5
        psd = write_psd(self.path("y.psd"), values)
        prof = self.write("prof.txt", "10 4e-4\n900 2e-3\n")
        cases = [
            # (args, expected bottom, expected top): half the band's 5th
            # percentile, twice its largest.
            ([], 0.5 * 1.45e-3, 2 * 0.5),
            # 101 lines in the band, no peak: the 6th smallest.
            (["--fmin", "600", "--fmax", "700"], 0.5 * 7.05e-3, 2 * 8e-3),
            # 5 of 100 lines at the floor: the 5th percentile is the floor.
            (["--fmin", "900"], 0.5 * 1e-17, 2 * 10.94e-3),
            # A profile: a decade beyond its tolerance lines, the data aside.
            (["--profile", prof], 4e-4 / 10 ** 0.3 / 10, 2e-3 * 10 ** 0.3 * 10),
            (["--profile", prof, "--tol", "+1,-2"], 4e-4 / 10 ** 0.2 / 10,
             2e-3 * 10 ** 0.1 * 10),
            (["--ylim", "1e-5,0.1"], 1e-5, 0.1),
            (["--ylim", "1e-5,0.1", "--profile", prof], 1e-5, 0.1),
        ]
        for args, lo, hi in cases:
            with self.subTest(args=args):
                r = self.plot([psd, "-o", self.path("y.png")] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                got_lo, got_hi = printed_ylim(r.stdout)
                self.assertAlmostEqual(got_lo, lo, delta=1e-3 * lo)
                self.assertAlmostEqual(got_hi, hi, delta=1e-3 * hi)

    def test_separate_peaks(self):
        v = [1e-3] * 300
        v[0] = 10.0                             # DC: never a peak
        v[10] = 0.3                             # below --fmin 20
        v[49], v[50], v[51] = 0.3, 0.5, 0.3     # one tone over three lines
        v[53] = 0.05                            # 3 lines from it: no peak
        v[100] = v[101] = 0.2                   # a flat top: one peak, 100 Hz
        v[200] = 0.1
        v[250] = 0.02
        for k in range(275, 300):               # a hump at 290 Hz; its rising
            v[k] = 0.9 / (1 + abs(k - 290))     # slope meets --fmax 280
        psd = write_psd(self.path("peaks.psd"), v)
        cases = [
            ([], [290]),
            (["--peaks", "3"], [290, 50, 10]),
            (["--peaks", "6"], [290, 50, 10, 100, 200, 250]),
            (["--peaks", "9", "--fmin", "20", "--fmax", "280"],
             [50, 100, 200, 250]),
            (["--peaks", "0"], []),
        ]
        for args, expect in cases:
            with self.subTest(args=args):
                out = self.path("peaks.svg")
                r = self.plot([psd, "-o", out] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(printed_peaks(r.stdout), expect)
                labels = sorted(t for t in svg_texts(out)
                                if re.fullmatch(r"[0-9.]+ Hz", t))
                self.assertEqual(labels, sorted("%g Hz" % f for f in expect))

    def test_unit_in_labels_and_title(self):
        psd = write_psd(self.path("u.psd"), [0.0, 4.0, 4.0, 1.0])  # rms 3
        cases = [
            ([], "PSD (unit\u00b2/Hz)", "Cumulative rms (unit), dashed",
             "overall rms = 3.000 unit"),
            (["--unit", "g"], "PSD (g\u00b2/Hz)", "Cumulative rms (g), dashed",
             "overall rms = 3.000 g"),
            (["--unit", "m/s\u00b2"], "PSD ((m/s\u00b2)\u00b2/Hz)",
             "Cumulative rms (m/s\u00b2), dashed", "overall rms = 3.000 m/s\u00b2"),
        ]
        for args, ylabel, y2label, rms in cases:
            with self.subTest(args=args):
                out = self.path("u.svg")
                r = self.plot([psd, "-o", out] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                texts = svg_texts(out)
                self.assertIn(ylabel, texts)
                self.assertIn(y2label, texts)
                self.assertTrue(any(t.startswith(rms + " ") for t in texts),
                                texts)                      # title
                self.assertTrue(any(t.endswith("u.psd: " + rms[14:] + " rms")
                                    for t in texts), texts)  # legend

    def test_picture_type_from_extension(self):
        psd = write_psd(self.path("t.psd"), [0.0, 1.0, 2.0, 1.0])
        for name, magic in (("t.png", PNG_MAGIC), ("t.PNG", PNG_MAGIC),
                            ("t.pdf", b"%PDF-"), ("t.svg", b"<?xml")):
            with self.subTest(name):
                r = self.plot([psd, "-o", name])
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path(name), "rb") as f:
                    self.assertEqual(f.read(len(magic)), magic)
        with open(self.path("t.svg"), "rb") as f:
            self.assertIn(b"<svg", f.read())

    def test_user_mistakes_exit_2_in_one_line(self):
        good = "0.0000e+00 1.0000e+00 \n1.0000e+00 2.0000e-01 \n"
        cases = [
            # (name, PSD file text or None for no file, extra args, message)
            ("missing file", None, [], "no such file"),
            ("empty file", "", [], "at least two"),
            ("DC line only", "0.0000e+00 4.0000e-02 \n", [], "at least two"),
            ("word for a number", "0 1\n1 x\n", [], "line 2: not a number"),
            ("three columns", "0 1\n1 2 3\n", [], "line 2: expected two"),
            ("frequencies not rising", "0 1\n2 1\n1 1\n", [], "do not increase"),
            ("negative PSD", "0 1\n1 -1\n", [], "line 2: negative"),
            ("not finite", "0 1\n1 nan\n", [], "not finite"),
            ("nothing positive", "0 1\n1 0\n2 0\n", [], "nothing to draw"),
            ("missing profile", good, ["--profile", "nope.txt"], "no such file"),
            ("missing second file", good, ["nope.psd"], "'nope.psd': no such"),
            ("unwritable picture", good, ["-o", "no/such/dir/p.png"],
             "cannot write"),
            ("unknown picture type", good, ["-o", "p.jpg"], ".png, .svg or .pdf"),
            ("no line in band", good, ["--fmin", "5"], "no line from 5"),
            ("fmin above fmax", good, ["--fmin", "9", "--fmax", "3"],
             "--fmin 9 is not below --fmax 3"),
            ("negative fmin", good, ["--fmin", "-1"], "--fmin"),
            ("ylim one number", good, ["--ylim", "1e-3"], "LO,HI"),
            ("ylim reversed", good, ["--ylim", "1,1e-3"], "LO must be below HI"),
            ("ylim zero", good, ["--ylim", "0,1"], "above 0"),
            ("tol zero", good, ["--tol", "0"], "--tol must be above 0"),
            ("peaks negative", good, ["--peaks", "-2"], "must be 0 or more"),
            ("peaks not whole", good, ["--peaks", "two"], "not a whole number"),
            ("tol without signs", good, ["--tol", "3,6"], "+UP,-DOWN"),
            ("tol down zero", good, ["--tol", "+3,-0"], "above 0"),
            ("abort without profile", good, ["--abort", "6"],
             "--abort needs --profile"),
            ("more labels than files", good, ["--label", "a", "--label", "b"],
             "2 --label for 1 PSD file"),
            ("dpi zero", good, ["--dpi", "0"], "must be above 0"),
            ("unknown report type", good, ["--report", "p.jpg"],
             ".png, .svg or .pdf"),
            ("csv without header", "# n: 8\n0,1\n", [], "header"),
            ("csv short row", "frequency,psd,dof,lower,upper\n0,1,2,3,4\n1,1\n",
             [], "line 3: expected 5 values"),
            ("unknown option", good, ["--colour", "red"],
             "unrecognized arguments"),
        ]
        for name, text, extra, message in cases:
            with self.subTest(name):
                psd = self.path(name.replace(" ", "_") + ".psd")
                if text is not None:
                    self.write(os.path.basename(psd), text)
                out = psd + ".png"
                args = [psd] + extra
                if "-o" not in extra:
                    args += ["-o", out]
                r = self.plot(args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("psdplot: error:"),
                                r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(self.path("p.jpg")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
