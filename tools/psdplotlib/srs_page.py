"""psdplot --srs: a shock response spectrum spectrel wrote (spectrel --srs,
its .srs.csv file), drawn as a page: the spectrum on log-log axes (the
maximax, the positive peak and the negative peak's magnitude) with the
required spectrum and its tolerance when the file holds a verdict, and the
pseudo-velocity on four-coordinate paper (lines of constant displacement
and of constant acceleration), above a table of the figures and the
verdict.

Usage: psdplot --srs FILE.srs.csv [-o OUT.png|.svg|.pdf] [--title TEXT]
               [--dpi N]

The pseudo-velocity is the file's own values for --srs-type
pseudo-velocity; for pseudo-acceleration it is the value over 2 pi fn
(exactly); for absolute acceleration the same (the usual reading of an
acceleration spectrum, exact without damping, within a few percent at
Q 10 below the spectrum's peak); for relative displacement the value times
2 pi fn. A relative-velocity spectrum is its own pseudo-velocity only
approximately and is drawn as it is. Levels in G or g are drawn in m/s on
the paper (1 G = 9.80665 m/s^2), other units as they come (unit*s).
"""

import math
import os

import numpy as np

from . import InputError, UserError
from .arguments import Parser, split, whole
from .reading import read_bytes
from .report import FORMATS, check_apart, write_all

PAGE = (8.27, 11.69)
MAX_PIXELS = 12000
VALUED = ("--srs", "-o", "--title", "--dpi")
COLUMNS = ("fn", "maximax", "positive", "positive_time", "negative", "negative_time", "primary_max", "residual_max")
STANDARD_G = 9.80665


class Spectrum:
    def __init__(self, path, head, rows):
        self.path = path
        self.head = head   # key: [values], in order
        self.rows = rows   # column name: numpy array

    def one(self, key, default=""):
        v = self.head.get(key)
        return v[0] if v else default


def read_srs(path):
    data = read_bytes(path, "shock response spectrum")
    text = data.decode("utf-8", "replace").splitlines()
    if text and text[0].startswith("\ufeff"):
        text[0] = text[0][1:]
    if data.strip() and not data.endswith(b"\n"):
        raise InputError("%s: the last line ('%s') has no line end: the file is cut short" % (path, text[-1][:40]))
    head = {}
    k = 0
    while k < len(text) and text[k].startswith("# "):
        key, _, value = text[k][2:].partition(": ")
        head.setdefault(key, []).append(value)
        k += 1
    if k >= len(text) or tuple(text[k].split(",")[:len(COLUMNS)]) != COLUMNS or "srs_type" not in head:
        raise InputError("%s: not a shock response spectrum of spectrel's (its '# srs_type:' head and the columns "
                        "%s)" % (path, ",".join(COLUMNS)))
    names = text[k].split(",")
    values = []
    for n, line in enumerate(text[k + 1:], k + 2):
        if not line.strip():
            continue
        fields = line.split(",")
        if len(fields) != len(names):
            raise InputError("%s, line %d: %d fields where a row has %d" % (path, n, len(fields), len(names)))
        try:
            values.append([float(f) if f else math.nan for f in fields])
        except ValueError:
            raise InputError("%s, line %d: a field is not a number" % (path, n))
    if not values:
        raise InputError("%s: no natural frequency to draw" % path)
    a = np.array(values)
    rows = {name: a[:, j] for j, name in enumerate(names)}
    if not (np.all(np.isfinite(rows["fn"])) and np.all(rows["fn"] > 0) and np.all(np.diff(rows["fn"]) > 0)):
        raise InputError("%s: the natural frequencies are not positive and rising" % path)
    return Spectrum(path, head, rows)


