"""psdplot's command line.

Usage: psdplot [FILE...] [-o OUT.png|.svg|.pdf] [--report PAGES.pdf]
               [--label TEXT]... [--title TEXT] [--unit LABEL]
               [--field "KEY=VALUE"]... [--fields FILE] [--peaks N]
               [--abort DB] [--fmin HZ] [--fmax HZ] [--ylim LO,HI]
               [--bounds] [--no-cumulative] [--dpi N] [--motion]
               [-- SPECTREL'S OPTIONS AND RECORD]

It draws what spectrel wrote.  A FILE is a PSD file of spectrel's, classic
or csv, a cross-spectrum file, or the JSON objects of a run of it (--json),
each of which names the PSD file written (and its pairs' cross-spectra).
After "--" comes a command line of spectrel's: psdplot runs it as spectrel
reads it, plus --format csv, --json and output files of its own, and draws
what it made; what spectrel refuses, the page refuses in its words.  It runs
in psdplot's own process through the spectrel module when it finds it (the
module of SPECTREL's build, else the one Python imports; PSDPLOT_MODULE=0
never), drawing from its result, else spectrel itself (the SPECTREL
environment variable's, else the one beside psdplot, else the one on PATH),
drawing the csv files it wrote (running.py).

A csv file of spectrel's (--format csv)
carries the run's settings and every figure of its report: the profile it
was judged against and its level at each line, the tolerances, the verdict
and the frequency ranges that fail, bands, octave bands and peaks.  psdplot
draws and prints those; it never reads a profile, judges or looks for peaks
itself, so the page says what spectrel said.  A classic two-column PSD file
is drawn as a curve alone.

--motion adds velocity and displacement panels to each channel's page:
spectrel's PSDs of --integrate 1 and 2 of the same record, with their rms,
peak-to-peak and band as spectrel wrote them (spectrel is run three times
for a record after "--"; csv files of those runs may be given instead).

-o OUT writes one picture of every file (default: the first file's name with
.png added, when --report is not given); --report PAGES.pdf writes the
report: a summary page, then a page per file.

psdplot --spectrogram FILE draws a spectrogram spectrel wrote (see
psdplotlib/spectrogram.py).

Every file is read and checked whole before anything is drawn: a value that
is not what spectrel writes, a file cut short, lines that are not those its
head tells of, are an error naming the file and what was expected.  A JSON
file's PSD files are named from the JSON file's folder.  An option's value
is the next word whatever it is (--unit -ohm), for psdplot's options as for
spectrel's after "--"; spectrel's --cross and --spectrogram write files
psdplot does not draw, and are refused there.

A cross-spectrum file of spectrel's (--cross) is drawn on a page of its own
(cross.py); a csv file's max_hold column beside the mean; an SRS file of
spectrel's (--srs), or the SRS a JSON names, on a page per channel with its
four-coordinate paper (srs_page.py), its verdict counted in the overall one.
--label names the PSD and cross-spectrum files first, then the SRS files.

Exit status, the verdict's as spectrel's: 0 when every output was written and
no channel failed its profile; 3 when every output was written and a
channel's verdict is FAIL; 1 for an input that cannot be read (or an output
that could not be written); 2 for a usage error.  1 and 2 come with one line
on standard error and no output written or changed; 128 plus the signal's
number when SIGTERM, SIGINT or SIGHUP stops it, with its temporary files
removed and spectrel's run stopped.
"""

import argparse
import math
import os
import sys

from . import InputError, UserError
from .reading import read_inputs, read_fields, label_of
from .heads import LARGEST, LARGEST_DB
from .figures import band_mask
from .report import FORMATS, check_apart, write_all
from . import signals
from .arguments import Parser, positive, split, whole

PROG = "psdplot"
PICTURE = (10.0, 6.5)   # inches
MAX_PIXELS = 8000       # along the picture's longer side
# psdplot's options that take a value (the spectrogram's among them).
VALUED = ("-o", "--report", "--label", "--title", "--unit", "--field", "--fields", "--peaks", "--abort", "--fmin",
          "--fmax", "--ylim", "--dpi", "--profile", "--tol", "--rms-tol")


