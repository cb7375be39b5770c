#!/usr/bin/env python3
"""Tests of tools/psdplot, end to end with spectrel.

Run with a python3 that has matplotlib, and with SPECTREL naming the built
program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot.py

The program is run on examples/vibration.txt (4096 samples per segment, mean
removal, Hann window) in a scratch folder; psdplot must then draw its PSD
file and report the same overall rms as the program.  Without SPECTREL, or
with no program at that path, the tests that need it fail: they never skip.
The profile and error-handling cases use PSD files written here.
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PSDPLOT = os.path.join(ROOT, "tools", "psdplot")
EXAMPLE = os.path.join(ROOT, "examples", "vibration.txt")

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


def setUpModule():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise AssertionError("%s has no matplotlib; run these tests with a "
                             "python3 that has it (/usr/bin/python3 with "
                             "python3-matplotlib)" % sys.executable)


class WithSpectrel(unittest.TestCase):
    """spectrel on the example record, then psdplot on its PSD file."""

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

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_program_writes_psd_file(self):
        r = self.run_
        self.assertEqual(r.returncode, 1, "spectrel exit status; stderr:\n"
                         + r.stderr[-2000:])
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
        peak_hz = float(re.search(r"peak = (\S+) Hz", r.stdout).group(1))
        self.assertAlmostEqual(peak_hz, TONE_HZ, delta=DF)

    def test_plot_with_profile_and_title(self):
        prof = os.path.join(self.tmp, "flat.txt")
        with open(prof, "w") as f:
            f.write("# flat at the random part's level\n20 1.1e-3\n2000 1.1e-3\n")
        out = os.path.join(self.tmp, "with-profile.png")
        r = run_psdplot(["v.psd", "-o", out, "--profile", prof,
                         "--title", "Example record"], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        assert_png(self, out)
        self.assertAlmostEqual(printed_value("profile rms", r.stdout),
                               math.sqrt(1.1e-3 * 1980.0), delta=1e-3)


class ProfileAndErrors(unittest.TestCase):
    """psdplot alone, on PSD files whose every value is known."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="psdplot-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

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
        psd = self.write("known.psd", "".join(
            "%10.4e %10.4e \n" % (f, p) for f, p in enumerate(values)))
        prof = self.write("profile.txt",
                          "10 0.01\n500 0.01  # knee\n\n1000 0.0025\n")
        out = os.path.join(self.tmp, "known.png")
        r = run_psdplot([psd, "-o", out, "--profile", prof], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        assert_png(self, out)
        self.assertIn("outside +/-3 dB = 6 of 991 lines", r.stdout)
        self.assertAlmostEqual(printed_value("profile rms", r.stdout),
                               math.sqrt(7.4), delta=1e-3)
        written = [float("%10.4e" % p) for p in values]
        expect_rms = math.sqrt(math.fsum(written[1:]))       # df = 1
        self.assertAlmostEqual(printed_value("overall rms", r.stdout),
                               expect_rms, delta=RMS_RTOL * expect_rms)
        self.assertRegex(r.stdout, r"peak = 5 Hz ")       # DC line excluded

    def test_user_mistakes_exit_2_without_traceback(self):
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
            ("unwritable picture", good, ["-o", "no/such/dir/p.png"],
             "cannot write"),
        ]
        for name, text, extra, message in cases:
            with self.subTest(name):
                psd = os.path.join(self.tmp, name.replace(" ", "_") + ".psd")
                if text is not None:
                    self.write(os.path.basename(psd), text)
                out = psd + ".png"
                args = [psd] + extra
                if "-o" not in extra:
                    args += ["-o", out]
                r = run_psdplot(args, cwd=self.tmp)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("psdplot: error:", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertNotIn("overall rms", r.stdout)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(verbosity=2)
