#!/usr/bin/env python3
"""Tests of psdplot's pages for every file spectrel writes, end to end with
spectrel: a pair of channels, a max hold beside the mean, a cross-spectrum
(with and without its random errors, with the natural frequency, Q and
damping when its head has them), a spectrogram; the figures on the page and
the console are spectrel's JSON's, to the digits they support.  Also the
status of the verdict (3 when a channel fails, 0 when all pass, 1 for an
input that cannot be read), the overall verdict, the edge lines, and the
page a lab signs (identity and signature on every page, the rate as digits,
the settings in words).

    SPECTREL=build/dev/spectrel /usr/bin/python3 tools/test_psdplot_pages.py
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psdplotlib import figures  # noqa: E402
from test_psdplot import EXAMPLE, PROFILE, assert_one_line_error, files_of, run_psdplot, spectrel_prog  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def svg_texts(path):
    return ["".join(e.itertext()) for e in ET.parse(path).iter() if e.tag.endswith("}text") or e.tag == "text"]


def pdf_pages(path, cwd):
    text = subprocess.run(["pdftotext", "-layout", path, "-"], cwd=cwd, capture_output=True, text=True).stdout
    return [p for p in text.split("\f") if p.strip()]


def setUpModule():
    import matplotlib  # noqa: F401  (the tests need it; an ImportError says so)


class Pages(unittest.TestCase):
    """spectrel run once per kind of file, in a scratch folder."""

    @classmethod
    def setUpClass(cls):
        cls.prog = spectrel_prog()
        cls.tmp = tempfile.mkdtemp(prefix="psdplot-pages-")
        shutil.copy(EXAMPLE, os.path.join(cls.tmp, "vibration.txt"))
        py = sys.executable
        subprocess.run([py, os.path.join(ROOT, "examples", "make_sdof.py"), "sdof.csv"], cwd=cls.tmp, check=True,
                       capture_output=True)
        subprocess.run([py, os.path.join(ROOT, "examples", "make_ramp.py"), "ramp.txt"], cwd=cls.tmp, check=True,
                       capture_output=True)
        cls.sdof = cls.spectrel(["--convention", "standard", "-n", "4096", "--cross", "base,response",
                                 "-c", "time,base,response", "-o", "sdof.{col}.psd", "sdof.csv"])
        cls.ramp = cls.spectrel(["--convention", "standard", "-n", "1024", "--max-hold", "--format", "csv",
                                 "--unit", "g", "--spectrogram", "ramp.sg.npy", "-o", "ramp.psd.csv", "ramp.txt"])[0]
        # Two channels failing the example profile; the example record
        # passing it with wide tolerances.
        with open(EXAMPLE) as f, open(os.path.join(cls.tmp, "two.csv"), "w") as out:
            out.write("time,x,y\n")
            for line in f:
                t, a = line.split()
                out.write("%s,%s,%.6e\n" % (t, a, 0.5 * float(a)))
        cls.two = cls.spectrel(["-n", "4096", "--unit", "g", "--format", "csv", "--profile", PROFILE,
                                "-c", "time,x,y", "-o", "two.{col}.csv", "two.csv"])
        cls.passing = cls.spectrel(["-n", "4096", "--unit", "g", "--format", "csv", "--profile", PROFILE,
                                    "--tol", "30", "--rms-tol", "30", "-o", "pass.csv", "vibration.txt"])[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def spectrel(cls, args):
        r = subprocess.run([cls.prog, "--json"] + args, cwd=cls.tmp, capture_output=True, text=True, timeout=600)
        if r.returncode not in (0, 3):
            raise AssertionError("spectrel %s: status %d: %s" % (args, r.returncode, r.stderr))
        # Each channel's object; a run judging several channels ends with its
        # overall verdict, an object of its own.
        objects = [json.loads(line) for line in r.stdout.splitlines() if line.strip()]
        return [o for o in objects if "input" in o]

    def plot(self, args):
        return run_psdplot(args, cwd=self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def cross_file(self):
        c = self.sdof[0]["cross"][0]
        return c, c["output"]

    # Every kind of file, its figures spectrel's.

    def test_cross_pair_page_shows_spectrels_figures(self):
        c, name = self.cross_file()
        df = self.sdof[0]["df"]
        r = self.plot([name, "-o", "cross.svg"])
        self.assertEqual(r.returncode, 0, r.stderr)
        want = ("base-response: cross base to response; mean coherence %.4f over %.4g to %.4g Hz; "
                "|H1| peak %s at %s Hz") % (
            c["mean_coherence"], c["band_low"], c["band_high"], figures.sig4(c["h1_peak"]),
            figures.fmt_freq(c["h1_peak_frequency"], df))
        self.assertIn(want, r.stdout)
        texts = svg_texts(self.path("cross.svg"))
        for t in ("|H1|", "|H2|", "H1 phase", "H2 phase", "coherence γ²", "|H1| × (1 ± random error)",
                  "γ² × (1 ± random error)", "|H1| peak %s at %s Hz" % (figures.sig4(c["h1_peak"]),
                                                                       figures.fmt_freq(c["h1_peak_frequency"], df))):
            self.assertIn(t, texts)
        # The report: a page of the pair, with spectrel's figures in its table.
        r = self.plot([name, "--field", "Test article=bracket 7", "--report", "cross.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        pages = pdf_pages("cross.pdf", self.tmp)
        self.assertEqual(len(pages), 2)
        self.assertRegex(pages[1], r"\|H1\| peak\s+%s at %s Hz" % (
            re.escape(figures.sig4(c["h1_peak"])), re.escape(figures.fmt_freq(c["h1_peak_frequency"], df))))
        self.assertRegex(pages[1], r"mean coherence\s+%.4f" % c["mean_coherence"])

    def test_cross_file_without_errors_and_with_resonance_figures(self):
        # The page without the random-error columns, and with the natural
        # frequency, Q and damping when its head holds them.
        c, name = self.cross_file()
        with open(self.path(name)) as f:
            lines = f.read().splitlines(True)
        header = next(k for k, line in enumerate(lines) if line.startswith("frequency,"))
        width = len("frequency,csd_mag,csd_phase,coherence,h1_mag,h1_phase,h2_mag,h2_phase".split(","))
        bare = lines[:header] + [",".join(line.rstrip("\n").split(",")[:width]) + "\n" for line in lines[header:]]
        with open(self.path("bare.cross.csv"), "w") as f:
            f.write("".join(bare))
        # spectrel's own resonance figures replaced by known ones.
        own = ("# fn:", "# q:", "# damping_ratio:")
        kept = [line for line in lines[:header] if not line.startswith(own)]
        with open(self.path("fnq.cross.csv"), "w") as f:
            f.write("".join(kept + ["# fn: 49.87\n", "# q: 10.04\n", "# damping_ratio: 0.0498\n"] +
                            lines[header:]))
        cases = [
            # (file, texts on the page, texts not on it)
            ("bare.cross.csv", ["|H1|", "coherence γ²"],
             ["|H1| × (1 ± random error)", "γ² × (1 ± random error)"]),
            ("fnq.cross.csv", ["|H1| × (1 ± random error)"], []),
        ]
        for name, shown, hidden in cases:
            with self.subTest(name):
                r = self.plot([name, "-o", "c.svg"])
                self.assertEqual(r.returncode, 0, r.stderr)
                texts = svg_texts(self.path("c.svg"))
                for t in shown:
                    self.assertIn(t, texts)
                for t in hidden:
                    self.assertNotIn(t, texts)
        r = self.plot(["fnq.cross.csv"])
        self.assertIn("natural frequency fn 49.870 Hz; Q 10.0; damping ratio ζ 0.0498", r.stdout)
        r = self.plot(["fnq.cross.csv", "--report", "fnq.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        page = pdf_pages("fnq.pdf", self.tmp)[1]
        # (pdftotext leaves out the Greek letter of the monospaced table)
        for row in (r"natural frequency fn\s+49.870 Hz", r"Q\s+10.0", r"damping ratio \S*\s+0.0498"):
            self.assertRegex(page, row)

    def test_json_of_a_cross_run_draws_its_pair(self):
        # spectrel's JSON names the channels' PSD files and the pair's file:
        # all drawn, the pair's figures checked against the JSON's.
        with open(self.path("sdof.json"), "w") as f:
            f.write("".join(json.dumps(o) + "\n" for o in self.sdof))
        r = self.plot(["sdof.json", "--report", "sdof.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(pdf_pages("sdof.pdf", self.tmp)), 4)   # summary, two channels, the pair
        self.assertIn("base-response: cross base to response; mean coherence %.4f"
                      % self.sdof[0]["cross"][0]["mean_coherence"], r.stdout)
        other = dict(self.sdof[0], cross=[dict(self.sdof[0]["cross"][0], h1_peak=1.5)])
        with open(self.path("other.json"), "w") as f:
            f.write(json.dumps(other) + "\n")
        r = self.plot(["other.json", "-o", "o.png"])
        assert_one_line_error(self, r, "its h1_peak is %r, the JSON's (other.json, line 1) 1.5: not of the same run"
                              % self.sdof[0]["cross"][0]["h1_peak"], 1)

    def test_cross_usage_errors(self):
        # A picture is of PSDs or of one pair; a pair has no velocity or
        # displacement: usage errors, status 2, nothing written.
        c, name = self.cross_file()
        cases = [
            ([name, "two.x.csv", "-o", "m.png"], "a picture draws PSD files or one cross-spectrum file"),
            ([name, name, "-o", "m.png"], "a picture draws PSD files or one cross-spectrum file"),
            ([name, "--motion", "--report", "m.pdf"], "is a cross-spectrum file, which has no velocity"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = files_of(self.tmp)
                r = self.plot(args)
                assert_one_line_error(self, r, message, 2)
                self.assertEqual(files_of(self.tmp), before)
        # With the PSDs in a report, the pair has its page after theirs.
        r = self.plot(["two.x.csv", name, "--report", "m.pdf"])
        self.assertEqual(r.returncode, 3, r.stderr)
        pages = pdf_pages("m.pdf", self.tmp)
        self.assertEqual(len(pages), 3)
        self.assertIn("x (channel 1 of 1)", pages[1])
        self.assertIn("Cross-spectrum base to response", pages[2])

    def test_max_hold_beside_the_mean(self):
        js = self.ramp
        r = self.plot(["ramp.psd.csv", "-o", "mh.svg"])
        self.assertEqual(r.returncode, 0, r.stderr)
        peak = js["max_hold"]
        self.assertIn("ramp.txt: max hold peak = %s Hz %.4e" % (figures.fmt_freq(peak["frequency"], js["df"]),
                                                                 peak["psd"]), r.stdout)
        texts = svg_texts(self.path("mh.svg"))
        self.assertIn("ramp.txt: max hold, peak %s at %s Hz" % (figures.sig4(peak["psd"]),
                                                                  figures.fmt_freq(peak["frequency"], js["df"])), texts)
        self.assertIn("ramp.txt: %s g rms" % figures.sig4(js["rms"]), texts)
        # The max hold's peak is above the y axis's top no more: the axis
        # reaches twice the largest max-hold line.
        lo, hi = (float(v) for v in re.search(r"^y limits = (\S+) (\S+)", r.stdout, re.M).groups())
        self.assertGreaterEqual(hi, 2 * peak["psd"] * (1 - 1e-4))

    def test_spectrogram_log_axis_and_unit(self):
        cases = [
            # (extra options, the frequency axis's title, the colour bar's)
            (["--unit", "g"], "frequency, Hz (log axis)", "PSD, dB re 1 g^2/Hz"),
            (["--unit", "g", "--linear"], "frequency, Hz (linear axis)", "PSD, dB re 1 g^2/Hz"),
            ([], "frequency, Hz (log axis)", "PSD, dB re 1 unit^2/Hz"),
        ]
        for extra, axis, bar in cases:
            with self.subTest(extra=extra):
                r = self.plot(["--spectrogram", "ramp.sg.npy", "-o", "sg.svg"] + extra)
                self.assertEqual(r.returncode, 0, r.stderr)
                texts = svg_texts(self.path("sg.svg"))
                self.assertIn(axis, texts)
                self.assertIn(bar, texts)
                self.assertIn("rms, %s" % ("g" if extra else "unit"), texts)

    def test_help_lists_the_spectrogram_and_its_range(self):
        r = self.plot(["--help"])
        self.assertEqual(r.returncode, 0, r.stderr)
        for option in ("--spectrogram FILE", "--range DB", "--linear"):
            self.assertIn(option, r.stdout)

    # The verdict: its status, the overall verdict, edge lines.

    def test_status_is_the_verdicts(self):
        x, y = self.two
        self.assertFalse(x["profile"]["pass"])
        self.assertTrue(self.passing["profile"]["pass"])
        cases = [
            # (files, status, the overall verdict printed)
            (["two.x.csv"], 3, "overall verdict: FAIL (x FAIL)"),
            (["pass.csv"], 0, "overall verdict: PASS (vibration.txt PASS)"),
            (["pass.csv", "two.x.csv"], 3, "overall verdict: FAIL (vibration.txt PASS, x FAIL)"),
            (["ramp.psd.csv"], 0, None),   # no profile: no verdict
        ]
        for files, status, verdict in cases:
            with self.subTest(files=files):
                r = self.plot(files + ["--report", "v.pdf"])
                self.assertEqual(r.returncode, status, r.stderr)
                if verdict:
                    self.assertIn(verdict, r.stdout)
                    self.assertIn("Overall verdict: %s" % verdict.split()[2], pdf_pages("v.pdf", self.tmp)[0])
                else:
                    self.assertNotIn("verdict", r.stdout)
        # Through "--", the status is spectrel's own run's.
        r = run_psdplot(["-o", "run.png", "--", "-n", "4096", "--profile", PROFILE, "vibration.txt"], cwd=self.tmp,
                        env=dict(os.environ, SPECTREL=self.prog))
        self.assertEqual(r.returncode, 3, r.stderr)

    def test_unreadable_inputs_are_status_1(self):
        c, name = self.cross_file()
        with open(self.path(name), "rb") as f:
            data = f.read()
        with open(self.path("cut.cross.csv"), "wb") as f:
            f.write(data[:data.rindex(b"\n", 0, len(data) // 2) + 1])
        os.makedirs(self.path("folder.csv"), exist_ok=True)
        cases = [
            (["cut.cross.csv", "-o", "u.png"], "cut.cross.csv: 1"),
            (["folder.csv", "-o", "u.png"], "it is a directory"),
            (["none.csv", "-o", "u.png"], "no such file"),
            (["--spectrogram", "none.npy", "-o", "u.png"], "no such file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = files_of(self.tmp)
                r = self.plot(args)
                assert_one_line_error(self, r, message, 1)
                self.assertEqual(files_of(self.tmp), before)

    def test_edge_lines_said_and_drawn(self):
        # spectrel's edge lines, from its csv head or its JSON's profile:
        # counted and listed apart, or judged, and drawn as their own marks.
        with open(self.path("two.x.csv")) as f:
            listed = f.read()
        with open(self.path("judged.csv"), "w") as f:
            f.write(listed.replace("# edge_lines: list", "# edge_lines: judge"))
        p = self.two[0]["profile"]
        edges, df = p["edges"], self.two[0]["df"]
        self.assertEqual((p["edge_lines"], p["edge_line_count"]), ("list", len(edges)))
        self.assertGreater(len(edges), 1)
        shown = ", ".join("%s Hz %s dB%s" % (figures.fmt_freq(e["frequency"], df), figures.fmt_db(e["db"]),
                                             " (outside)" if e["outside"] else "") for e in edges[:4])
        js = dict(self.two[0], output="two.x.csv")
        with open(self.path("edges.json"), "w") as f:
            f.write(json.dumps(js) + "\n")
        n = len(edges)
        cases = [
            ("two.x.csv", "x: edge lines: %d (listed, not judged): %s" % (n, shown),
             "x: %d edge lines (listed, not judged)" % n),
            ("judged.csv", "x: edge lines: %d (judged as any other): %s" % (n, shown), "x: %d edge lines (judged)" % n),
            ("edges.json", "x: edge lines: %d (listed, not judged): %s" % (n, shown),
             "x: %d edge lines (listed, not judged)" % n),
        ]
        for name, said, legend in cases:
            with self.subTest(name):
                r = self.plot([name, "-o", "e.svg"])
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn(said, r.stdout)
                self.assertIn(legend, svg_texts(self.path("e.svg")))
        first = next(line for line in listed.splitlines() if line.startswith("# edge: "))
        with open(self.path("bad-edge.csv"), "w") as f:
            f.write(listed.replace(first, first.rsplit(",", 1)[0] + ",maybe"))
        r = self.plot(["bad-edge.csv", "-o", "e.png"])
        assert_one_line_error(self, r, "is not 3 numbers, frequency,db,outside", 1)

    # The page a lab signs.

    def test_every_page_carries_identity_and_signature(self):
        r = self.plot(["two.x.csv", "two.y.csv", "pass.csv", self.cross_file()[1], "--field",
                       "Test article=bracket 7", "--field", "Operator=J. Doe", "--report", "signed.pdf"])
        self.assertEqual(r.returncode, 3, r.stderr)
        pages = pdf_pages("signed.pdf", self.tmp)
        self.assertEqual(len(pages), 5)
        for k, page in enumerate(pages, 1):
            self.assertIn("Test article: bracket 7", page)
            self.assertIn("Operator: J. Doe", page)
            self.assertIn("Checked by:", page)
            self.assertIn("Signature:", page)
            self.assertIn("page %d of 5" % k, page)
        summary = pages[0]
        x = self.two[0]
        # The record's duration, the rate as digits, the settings in words.
        self.assertIn("%d samples, %.4g s at 5000 samples/s" % (x["samples"], x["samples"] / x["sample_rate"]),
                      summary)
        self.assertIn("mean removed, Hann window", summary)
        self.assertNotIn("mean removal true", summary)
        self.assertRegex(summary, r"x\s+200000\s+5000\s+4096")
        # The channels' legends name the channels.
        self.assertIn("Overall verdict: FAIL", summary)

    def test_two_channels_of_a_sound_file_named_apart(self):
        # A 2-channel WAV: its channels have no names; the legend and the
        # console name each channel, not the file twice, and the page says
        # its samples are fractions of full scale when spectrel had no --gain.
        import wave
        import numpy as np
        rng = np.random.default_rng(7)
        x = (np.clip(rng.standard_normal((20480, 2)) * [0.1, 0.05], -1, 1) * 32767).astype("<i2")
        with wave.open(self.path("rec.wav"), "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(10240)
            w.writeframes(x.tobytes())
        js = self.spectrel(["-n", "1024", "--format", "csv", "-o", "rec.{col}.csv", "rec.wav"])
        r = self.plot(["rec.1.csv", "rec.2.csv", "--unit", "g", "-o", "rec.svg"])
        self.assertEqual(r.returncode, 0, r.stderr)
        texts = svg_texts(self.path("rec.svg"))
        for k, o in enumerate(js, 1):
            self.assertIn("rec.wav channel %d: %s g rms" % (k, figures.sig4(o["rms"])), texts)
            self.assertIn("rec.wav channel %d: overall rms = %.3e g" % (k, o["rms"]), r.stdout)
        r = self.plot(["rec.1.csv", "rec.2.csv", "--report", "rec.pdf"])
        self.assertEqual(r.returncode, 0, r.stderr)
        summary = pdf_pages("rec.pdf", self.tmp)[0]
        self.assertIn("20480 samples, 2 s at 10240 samples/s (a sound file's samples, fractions of full scale", summary)

    def test_figures_to_the_digits_they_support(self):
        from psdplotlib.layout import summary_row
        from psdplotlib.reading import read_psd
        cases = [
            # (frequency, df, shown)
            (20.001225075035848, 1.221001221001221, "20.0"),
            (49.80468749999999, 0.48828124999999994, "49.80"),
            (5091.25, 2.5, "5091.2"),
            (402.930402930403, 12.5, "403"),
        ]
        for f, df, shown in cases:
            with self.subTest(f=f, df=df):
                self.assertEqual(figures.fmt_freq(f, df), shown)
        self.assertEqual(figures.fmt_db(-3.9219863366731875), "-3.92")
        self.assertEqual(figures.fmt_rate(10240.0), "10240")
        self.assertEqual(figures.fmt_rate(1999.9999999999998), "2000")
        # A 10240 samples/s record's row: the rate as digits.
        with open(self.path("two.x.csv")) as f:
            text = f.read().replace("# sample_rate: 5000\n", "# sample_rate: 10240\n")
        with open(self.path("rate.csv"), "w") as f:
            f.write(text)
        self.assertEqual(summary_row(read_psd(self.path("rate.csv")), "x")[2], "10240")

    def test_channels_apart_from_limits(self):
        # No channel's colour is the abort lines' red or the profile's
        # black, and the right end's tick labels leave no decade beside
        # the band's edge (1e+04 beside 1.28e+04).
        self.assertNotIn(figures.ABORT, figures.COLORS)
        self.assertNotIn("#000000", figures.COLORS)
        with open(self.path("wide.psd"), "w") as f:
            f.write("".join("%10.4e %10.4e \n" % (k * 1.25, 1e-3) for k in range(10241)))
        r = self.plot(["wide.psd", "-o", "wide.svg", "--unit", "g"])
        self.assertEqual(r.returncode, 0, r.stderr)
        texts = svg_texts(self.path("wide.svg"))
        self.assertIn("1.28e+04", texts)
        self.assertNotIn("1e+04", texts)
        self.assertIn("PSD (g²/Hz)", texts)   # the unit given reaches a two-column file's page


if __name__ == "__main__":
    unittest.main(verbosity=2)