def limits(text):
    parts = text.split(",")
    try:
        lo, hi = (float(p) for p in parts)
    except ValueError:
        raise argparse.ArgumentTypeError("--ylim: '%s' is not LO,HI" % text)
    if not (0 < lo < hi and math.isfinite(hi)):
        raise argparse.ArgumentTypeError("--ylim: '%s' is not 0 < LO < HI" % text)
    if lo < 1 / LARGEST or hi > LARGEST:
        raise argparse.ArgumentTypeError("--ylim: '%s' is beyond what can be drawn (%g to %g)"
                                         % (text, 1 / LARGEST, LARGEST))
    return lo, hi


def abort_db(text):
    v = positive("--abort")(text)
    if v > LARGEST_DB:
        raise argparse.ArgumentTypeError("--abort: '%s' is more dB than can be drawn (at most %g)" % (text, LARGEST_DB))
    return v


def field(text):
    key, sep, value = text.partition("=")
    if not sep or not key.strip():
        raise argparse.ArgumentTypeError("--field: '%s' is not KEY=VALUE" % text)
    return key.strip(), value.strip()


def judged_elsewhere(option):
    def parse(text):
        raise argparse.ArgumentTypeError(
            "%s: the page draws spectrel's verdict; give %s to spectrel, after '--' (psdplot ... -- %s %s RECORD)"
            " or when it writes the csv file drawn" % (option, option, option, text))
    return parse


def parse_args(argv):
    # What follows the "--" that ends psdplot's options is spectrel's
    # command line.
    argv, spectrel = split(argv, VALUED)
    ap = Parser(prog=PROG, description="Draw PSD files written by spectrel, and their report.",
                epilog="-- SPECTREL'S OPTIONS AND RECORD: spectrel's analysis of them is drawn (through the spectrel "
                       "module in psdplot's process when it is found, else by running spectrel).")
    ap.add_argument("psdfiles", metavar="FILE", nargs="*", help="a PSD file (classic or csv) or spectrel's JSON")
    ap.add_argument("-o", dest="out", metavar="OUT", help="the picture: .png, .svg or .pdf")
    ap.add_argument("--report", metavar="PAGES.pdf", help="the report: a summary page and a page per file")
    ap.add_argument("--label", action="append", default=[], help="the next file's name on the page")
    ap.add_argument("--title", help="the title (default: from the labels)")
    ap.add_argument("--unit", help="the unit's name (default: the csv file's)")
    ap.add_argument("--field", action="append", default=[], type=field, metavar="KEY=VALUE",
                    help="a test detail for the report, repeatable")
    ap.add_argument("--fields", metavar="FILE", help="test details, 'key: value' lines")
    ap.add_argument("--peaks", type=whole("--peaks", 0, 1000), default=None, metavar="N",
                    help="mark at most N of the peaks spectrel listed (default: all)")
    ap.add_argument("--abort", type=abort_db, metavar="DB", help="abort lines at +/-DB around the profile")
    ap.add_argument("--fmin", type=positive("--fmin"), metavar="HZ")
    ap.add_argument("--fmax", type=positive("--fmax"), metavar="HZ")
    ap.add_argument("--ylim", type=limits, metavar="LO,HI")
    ap.add_argument("--bounds", action="store_true", help="shade the confidence bounds")
    ap.add_argument("--no-cumulative", dest="cumulative", action="store_false")
    ap.add_argument("--dpi", type=whole("--dpi", 10, 1000), default=100)
    ap.add_argument("--motion", action="store_true",
                    help="velocity and displacement panels on each channel's page, from spectrel's --integrate 1 "
                         "and 2 csv files (run with spectrel's, given after '--')")
    for option in ("--profile", "--tol", "--rms-tol"):
        ap.add_argument(option, type=judged_elsewhere(option), help=argparse.SUPPRESS)
    # The spectrogram's command (psdplot --spectrogram FILE ...) has its own
    # options; --help names them here, and psdplot --spectrogram FILE --help
    # lists them all.
    sg = ap.add_argument_group("a spectrogram spectrel wrote (psdplot --spectrogram FILE [--range DB] ...)")
    sg.add_argument("--spectrogram", metavar="FILE",
                    help="draw spectrel's spectrogram file (.npy or .csv) as a time x frequency map in dB, with "
                         "the rms beneath; psdplot --spectrogram FILE --help lists its options")
    sg.add_argument("--range", metavar="DB", help="the spectrogram's span of colours in dB (default 80)")
    sg.add_argument("--linear", action="store_true", help="the spectrogram's frequency axis linear (default: log)")
    args = ap.parse_args(argv)
    args.spectrel = spectrel
    if not args.psdfiles and spectrel is None:
        raise UserError("no file to draw: give PSD files, spectrel's JSON, or '--' and spectrel's command line")
    if args.fmin is not None and args.fmax is not None and args.fmin >= args.fmax:
        raise UserError("--fmin must be below --fmax")
    if max(PICTURE) * args.dpi > MAX_PIXELS:
        raise UserError("--dpi: %d would make a picture of %d pixels across (at most %d)"
                        % (args.dpi, int(max(PICTURE) * args.dpi), MAX_PIXELS))
    if args.out is None and args.report is None:
        if not args.psdfiles:
            raise UserError("name the picture (-o OUT) or the report (--report PAGES.pdf) of spectrel's run")
        args.out = args.psdfiles[0] + ".png"
    if args.out is not None and os.path.splitext(args.out)[1].lower() not in FORMATS:
        raise UserError("-o %s: the picture's name must end in .png, .svg or .pdf" % args.out)
    if args.report is not None and os.path.splitext(args.report)[1].lower() != ".pdf":
        raise UserError("--report %s: the report is a PDF of several pages; its name must end in .pdf"
                        % args.report)
    return args


