#!/usr/bin/env python3
"""Tests of psdplot --srs, end to end with spectrel.

Run with a python3 that has numpy and matplotlib, and with SPECTREL naming
the built program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_srs_page.py

spectrel writes the shock response spectrum of a half-sine judged against
required spectra it meets and falls short of; psdplot draws the page and
tells the highest value and the verdict, which must be the file's. The
pseudo-velocity is each type's, in m/s for G. Every mistake is one line on
standard error, status 2, the folder as it was.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip.
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_psdplot import PNG_MAGIC, spectrel_prog  # noqa: E402
from psdplotlib.srs_page import pseudo_velocity, read_srs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PSDPLOT = os.path.join(ROOT, "tools", "psdplot")
PROGRAM = None


def setUpModule():
    global PROGRAM
    PROGRAM = spectrel_prog()


def psdplot(args, cwd):
    return subprocess.run([sys.executable, PSDPLOT] + args, cwd=cwd, capture_output=True, text=True)


def spectrel(args, cwd):
    return subprocess.run([PROGRAM] + args, cwd=cwd, capture_output=True, text=True)


def half_sine(d):
    with open(os.path.join(d, "hs.txt"), "w") as f:
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "half_sine.py")], stdout=f, check=True)


class SrsPage(unittest.TestCase):
    def test_page_of_a_verdict_tells_the_files_figures(self):
        cases = [("meets", "20 +6 dB/oct\n80 160\n1000 100\n", "PASS"),
                 ("short", "20 +6 dB/oct\n80 160\n300 300\n1000 100\n", "FAIL")]
        for name, profile, verdict in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                half_sine(d)
                with open(os.path.join(d, "req.txt"), "w") as f:
                    f.write(profile)
                r = spectrel(["-q", "--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--srs-profile", "req.txt",
                              "--unit", "G", "hs.txt"], d)
                self.assertEqual(r.returncode, 0 if verdict == "PASS" else 3, r.stderr)
                p = psdplot(["--srs", "hs.srs.csv", "-o", "page.png"], d)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, "")
                with open(os.path.join(d, "page.png"), "rb") as f:
                    self.assertEqual(f.read(len(PNG_MAGIC)), PNG_MAGIC)
                s = read_srs(os.path.join(d, "hs.srs.csv"))
                k = int(np.argmax(s.rows["maximax"]))
                self.assertIn("highest %.6g G at %.6g Hz; %s against req.txt" % (s.rows["maximax"][k], s.rows["fn"][k],
                                                                               verdict), p.stdout)
                self.assertIn("%s of 34 frequencies outside +6/-3 dB" % s.one("outside"), p.stdout)
                self.assertEqual(verdict == "FAIL", s.one("outside") != "0")

    def test_pseudo_velocity_of_each_type(self):
        with tempfile.TemporaryDirectory() as d:
            half_sine(d)
            got = {}
            for t in ("absolute-acceleration", "pseudo-acceleration", "pseudo-velocity", "relative-displacement"):
                out = "%s.srs.csv" % t
                unit = ["--unit", "G"] if t.endswith("acceleration") else []
                r = spectrel(["-q", "--srs", "--srs-type", t, "--srs-output", out, "-o", t + ".psd"] + unit + ["hs.txt"], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                s = read_srs(os.path.join(d, out))
                pv, pv_unit, _ = pseudo_velocity(s)
                got[t] = (s, pv, pv_unit)
            w = 2 * math.pi * got["pseudo-velocity"][0].rows["fn"]
            # The pseudo types are one another times wn exactly: the page's
            # pseudo-velocity from either is the same (G to m/s aside).
            s, pv, unit = got["pseudo-acceleration"]
            self.assertEqual(unit, "m/s")
            np.testing.assert_allclose(pv, got["pseudo-velocity"][1] * 9.80665, rtol=1e-9)
            np.testing.assert_allclose(got["relative-displacement"][1], got["pseudo-velocity"][1], rtol=1e-9)
            np.testing.assert_allclose(got["absolute-acceleration"][1],
                                       got["absolute-acceleration"][0].rows["maximax"] * 9.80665 / w, rtol=1e-12)
            for name in ("pseudo-velocity", "relative-displacement"):
                p = psdplot(["--srs", "%s.srs.csv" % name, "-o", "%s.svg" % name], d)
                self.assertEqual(p.returncode, 0, p.stderr)

    def test_page_of_a_verdict_that_judged_no_frequency(self):
        # The required spectrum's band holds none of the natural frequencies:
        # spectrel's FAIL with no worst deviation (null in the head).
        with tempfile.TemporaryDirectory() as d:
            half_sine(d)
            with open(os.path.join(d, "far.txt"), "w") as f:
                f.write("4000 100\n4500 100\n")
            r = spectrel(["-q", "--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--srs-profile", "far.txt",
                          "hs.txt"], d)
            self.assertEqual(r.returncode, 3, r.stderr)
            p = psdplot(["--srs", "hs.srs.csv", "-o", "page.png"], d)
            self.assertEqual(p.stderr, "")
            self.assertEqual(p.returncode, 0)
            self.assertIn("; FAIL against far.txt: no natural frequency within the required spectrum's band\n",
                          p.stdout)
            with open(os.path.join(d, "page.png"), "rb") as f:
                self.assertEqual(f.read(len(PNG_MAGIC)), PNG_MAGIC)

    def test_mistakes_are_one_line_and_leave_the_folder(self):
        with tempfile.TemporaryDirectory() as d:
            half_sine(d)
            self.assertEqual(spectrel(["-q", "--srs", "hs.txt"], d).returncode, 0)
            with open(os.path.join(d, "hs.srs.csv")) as f:
                whole = f.read()
            with open(os.path.join(d, "cut.srs.csv"), "w") as f:
                f.write(whole[:-7])
            with open(os.path.join(d, "psd.txt"), "w") as f:
                f.write("0 1\n1 2\n")
            # An input psdplot cannot read is status 1; a usage error, 2.
            cases = [(["--srs", "psd.txt"], "psd.txt: not a shock response spectrum of spectrel's", 1),
                     (["--srs", "cut.srs.csv"], "has no line end: the file is cut short", 1),
                     (["--srs", "nothing.csv"], "nothing.csv", 1),
                     (["--srs", "hs.srs.csv", "-o", "page.gif"], "the page's name must end in .png, .svg or .pdf", 2),
                     (["--srs", "hs.srs.csv", "--", "-q"], "nothing goes after '--'", 2),
                     (["--srs", "hs.srs.csv", "-o", "hs.srs.csv"], "hs.srs.csv", 2)]
            for args, says, status in cases:
                with self.subTest(args):
                    before = sorted(os.listdir(d))
                    p = psdplot(args, d)
                    self.assertEqual(p.returncode, status, p.stderr)
                    self.assertIn(says, p.stderr)
                    self.assertTrue(p.stderr.startswith("psdplot: error: "), p.stderr)
                    self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
                    self.assertEqual(sorted(os.listdir(d)), before)


if __name__ == "__main__":
    unittest.main()