def pseudo_velocity(s):
    """The pseudo-velocity of each natural frequency, its unit, and how it
    was found."""
    kind = s.one("srs_type")
    unit = s.one("unit").strip('"') or "unit"
    w = 2 * math.pi * s.rows["fn"]
    m = s.rows["maximax"]
    if kind == "pseudo-velocity":
        pv, how = m, "the spectrum's own values"
    elif kind == "pseudo-acceleration":
        pv, how = m / w, "pseudo-acceleration / (2 pi fn)"
    elif kind == "absolute-acceleration":
        pv, how = m / w, "absolute acceleration / (2 pi fn)"
    elif kind == "relative-displacement":
        pv, how = m * w, "relative displacement x 2 pi fn"
    else:
        pv, how = m, "the relative velocity as it is"
    if kind in ("pseudo-acceleration", "absolute-acceleration") and unit in ("G", "g"):
        return pv * STANDARD_G, "m/s", how + ", G in m/s^2"
    if kind in ("pseudo-acceleration", "absolute-acceleration"):
        return pv, unit + "*s", how
    return pv, unit, how


def four_coordinate(ax, f, pv, unit):
    """Lines of constant displacement (pv = 2 pi f d) and of constant
    acceleration (pv = a / (2 pi f)), a decade apart, across the axes."""
    lo_f, hi_f = f.min() / 2, f.max() * 2
    good = pv[pv > 0]
    lo_v, hi_v = (good.min() / 10, good.max() * 10) if good.size else (1e-3, 1.0)
    ax.set_xlim(lo_f, hi_f)
    ax.set_ylim(lo_v, hi_v)
    ff = np.geomspace(lo_f, hi_f, 50)
    metric = unit == "m/s"
    d_lo = math.floor(math.log10(lo_v / (2 * math.pi * hi_f)))
    d_hi = math.ceil(math.log10(hi_v / (2 * math.pi * lo_f)))
    for e in range(d_lo, d_hi + 1):
        d = 10.0 ** e
        ax.plot(ff, 2 * math.pi * ff * d, color="0.75", lw=0.6, zorder=1)
        x = (lo_f ** 3 * hi_f) ** 0.25
        y = 2 * math.pi * x * d
        if lo_v < y < hi_v:
            ax.text(x, y, ("%g mm" % (d * 1e3)) if metric else ("%g %s*s" % (d, unit)), fontsize=6, color="0.45",
                    rotation=35, ha="center", va="bottom")
    # Accelerations a decade of G apart on metric paper.
    g = STANDARD_G if metric else 1.0
    a_lo = math.floor(math.log10(lo_v * 2 * math.pi * lo_f / g))
    a_hi = math.ceil(math.log10(hi_v * 2 * math.pi * hi_f / g))
    for e in range(a_lo, a_hi + 1):
        acc = 10.0 ** e * g
        ax.plot(ff, acc / (2 * math.pi * ff), color="0.75", lw=0.6, ls="--", zorder=1)
        x = (lo_f * hi_f ** 3) ** 0.25
        y = acc / (2 * math.pi * x)
        if lo_v < y < hi_v:
            ax.text(x, y, ("%g G" % (acc / STANDARD_G)) if metric else ("%g %s/s" % (acc, unit)), fontsize=6,
                    color="0.45", rotation=-35, ha="center", va="bottom")


def k_top(s):
    return int(np.nanargmax(s.rows["maximax"]))


def parse_args(argv):
    ap = Parser(prog="psdplot --srs", description="Draw a shock response spectrum written by spectrel --srs.")
    ap.add_argument("--srs", required=True, metavar="FILE")
    ap.add_argument("-o", dest="out", metavar="OUT", help="the page: .png, .svg or .pdf")
    ap.add_argument("--title")
    ap.add_argument("--dpi", type=whole("--dpi", 10, 1000), default=100)
    argv, spectrel = split(argv, VALUED)
    if spectrel is not None:
        raise UserError("--srs draws a spectrum spectrel wrote: nothing goes after '--' (write it with spectrel "
                        "--srs, then draw its .srs.csv file)")
    args = ap.parse_args(argv)
    if max(PAGE) * args.dpi > MAX_PIXELS:
        raise UserError("--dpi: %d would make a page of %d pixels across (at most %d)"
                        % (args.dpi, int(max(PAGE) * args.dpi), MAX_PIXELS))
    if args.out is None:
        args.out = args.srs + ".png"
    if os.path.splitext(args.out)[1].lower() not in FORMATS:
        raise UserError("-o %s: the page's name must end in .png, .svg or .pdf" % args.out)
    return args