def printed(records, labels, unit, shocks=(), shock_labels=(), opts=None):
    """The console's lines: spectrel's figures of each file (and of each
    SRS), to the digits they support, and the overall verdict."""
    from .figures import fmt_db, fmt_freq, sig4
    from .layout import edge_text, overall
    lines = []
    for r, l in zip(records, labels):
        if r.cross:
            from .cross import printed as cross_printed
            lines.append(cross_printed(r, l))
            continue
        rms = r.overall_rms()
        df = r.df
        lines.append("%s: overall rms = %s (df = %.4g Hz, %d lines)" % (
            l, "%.3e %s" % (rms, unit or r.unit or "unit") if rms is not None else
            "none: no line in the band of its figures", df, len(r.freq)))
        for p in r.rows("peak", 3):
            lines.append("%s: peak = %.6g Hz %.4e, prominence %.3g dB" % (l, p[0], p[1], p[2]))
        for p in r.rows("max_hold_peak", 2):
            lines.append("%s: max hold peak = %s Hz %.4e" % (l, fmt_freq(p[0], df), p[1]))
        if r.judged:
            h = lambda k: r.head[k][0]
            n = lambda k, f: "none" if r.number(k) is None else f(r.number(k))
            # No line judged (every one an edge line): no worst to name.
            worst = "" if r.number("worst_db") is None else " worst %s dB at %s Hz," % (
                fmt_db(r.number("worst_db")), n("worst_frequency", lambda f: fmt_freq(f, df)))
            lines.append("%s: profile %s: %s, %s of %s lines outside +%s/-%s dB,%s "
                         "rms %s against %s: error %s %% (tolerance %s %%)"
                         % (l, r.text("profile"), h("verdict"), h("outside"), h("lines"), h("tol_up_db"),
                            h("tol_down_db"), worst, n("band_rms", sig4), n("profile_rms", sig4),
                            n("rms_error_pct", lambda v: "%+.3g" % v), h("rms_tol_pct")))
            ranges = r.rows("failing", 3) + r.rows("failing", 4)
            if ranges:
                # spectrel's order (the worst first, as it lists them); the
                # worst of them by its dB named.
                worst = max(ranges, key=lambda f: abs(f[2]) if f[2] == f[2] else -1)
                lines.append("%s: %d frequency range%s outside, the worst %s to %s Hz (%s dB)" % (
                    l, len(ranges), "" if len(ranges) == 1 else "s", fmt_freq(worst[0], df), fmt_freq(worst[1], df),
                    fmt_db(worst[2])))
            edges = edge_text(r)
            if edges:
                lines.append("%s: %s" % (l, edges))
    if shocks:
        from .srs_page import printed as srs_printed
        for s, l in zip(shocks, shock_labels):
            lines += srs_printed(s, l, opts)
    verdict, each = overall(records, labels, shocks, shock_labels)
    if verdict is not None:
        lines.append("overall verdict: %s (%s)" % (verdict, each))
    return lines


