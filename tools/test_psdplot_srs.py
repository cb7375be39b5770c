#!/usr/bin/env python3
"""Tests of psdplot's pages of spectrel's shock response spectra (--srs),
end to end with spectrel on the example half-sine: the page drawn from the
SRS csv file and from the run's JSON, its table's figures spectrel's JSON's;
the four-coordinate paper's diagonals where PV = 2 pi f D and
PV = A / (2 pi f) put them; the status of a failing SRS verdict; malformed
SRS files refused with one line naming the file and the line, status 1.

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot_srs.py
"""

import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psdplotlib import srs_page  # noqa: E402
from psdplotlib.figures import fmt_db, sig4  # noqa: E402
from test_psdplot import assert_one_line_error, files_of, run_psdplot, spectrel_prog  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROFILE = os.path.join(ROOT, "examples", "half_sine_srs.txt")


def pdf_pages(path, cwd):
    text = subprocess.run(["pdftotext", "-layout", path, "-"], cwd=cwd, capture_output=True, text=True).stdout
    return [p for p in text.split("\f") if p.strip()]


class Srs(unittest.TestCase):
    """spectrel run on the half-sine once per kind of spectrum, in a
    scratch folder."""

    @classmethod
    def setUpClass(cls):
        import matplotlib  # noqa: F401  (the tests need it; an ImportError says so)
        cls.prog = spectrel_prog()
        cls.tmp = tempfile.mkdtemp(prefix="psdplot-srs-")
        with open(os.path.join(cls.tmp, "hs.txt"), "w") as f:
            subprocess.run([sys.executable, os.path.join(ROOT, "examples", "half_sine.py")], stdout=f, check=True)
        common = ["--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--unit", "G"]
        # Each run its own record, so that the SRS files have their own names.
        for name in ("aa", "pv", "pa", "fail", "far"):
            shutil.copy(os.path.join(cls.tmp, "hs.txt"), os.path.join(cls.tmp, name + ".txt"))
        with open(os.path.join(cls.tmp, "strict.txt"), "w") as f:
            f.write("20 +6 dB/oct\n80 160\n300 300\n1000 100\n")
        with open(os.path.join(cls.tmp, "far-profile.txt"), "w") as f:
            f.write("2000 100\n4000 100\n")
        cls.aa = cls.spectrel(common + ["--srs-profile", PROFILE, "-o", "aa.psd", "aa.txt"], "aa.json")
        cls.pv = cls.spectrel(common + ["--srs-type", "pseudo-velocity", "-o", "pv.psd", "pv.txt"], "pv.json")
        cls.pa = cls.spectrel(common + ["--srs-type", "pseudo-acceleration", "--srs-profile", PROFILE,
                                        "-o", "pa.psd", "pa.txt"], "pa.json")
        cls.fail = cls.spectrel(common + ["--srs-profile", "strict.txt", "-o", "fail.psd", "fail.txt"], "fail.json")
        # A required spectrum whose band holds no natural frequency.
        cls.far = cls.spectrel(common + ["--srs-profile", "far-profile.txt", "-o", "far.psd", "far.txt"], "far.json")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def spectrel(cls, args, json_name):
        r = subprocess.run([cls.prog, "--json"] + args, cwd=cls.tmp, capture_output=True, text=True, timeout=600)
        if r.returncode not in (0, 3):
            raise AssertionError("spectrel %s: status %d: %s" % (args, r.returncode, r.stderr))
        with open(os.path.join(cls.tmp, json_name), "w") as f:
            f.write(r.stdout)
        return json.loads(r.stdout.splitlines()[0])

    def plot(self, args):
        return run_psdplot(args, cwd=self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return srs_page.read_srs(name, f.read())

    # The page, its figures spectrel's.

    def test_report_from_json_shows_spectrels_figures(self):
        for run, json_file in ((self.aa, "aa.json"), (self.pa, "pa.json")):
            with self.subTest(json_file):
                s = run["srs"]
                v = s["verdict"]
                r = self.plot([json_file, "--field", "Test article=bracket 7", "--report", json_file + ".pdf"])
                self.assertEqual(r.returncode, 0, r.stderr)
                pages = pdf_pages(json_file + ".pdf", self.tmp)
                # The summary, the PSD's page, the SRS's page.
                self.assertEqual(len(pages), 3)
                page = pages[2]
                self.assertRegex(page, r"highest \(maximax\)\s+%s G at %s Hz" % (
                    re.escape(sig4(s["highest"])), re.escape(srs_page.freq_text(s["highest_frequency"]))))
                want = "PASS: %d of %d frequencies outside, worst %s dB at %s Hz" % (
                    v["outside"], v["frequencies"], fmt_db(v["worst_db"]), srs_page.freq_text(v["worst_frequency"]))
                self.assertIn(want, page)
                self.assertRegex(page, r"Q\s+%g " % s["q"])
                self.assertIn("%d, 1/%d octave" % (len(s["frequencies"]), s["octave"]), page)
                self.assertIn(s["type"], page)
                # Identity and signature on the SRS page as on every other.
                for p in pages:
                    self.assertIn("Test article: bracket 7", p)
                    self.assertIn("Checked by:", p)
                self.assertIn("Overall verdict: PASS", pages[0])
                self.assertIn("%s.txt SRS PASS" % json_file[:2], pages[0])
                self.assertIn("overall verdict: PASS (%s.txt SRS PASS)" % json_file[:2], r.stdout)
                self.assertIn("highest %s G at %s Hz" % (sig4(s["highest"]), srs_page.freq_text(
                    s["highest_frequency"])), r.stdout)

    def test_page_from_the_csv_alone_and_its_picture(self):
        csv = self.aa["srs"]["output"]
        r = self.plot([csv, "--report", "aa-csv.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        pages = pdf_pages("aa-csv.pdf", self.tmp)
        self.assertEqual(len(pages), 2)
        self.assertIn("Shock response spectra", pages[0])
        self.assertIn("No four-coordinate paper", pages[1])
        r = self.plot([csv, "-o", "aa.svg"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("aa.svg"), encoding="utf-8") as f:
            svg = f.read()
        for t in ("required spectrum", "tolerance +6/−3 dB", "positive peak", "negative peak (its size)",
                  "residual (after it)", "No four-coordinate paper"):
            self.assertIn(t, svg)
        # --motion draws a PSD's integrals, which an SRS has not.
        r = self.plot([csv, "--motion", "--report", "motion.pdf"])
        assert_one_line_error(self, r, "--motion: %s is a shock response spectrum" % csv, status=2)
        # A band asked that holds no natural frequency: a usage error.
        r = self.plot([csv, "--fmin", "5000", "-o", "none.png"])
        assert_one_line_error(self, r, "no natural frequency from 5000 to the last Hz to draw", status=2)
        self.assertFalse(os.path.exists(self.path("none.png")))
        # A picture draws one file kind: a PSD with an SRS goes to the report.
        before = files_of(self.tmp)
        r = self.plot(["aa.json", "-o", "mixed.png"])
        assert_one_line_error(self, r, "--report", status=2)
        self.assertEqual(files_of(self.tmp), before)

    def test_limit_styles_and_curves_are_spectrels(self):
        from matplotlib.figure import Figure
        from types import SimpleNamespace
        s = self.read(self.pa["srs"]["output"])
        fig = Figure(figsize=(8, 6))
        ax = srs_page.draw_srs(fig, [0.1, 0.1, 0.8, 0.8], s, "pa", SimpleNamespace(unit=None, fmin=None, fmax=None,
                                                                                  abort=9.0))
        lines = {l.get_gid(): l for l in ax.get_lines() if l.get_gid()}
        np.testing.assert_array_equal(lines["maximax"].get_ydata(), np.array(self.pa["srs"]["maximax"], float))
        bf, bl = s.breakpoints()
        for gid, db, style, color in (("tolerance_up", 6, ":", "black"), ("tolerance_down", -3, ":", "black"),
                                      ("abort_up", 9, "--", "#d62728"), ("abort_down", -9, "--", "#d62728")):
            line = lines[gid]
            self.assertEqual(line.get_linestyle(), style)
            self.assertEqual(line.get_color(), color)
            np.testing.assert_allclose(line.get_ydata(), bl * 10 ** (db / 20), rtol=1e-12)
        for gid in ("maximax", "positive", "negative", "primary", "residual"):
            self.assertEqual(lines[gid].get_linestyle(), "-")
            self.assertNotIn(lines[gid].get_color(), ("black", "#d62728", "red", "k"))

    # The four-coordinate paper.

    def four(self, name, size=(8, 8)):
        from matplotlib.figure import Figure
        from types import SimpleNamespace
        s = self.read(name)
        fig = Figure(figsize=size)
        ax = srs_page.draw_four_coordinate(fig, [0.1, 0.1, 0.8, 0.8], s, "x", SimpleNamespace(unit=None, fmin=None,
                                                                                            fmax=None))
        return s, ax

    def test_diagonals_of_constant_displacement_and_acceleration(self):
        for run in (self.pv, self.pa):
            with self.subTest(run["srs"]["type"]):
                s, ax = self.four(run["srs"]["output"])
                d_lines = [l for l in ax.get_lines() if (l.get_gid() or "").startswith("displacement ")]
                a_lines = [l for l in ax.get_lines() if (l.get_gid() or "").startswith("acceleration ")]
                self.assertGreaterEqual(len(d_lines), 3)
                self.assertGreaterEqual(len(a_lines), 3)
                for l in d_lines:
                    d = float(l.get_gid().split()[1])
                    x = np.asarray(l.get_xdata(), float)
                    np.testing.assert_allclose(np.asarray(l.get_ydata(), float), 2 * math.pi * x * d, rtol=1e-12)
                for l in a_lines:
                    a = float(l.get_gid().split()[1])
                    x = np.asarray(l.get_xdata(), float)
                    np.testing.assert_allclose(np.asarray(l.get_ydata(), float), a / (2 * math.pi * x), rtol=1e-12)
                # The diagonals reach across the box.
                lo, hi = ax.get_xlim()
                for l in d_lines + a_lines:
                    self.assertEqual(tuple(l.get_xdata()), (lo, hi))
                # Decades of the same length: the diagonals at 45 degrees.
                box = ax.get_position()
                fig = ax.figure
                xdec = math.log10(hi / lo) / (box.width * fig.get_figwidth())
                y0, y1 = ax.get_ylim()
                ydec = math.log10(y1 / y0) / (box.height * fig.get_figheight())
                self.assertAlmostEqual(xdec, ydec, places=9)
                # The pseudo-velocity drawn: spectrel's, or PA / (2 pi f) exactly.
                pv = next(l for l in ax.get_lines() if l.get_gid() == "pv")
                f = np.array(run["srs"]["frequencies"], float)
                m = np.array(run["srs"]["maximax"], float)
                want = m if run["srs"]["type"] == "pseudo-velocity" else m / (2 * math.pi * f)
                np.testing.assert_allclose(pv.get_ydata(), want, rtol=1e-15)

    def test_no_four_coordinate_paper_where_the_type_gives_no_pv_exactly(self):
        for t in ("absolute-acceleration", "relative-velocity"):
            with self.subTest(t):
                s = self.read(self.aa["srs"]["output"])
                s.fig["srs_type"] = t
                from matplotlib.figure import Figure
                self.assertIsNone(srs_page.draw_four_coordinate(Figure(), [0, 0, 1, 1], s, "x", None))
                self.assertIn(t.replace("-", " "), srs_page.NOT_EXACT[t])

    def test_units_of_each_type(self):
        for unit, power, want in (("m/s^2", 0, "m/s^2"), ("m/s^2", 1, "m/s"), ("m/s^2", 2, "m"),
                                  ("in/s²", 1, "in/s"), ("G", 1, "G·s"), ("G", 2, "G·s²"), ("/s^2", 1, "/s^2·s")):
            with self.subTest(unit=unit, power=power):
                self.assertEqual(srs_page.unit_of(unit, power), want)

    # The verdict's status.

    def test_failing_srs_ends_with_status_3_after_the_report(self):
        v = self.fail["srs"]["verdict"]
        self.assertFalse(v["pass"])
        r = self.plot(["fail.json", "--report", "fail.pdf"])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertTrue(os.path.isfile(self.path("fail.pdf")))
        self.assertIn("overall verdict: FAIL (fail.txt SRS FAIL)", r.stdout)
        pages = pdf_pages("fail.pdf", self.tmp)
        self.assertIn("Overall verdict: FAIL", pages[0])
        f = v["failing"][0]
        range_text = "%s to %s Hz, worst %s dB" % (srs_page.freq_text(f["low"]), srs_page.freq_text(f["high"]),
                                                  fmt_db(f["worst_db"]))
        self.assertIn(range_text, pages[2])
        self.assertIn("FAIL: %d of %d frequencies outside" % (v["outside"], v["frequencies"]), pages[2])
        # The csv file alone, and with a passing one: still 3.
        r = self.plot([self.fail["srs"]["output"], self.aa["srs"]["output"], "--report", "both.pdf"])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("overall verdict: FAIL (fail.txt SRS FAIL, aa.txt SRS PASS)", r.stdout)

    # From the record, in one command.

    def test_srs_run_after_dashes_writes_nothing_beside_the_record(self):
        folder = self.path("rec")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(self.path("hs.txt"), os.path.join(folder, "hs.txt"))
        before = files_of(folder)
        env = dict(os.environ, SPECTREL=self.prog)
        r = run_psdplot(["--report", "run.pdf", "--", "--srs", "--srs-band", "20:1000", "--srs-octave", "6",
                         "--srs-profile", "strict.txt", "--unit", "G", "rec/hs.txt"], cwd=self.tmp, env=env)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertEqual(files_of(folder), before)
        v = self.fail["srs"]["verdict"]
        self.assertIn("FAIL: %d of %d frequencies outside" % (v["outside"], v["frequencies"]), r.stdout)
        self.assertEqual(len(pdf_pages("run.pdf", self.tmp)), 3)
        for args, message in ((["--srs", "--srs-output", "x.csv"], "--srs-output: psdplot chooses spectrel's outputs"),
                              (["--srs", "--srs-combine", "envelope"], "--srs-combine: the channels' combined SRS")):
            with self.subTest(args[-2]):
                r = run_psdplot(["--report", "run2.pdf", "--"] + args + ["rec/hs.txt"], cwd=self.tmp, env=env)
                assert_one_line_error(self, r, message, status=2)
                self.assertEqual(files_of(folder), before)

    def test_no_frequency_in_the_required_band_fails_as_spectrel_says(self):
        v = self.far["srs"]["verdict"]
        self.assertEqual((v["pass"], v["frequencies"], v["worst_db"]), (False, 0, None))
        r = self.plot(["far.json", "--report", "far.pdf"])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("far.txt SRS: required spectrum far-profile.txt: FAIL: no natural frequency within the required "
                      "spectrum's band", r.stdout)

    # Malformed files.

    def test_malformed_srs_files_refused_naming_file_and_line(self):
        with open(self.path(self.aa["srs"]["output"]), encoding="utf-8") as f:
            good = f.read()
        lines = good.split("\n")
        header = next(k for k, l in enumerate(lines) if l.startswith("fn,"))
        first = lines[header + 1].split(",")
        swapped = ",".join([first[0], first[4], first[2], first[3], first[1]] + first[5:])

        def at(pattern):
            return next(k for k, l in enumerate(lines) if l.startswith(pattern)) + 1
        cases = [
            ("q not a number", good.replace("# q: 10\n", "# q: ten\n"), "line %d: '# q: ten' is not a Q" % at("# q:")),
            ("q at most 0.5", good.replace("# q: 10\n", "# q: 0.5\n"), "line %d" % at("# q:")),
            ("unknown type", good.replace("absolute-acceleration", "absolute-acc"), "line %d" % at("# srs_type:")),
            ("header row", good.replace("fn,maximax,positive,", "fn,maximax,pos,"),
             "line %d: the header row is not" % (header + 1)),
            ("a cell not a number", good.replace(lines[header + 3], lines[header + 3].replace(",", ",x", 1)),
             "line %d: maximax 'x" % (header + 4)),
            ("too few fields", good.replace(lines[header + 2], lines[header + 2].rsplit(",", 2)[0]),
             "line %d: 9 fields where the header row has 11" % (header + 3)),
            ("cut in a line", good[:-5], "no line end: the file is cut short"),
            ("cut at a line's end", "\n".join(lines[:-3]) + "\n", "the file is cut short"),
            ("maximax swapped with negative", good.replace(lines[header + 1], swapped),
             "line %d: maximax" % (header + 2)),
            ("highest of another file", good.replace("# highest: ", "# highest: 1"), "line %d" % at("# highest:")),
            ("a verdict without its figures", good.replace(lines[at("# outside:") - 1] + "\n", ""),
             "a verdict without '# outside:'"),
            ("a key written twice", good.replace("# q: 10\n", "# q: 10\n# q: 10\n"),
             "line %d: '# q:' is written again" % (at("# q:") + 1)),
            ("no such head", good.replace("# natural_frequencies: 34\n", ""), "no '# natural_frequencies:' line"),
            ("frequencies not rising", good.replace(lines[header + 2].split(",")[0] + ",",
                                                    lines[header + 1].split(",")[0] + ",", 1),
             "line %d: the natural frequencies do not increase" % (header + 3)),
            ("not text", good.replace("# input", "# \xff\xfe", 1), None),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                name = "bad.srs.csv"
                data = text.encode("latin-1" if what == "not text" else "utf-8")
                with open(self.path(name), "wb") as f:
                    f.write(data)
                before = files_of(self.tmp)
                r = self.plot([name, "--report", "bad.pdf"])
                assert_one_line_error(self, r, name, status=1)
                if message:
                    self.assertIn(message, r.stderr)
                self.assertEqual(files_of(self.tmp), before)

    def test_json_of_another_run_refused(self):
        with open(self.path("aa.json")) as f:
            obj = json.loads(f.readline())
        cases = [
            ("maximax", lambda o: o["srs"]["maximax"].__setitem__(3, o["srs"]["maximax"][3] * 1.5),
             "its maximax differs from the JSON's"),
            ("verdict", lambda o: o["srs"]["verdict"].__setitem__("pass", False), "its verdict differs"),
            ("output missing", lambda o: o["srs"].__setitem__("output", "nothing.srs.csv"), "no such file"),
            ("output a PSD file", lambda o: o["srs"].__setitem__("output", "aa.psd"), "is not an SRS file"),
            ("srs not an object", lambda o: o.__setitem__("srs", [1, 2]), '"srs": [1,2] is not an object'),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                o = json.loads(json.dumps(obj))
                change(o)
                with open(self.path("other.json"), "w") as f:
                    f.write(json.dumps(o) + "\n")
                r = self.plot(["other.json", "--report", "other.pdf"])
                assert_one_line_error(self, r, message, status=1)
                self.assertFalse(os.path.exists(self.path("other.pdf")))

    def test_json_peaks_checked_against_the_file_in_any_shape_spectrel_writes(self):
        with open(self.path("aa.json")) as f:
            obj = json.loads(f.readline())
        s = self.read(self.aa["srs"]["output"])
        positive = [float(v) for v in s.columns["positive"]]
        for what, members, status in (
                ("the file's peaks", {"positive": positive}, 0),
                ("another run's peaks", {"positive": positive[:3] + [positive[3] * 1.01] + positive[4:]}, 1),
                ("peaks of another shape", {"negative": [{"value": float(v)} for v in s.columns["negative"]]}, 0)):
            with self.subTest(what):
                o = json.loads(json.dumps(obj))
                o["srs"].update(members)
                with open(self.path("peaks.json"), "w") as f:
                    f.write(json.dumps(o) + "\n")
                r = self.plot(["peaks.json", "--report", "peaks.pdf"])
                if status:
                    assert_one_line_error(self, r, "its positive differs from the JSON's", status=1)
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
