#!/usr/bin/env python3
"""Tests of psdplot --spectrogram, end to end with spectrel.

Run with a python3 that has numpy and matplotlib, and with SPECTREL naming
the built program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_spectrogram_plot.py

spectrel writes the spectrogram of a record whose level steps up halfway, as
an array and as a long table; psdplot draws both and tells the segments,
lines and segment rms it drew, which must be those of the file. Every mistake
is one line on standard error, status 2, the folder as it was.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_psdplot import PNG_MAGIC, spectrel_prog  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PSDPLOT = os.path.join(ROOT, "tools", "psdplot")
PROGRAM = None


def setUpModule():
    global PROGRAM
    PROGRAM = spectrel_prog()


def psdplot(args, cwd):
    return subprocess.run([sys.executable, PSDPLOT] + args, cwd=cwd, capture_output=True, text=True)


def snapshot(d):
    out = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            out[name] = (os.path.islink(os.path.join(d, name)), f.read())
    return out


class Spectrogram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        rng = np.random.default_rng(3)
        x = rng.standard_normal(16384)
        x[8192:] *= 2.0   # the rms doubles halfway
        np.savetxt(os.path.join(d, "r.txt"), np.c_[np.arange(x.size) / 1000.0, x.astype(np.float32)],
                   fmt="%.6f %.9g")
        for out in ("s.npy", "s.csv"):
            r = subprocess.run([PROGRAM, "--convention", "standard", "-n", "256", "-q", "--spectrogram", out,
                                "-o", "r.psd", "r.txt"], cwd=d, capture_output=True, text=True)
            assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_both_forms_draw_what_the_file_holds(self):
        d = self.dir.name
        a = np.load(os.path.join(d, "s.npy"))
        times, freqs, psd = a[1:, 0], a[0, 1:], a[1:, 1:]
        rms = np.sqrt(psd[:, 1:].sum(axis=1) * (freqs[1] - freqs[0]))
        # The level doubles halfway: the rms of the later segments is twice.
        self.assertAlmostEqual(np.median(rms[times > 9]) / np.median(rms[times < 7]), 2.0, delta=0.15)
        for src, out in (("s.npy", "a.png"), ("s.csv", "b.png"), ("s.npy", "c.svg")):
            r = psdplot(["--spectrogram", src, "-o", out], d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "")
            want = "%s: %d segments from %.6g to %.6g s, %d lines from %.6g to %.6g Hz; segment rms %.4g to %.4g unit" % (
                src, times.size, times[0], times[-1], freqs.size - 1, freqs[1], freqs[-1], rms.min(), rms.max())
            self.assertEqual(r.stdout.splitlines(), [want, "wrote %s" % out])
            with open(os.path.join(d, out), "rb") as f:
                body = f.read()
            if out.endswith(".png"):
                self.assertTrue(body.startswith(PNG_MAGIC))
                self.assertGreater(len(body), 20000)
            else:
                self.assertIn(b"rms, unit", body)
        # The long table saved again with a byte order mark (as a
        # spreadsheet saves it): the same segments, lines and rms.
        with open(os.path.join(d, "s.csv"), "rb") as f, open(os.path.join(d, "bom.csv"), "wb") as out:
            out.write(b"\xef\xbb\xbf" + f.read())
        r = psdplot(["--spectrogram", "bom.csv", "-o", "bom.png"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[0], "bom.csv" + want[len(src):])
        # A band: only its lines.
        r = psdplot(["--spectrogram", "s.npy", "-o", "band.png", "--fmin", "100", "--fmax", "200"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        inside = (freqs >= 100) & (freqs <= 200)
        self.assertIn("%d lines from %.6g to %.6g Hz" % (inside.sum(), freqs[inside][0], freqs[inside][-1]),
                      r.stdout)

    def test_mistakes_are_one_line_and_change_nothing(self):
        d = self.dir.name
        with open(os.path.join(d, "text.npy"), "w") as f:
            f.write("not an array\n")
        with open(os.path.join(d, "bad.csv"), "w") as f:
            f.write("time,frequency,psd\n0,0,1\n")
        with open(os.path.join(d, "s.csv")) as f:
            rows = f.read().splitlines(True)
        with open(os.path.join(d, "five.csv"), "w") as f:
            f.write(rows[0] + "".join(r.rstrip("\n") + ",1\n" for r in rows[1:]))
        with open(os.path.join(d, "cut.csv"), "w") as f:
            f.write("".join(rows)[:-4])
        np.save(os.path.join(d, "neg.npy"), np.array([[np.nan, 0, 1, 2], [0, 1, -1, 1], [1, 1, 1, 1]]))
        np.save(os.path.join(d, "flat.npy"), np.array([[np.nan, 0, 1, 2], [0, 0, 0, 0], [1, 0, 0, 0]]))
        os.symlink("s.npy", os.path.join(d, "link.png"))   # a picture's name that is the input
        cases = [
            (["--spectrogram", "none.npy", "-o", "x.png"], "cannot read spectrogram 'none.npy': no such file", 1),
            (["--spectrogram", "text.npy", "-o", "x.png"], "text.npy: not a numpy .npy array", 1),
            (["--spectrogram", "bad.csv", "-o", "x.png"], "its first line is not 'segment,time,frequency,psd'", 1),
            (["--spectrogram", "five.csv", "-o", "x.png"],
             "five.csv, line 2: 5 fields where a row of 'segment,time,frequency,psd' has 4", 1),
            (["--spectrogram", "cut.csv", "-o", "x.png"], "cut.csv: the last line (", 1),
            (["--spectrogram", "s.npy", "-o", "x.png", "--", "-n", "256", "r.txt"], "nothing goes after '--'", 2),
            (["--spectrogram", "neg.npy", "-o", "x.png"], "a PSD value is negative or not finite", 1),
            (["--spectrogram", "flat.npy", "-o", "x.png"], "every line is 0: nothing to draw in dB", 1),
            (["--spectrogram", "s.npy", "-o", "link.png"], "link.png: the picture would replace the spectrogram s.npy",
             2),
            (["--spectrogram", "s.npy", "-o", "x.txt"], "the picture's name must end in .png, .svg or .pdf", 2),
            (["--spectrogram", "s.npy", "-o", "x.png", "--fmin", "300", "--fmax", "200"],
             "--fmin must be below --fmax", 2),
            (["--spectrogram", "s.npy", "-o", "x.png", "--fmin", "600"], "no line from 600 to the last Hz to draw", 2),
            (["--spectrogram", "s.npy", "-o", "x.png", "--dpi", "5000"], "--dpi: '5000' is not from 10 to 1000", 2),
            (["--spectrogram", "s.npy", "-o", "/nonexistent/x.png"], "cannot write the picture: no folder", 2),
        ]
        before = snapshot(d)
        for args, text, status in cases:
            # A file that cannot be read as spectrel's spectrogram is status
            # 1; a usage error 2.
            r = psdplot(args, d)
            self.assertEqual(r.returncode, status, (args, r.stdout, r.stderr))
            self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
            self.assertIn(text, r.stderr, args)
            self.assertEqual(snapshot(d), before, args)


class Merging(unittest.TestCase):
    def test_long_maps_merge_cells_keeping_each_largest(self):
        from psdplotlib.spectrogram import merged
        v = np.ones((3001, 7))
        v[1700, 4] = 50.0
        v[3000, 0] = 9.0   # in the last, padded cell
        m, k = merged(v, 0, 1500)
        self.assertEqual(k, 3)
        self.assertEqual(m.shape, (1001, 7))
        self.assertEqual(m[1700 // 3, 4], 50.0)
        self.assertEqual(m[1000, 0], 9.0)
        self.assertEqual(m.max(), 50.0)
        self.assertEqual(np.count_nonzero(m != 1.0), 2)
        same, k = merged(v[:10], 1, 1500)
        self.assertEqual(k, 1)
        self.assertEqual(same.shape, (10, 7))


if __name__ == "__main__":
    unittest.main()