def main(argv):
    args = parse_args(argv)
    outputs = []
    if args.out is not None:
        outputs.append((args.out, "picture"))
    if args.report is not None:
        outputs.append((args.report, "report"))
    inputs = [(p, "PSD file") for p in args.psdfiles]
    if args.fields:
        inputs.append((args.fields, "fields file"))
    # Any of spectrel's arguments naming a file (the record, the profile)
    # is an input too.
    named = [a.split("=", 1)[1] if a.startswith("--") and "=" in a else a for a in args.spectrel or []]
    inputs += [(a, "file given to spectrel") for a in named if os.path.isfile(a)]
    check_apart(outputs, inputs)
    args.shocks = []

    records = []
    for p in args.psdfiles:
        records += read_inputs(p)
    # The PSD files that spectrel's JSON named are inputs as well.
    check_apart(outputs, inputs + [(r.path, "SRS file" if getattr(r, "srs", False) else "PSD file")
                                   for r in records if r.json is not None])
    runs = []
    try:
        if args.spectrel is not None:
            from .running import start, given
            if args.motion and given(args.spectrel, "--integrate"):
                raise UserError("--motion draws spectrel's --integrate 1 and 2 beside the PSD; leave --integrate out")
            if args.motion and given(args.spectrel, "--srs"):
                raise UserError("--motion draws a PSD's velocity and displacement, not a shock response spectrum's; "
                                "leave --motion or --srs out")
            # The integrals' runs go along with the PSD's (as programs, each
            # its own process; in psdplot's, one after another).
            for extra in ([[]] + ([["--integrate", "1"], ["--integrate", "2"]] if args.motion else [])):
                runs.append(start(args.spectrel, extra))
            for run in runs:
                records += run.records()
        from .srs_page import split as srs_split
        records, args.shocks = srs_split(records)
        if args.motion:
            pairs = [r for r in records if r.cross]
            if pairs:
                raise UserError("--motion: %s is a cross-spectrum file, which has no velocity or displacement"
                                % pairs[0].name)
            if args.shocks:
                raise UserError("--motion: %s is a shock response spectrum, drawn without velocity and "
                                "displacement PSDs; leave --motion out" % args.shocks[0].name)
            records = with_motion(records)
        return draw(args, records)
    finally:
        for run in runs:
            run.close()


def with_motion(records):
    """The records with each velocity and displacement PSD of spectrel's
    (a csv file of --integrate 1 or 2) set beside the PSD of the same record,
    column and segments, whose page draws them."""
    def key(r):
        return tuple(r.head.get(k, [None])[0] for k in ("input", "column", "samples", "n", "start", "end"))
    bases = {}
    for r in records:
        if r.integrals == 0:
            bases.setdefault(key(r), r)
    out = []
    for r in records:
        base = bases.get(key(r)) if r.integrals else None
        if base is not None and r.integrals not in base.motion:
            base.motion[r.integrals] = r
        else:
            out.append(r)
    for r in out:
        if r.integrals == 0 and sorted(r.motion) != [1, 2]:
            raise UserError("--motion: %s has no velocity and displacement PSDs of spectrel's beside it (csv files "
                            "of --integrate 1 and 2 of the same record, or its run after '--')" % r.name)
    return out