def verdict_text(s):
    if "verdict" not in s.head:
        return "no required spectrum"
    if s.one("frequencies_judged") == "0":
        # No worst deviation (null) where nothing was judged.
        return "%s against %s: no natural frequency within the required spectrum's band" % (
            s.one("verdict"), s.one("srs_profile").strip('"'))
    text = "%s against %s: %s of %s frequencies outside +%s/-%s dB; worst %+.3f dB at %.6g Hz" % (
        s.one("verdict"), s.one("srs_profile").strip('"'), s.one("outside"), s.one("frequencies_judged"),
        s.one("srs_tol_up_db"), s.one("srs_tol_down_db"), float(s.one("worst_db", "nan")),
        float(s.one("worst_frequency", "nan")))
    for r in s.head.get("failing", []):
        lo, hi, db = r.split(",")
        text += "\n    outside %.6g to %.6g Hz, worst %+.3f dB" % (float(lo), float(hi), float(db))
    return text


def main(argv):
    args = parse_args(argv)
    check_apart([(args.out, "page")], [(args.srs, "shock response spectrum")])
    s = read_srs(args.srs)
    f = s.rows["fn"]
    unit = s.one("unit").strip('"') or "unit"
    kind = s.one("srs_type")
    pv, pv_unit, how = pseudo_velocity(s)

    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    import matplotlib
    matplotlib.rcParams["svg.fonttype"] = "none"
    fmt = FORMATS[os.path.splitext(args.out)[1].lower()]

    def page(out):
        fig = Figure(figsize=PAGE)
        FigureCanvasAgg(fig)
        fig.suptitle(args.title or "Shock response spectrum of %s" % s.one("input").strip('"'), fontsize=11)
        ax = fig.add_axes([0.12, 0.60, 0.80, 0.33])
        ax.loglog(f, s.rows["maximax"], color="C0", lw=1.6, label="maximax")
        ax.loglog(f, s.rows["positive"], color="C2", lw=0.9, ls="--", label="positive")
        ax.loglog(f, -s.rows["negative"], color="C3", lw=0.9, ls=":", label="negative (magnitude)")
        if "profile" in s.rows:
            ax.loglog(f, s.rows["profile"], color="k", lw=1.2, label="required")
            ax.loglog(f, s.rows["lower"], color="k", lw=0.7, ls="--", label="tolerance")
            ax.loglog(f, s.rows["upper"], color="k", lw=0.7, ls="--")
        ax.set_xlabel("natural frequency, Hz", fontsize=9)
        ax.set_ylabel("%s, %s" % (kind, unit), fontsize=9)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7, loc="best")
        ax.tick_params(labelsize=8)
        px = fig.add_axes([0.12, 0.20, 0.80, 0.33])
        px.set_xscale("log")
        px.set_yscale("log")
        four_coordinate(px, f, pv, pv_unit)
        px.plot(f, pv, color="C0", lw=1.6, zorder=3)
        px.set_xlabel("natural frequency, Hz", fontsize=9)
        px.set_ylabel("pseudo-velocity, %s (%s)" % (pv_unit, how), fontsize=8)
        px.set_title("pseudo-velocity on four-coordinate paper: solid lines constant displacement, dashed "
                     "constant acceleration", fontsize=8)
        px.tick_params(labelsize=8)
        k = k_top(s)
        table = ("Q %s, %s natural frequencies %.6g to %.6g Hz, sample rate %s (upsampled %s times)\n"
                 "highest %.6g %s at %.6g Hz\n%s") % (
            s.one("q"), s.one("natural_frequencies"), f[0], f[-1], s.one("sample_rate"), s.one("upsample", "1"),
            s.rows["maximax"][k], unit, f[k], verdict_text(s))
        fig.text(0.12, 0.13, table, fontsize=8, va="top", family="monospace")
        fig.savefig(out, format=fmt, dpi=args.dpi)

    write_all([(args.out, "page", page)])
    k = k_top(s)
    print("%s: %s, Q %s: highest %.6g %s at %.6g Hz; %s" % (s.path, kind, s.one("q"), s.rows["maximax"][k], unit, f[k],
                                                            verdict_text(s).splitlines()[0]))
    print("wrote %s" % args.out)
    return 0