def draw(args, records):
    shocks = args.shocks
    if len(args.label) > len(records) + len(shocks):
        raise UserError("%d labels for %d files" % (len(args.label), len(records) + len(shocks)))
    for r in records:
        m = band_mask(r, args.fmin, args.fmax) & (r.psd > 0)
        if not m.any():
            # Of the whole file, what it holds; of a band asked, the asking.
            error = UserError if args.fmin is not None or args.fmax is not None else InputError
            raise error("%s: no line above 0 from %s to %s Hz to draw" % (
                r.name, "%g" % args.fmin if args.fmin else "DC", "%g" % args.fmax if args.fmax else "the last"))
    labels = [args.label[k] if k < len(args.label) else label_of(r) for k, r in enumerate(records)]
    labels = told_apart(records, labels, len(args.label))
    for s in shocks:
        from .srs_page import band as srs_band
        if not srs_band(s, args).any():
            raise UserError("%s: no natural frequency from %s to %s Hz to draw" % (
                s.name, "%g" % args.fmin if args.fmin else "the first", "%g" % args.fmax if args.fmax else "the last"))
    # The SRS files take the labels after the PSD files'.
    from .srs_page import label_of as srs_label
    given = args.label[len(records):]
    args.shock_labels = [given[k] if k < len(given) else srs_label(s) + " SRS" for k, s in enumerate(shocks)]
    pairs = [r for r in records if r.cross]
    if args.out is not None and shocks and (len(records) or len(shocks) > 1):
        raise UserError("-o %s: a picture draws PSD files, one cross-spectrum file or one SRS file; draw an SRS "
                        "with others with --report PAGES.pdf" % args.out)
    if args.out is not None and pairs and (len(records) > 1):
        raise UserError("-o %s: a picture draws PSD files or one cross-spectrum file; draw several of them, or a "
                        "cross-spectrum with PSDs, with --report PAGES.pdf" % args.out)

    args.fields = (read_fields(args.fields) if args.fields else []) + args.field

    # matplotlib is loaded only once the arguments and files are known good:
    # its object-oriented API, with the Agg and PDF backends alone.
    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.backends.backend_pdf import PdfPages
    import matplotlib
    matplotlib.rcParams["svg.fonttype"] = "none"   # texts stay texts in an SVG
    from .figures import draw_psd, y_limits
    from .layout import A4, summary_page, channel_page, cross_page, title_of
    from .figures import COLORS
    # Each channel keeps its colour on every page.
    psds = [r for r in records if not r.cross]
    args.colors = [COLORS[k % len(COLORS)] for k in range(len(psds))]

    jobs = []
    if args.out is not None:
        fmt = FORMATS[os.path.splitext(args.out)[1].lower()]

        def picture(f):
            fig = Figure(figsize=PICTURE)
            FigureCanvasAgg(fig)
            if shocks:
                from .srs_page import picture as srs_picture
                srs_picture(fig, shocks[0], args.shock_labels[0], args, title=args.title)
            elif pairs:
                from .cross import draw_cross, label_of as pair_of
                fig.suptitle(args.title or "Transfer functions %s" % pair_of(pairs[0]), fontsize=11)
                draw_cross(fig, [0.08, 0.08, 0.84, 0.83], pairs[0], args, fontsize=9)
            else:
                fig.suptitle(title_of(records, labels, args), fontsize=11)
                draw_psd(fig, [0.08, 0.1, 0.82, 0.8], records, labels, args, fontsize=9)
            fig.savefig(f, format=fmt, dpi=args.dpi)
        jobs.append((args.out, "picture", picture))
    if args.report is not None:
        def report(f):
            with PdfPages(f) as pdf:
                pages = 1 + len(records) + len(shocks)
                fig = Figure(figsize=A4)
                summary_page(fig, records, labels, args, pages)
                pdf.savefig(fig)
                channels = [(r, l) for r, l in zip(records, labels) if not r.cross]
                for k, (r, l) in enumerate(channels):
                    fig = Figure(figsize=A4)
                    saved = args.colors
                    args.colors = [saved[k]]
                    channel_page(fig, r, l, args, k + 1, len(channels), records, labels, k + 2, pages)
                    args.colors = saved
                    pdf.savefig(fig)
                for k, (r, l) in enumerate((r, l) for r, l in zip(records, labels) if r.cross):
                    fig = Figure(figsize=A4)
                    cross_page(fig, r, l, args, records, labels, len(channels) + k + 2, pages)
                    pdf.savefig(fig)
                from .srs_page import page as srs_page
                for k, (s, l) in enumerate(zip(shocks, args.shock_labels)):
                    fig = Figure(figsize=A4)
                    srs_page(fig, s, l, args, records, labels, k + 1, len(shocks), len(records) + k + 2, pages)
                    pdf.savefig(fig)
        jobs.append((args.report, "report", report))
    # Every figure printed is read before anything is written.
    lines = printed(records, labels, args.unit, shocks, args.shock_labels, args)
    if psds:
        lo, hi = y_limits(psds, [band_mask(r, args.fmin, args.fmax) for r in psds], args.ylim)
        lines.append("y limits = %.4e %.4e (psd)" % (lo, hi))
    write_all(jobs)
    for line in lines:
        print(line)
    for path, what, _ in jobs:
        print("wrote %s" % path)
    # The verdict's status, as spectrel's: 3 when a channel is out of its
    # profile's tolerance.
    return 3 if any(r.judged and r.text("verdict") == "FAIL" for r in list(records) + list(shocks)) else 0


def told_apart(records, labels, given):
    """The labels, each named apart from the others: two channels of one
    record that have no names (a sound file's, a table's columns by number)
    are "rec.wav channel 1" and "rec.wav channel 2", not the record twice.
    A label given with --label stays as it is."""
    from .layout import is_sound
    out = list(labels)
    for k, (r, l) in enumerate(zip(records, labels)):
        if k < given or r.cross or labels.count(l) < 2:
            continue
        col = r.column
        if col:
            inp = r.text("input") or r.path
            kind = "channel" if is_sound(inp) else "column"
            out[k] = "%s %s %s" % (l, kind, col)
    return out


def run(argv):
    status = psdplot(argv)
    running = sys.modules.get(__package__ + ".running")
    if running is not None and running.ran_here():
        # spectrel's engine ran in this process, and its helper threads
        # may still be at work (a signal stopped psdplot during the run):
        # the process ends here, its outputs written and closed, without
        # waiting for them or taking the engine down under them.
        try:
            sys.stdout.flush()
        except (OSError, ValueError):
            pass
        try:
            sys.stderr.flush()
        except (OSError, ValueError):
            pass
        os._exit(status)
    return status


def psdplot(argv):
    # Nothing but the one line of an error reaches standard error.
    import warnings
    warnings.simplefilter("ignore")
    signals.install()
    try:
        from .spectrogram import VALUED as SPECTROGRAM_VALUED
        own = split(argv, VALUED + SPECTROGRAM_VALUED + ("--spectrogram",))[0]
        if any(a == "--spectrogram" or a.startswith("--spectrogram=") for a in own):
            from .spectrogram import main as spectrogram_main
            return spectrogram_main(argv)
        return main(argv)
    except signals.Stopped as e:
        from .report import PUT_IN_PLACE
        sys.stderr.write("%s: error: stopped by %s; %s\n" % (
            PROG, e.name, "after writing %s" % ", ".join(PUT_IN_PLACE) if PUT_IN_PLACE else
            "no output written or changed"))
        running = sys.modules.get(__package__ + ".running")
        return e.status
    except UserError as e:
        sys.stderr.write("%s: error: %s\n" % (PROG, e))
        return e.status
    except MemoryError:
        sys.stderr.write("%s: error: out of memory\n" % PROG)
        return 1
    except (ValueError, OverflowError, FloatingPointError, RuntimeError) as e:
        # What the drawing could not do with the values given, in one line.
        sys.stderr.write("%s: error: cannot draw these values: %s\n" % (PROG, str(e).splitlines()[0] if str(e) else
                                                                        type(e).__name__))
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("%s: error: interrupted\n" % PROG)
    except BrokenPipeError:
        # The reader of standard output left (psdplot ... | head): the files
        # are written; nothing more to say.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except OSError:
            pass
        return 0
    return 2
