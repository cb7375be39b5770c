"""psdplot --spectrogram: a spectrogram spectrel wrote (spectrel
--spectrogram FILE), drawn as a time x frequency colour map of the PSD in
dB, with each segment's rms over time beneath.

Usage: psdplot --spectrogram FILE.npy|FILE.csv [-o OUT.png|.svg|.pdf]
               [--title TEXT] [--unit LABEL] [--fmin HZ] [--fmax HZ]
               [--range DB] [--linear] [--dpi N]

The .npy array holds the frequencies in row 0 (from column 1), the start
times in column 0 (from row 1) and each segment's PSD in its row; the .csv
long table "segment,time,frequency,psd" the same, a row per segment and
line.  Each segment's rms is the square root of the sum of its lines above
DC times the step between lines, as spectrel's overall rms is of the
average.  The colours span --range dB (default 80) below the largest line;
the frequency axis is log (DC left out) unless --linear.
"""

import io
import math
import os

import numpy as np

from . import InputError, UserError
from .arguments import Parser, positive, split, whole
from .reading import read_bytes
from .report import FORMATS, check_apart, write_all

PICTURE = (10.0, 7.0)
MAX_PIXELS = 8000
# Its options that take a value.
VALUED = ("--spectrogram", "-o", "--title", "--unit", "--fmin", "--fmax", "--range", "--dpi")
HEADER = "segment,time,frequency,psd"


class Spectrogram:
    def __init__(self, path, times, freqs, psd):
        self.path = path
        self.times = times   # segments' start times, s
        self.freqs = freqs   # lines, Hz
        self.psd = psd       # segments x lines

    def rms(self, mask):
        df = self.freqs[1] - self.freqs[0] if self.freqs.size > 1 else 1.0
        return np.sqrt(self.psd[:, mask].sum(axis=1) * df)


def read_spectrogram(path):
    data = read_bytes(path, "spectrogram")
    if path.lower().endswith(".npy"):
        try:
            a = np.load(io.BytesIO(data), allow_pickle=False)
        except (ValueError, OSError, EOFError):
            raise InputError("%s: not a numpy .npy array" % path)
        if a.ndim != 2 or a.shape[0] < 2 or a.shape[1] < 3 or not np.issubdtype(a.dtype, np.floating):
            raise InputError("%s: not a spectrogram of spectrel's (a 2-D float array, frequencies in row 0 and "
                            "times in column 0)" % path)
        a = a.astype(np.float64)
        times, freqs, psd = a[1:, 0], a[0, 1:], a[1:, 1:]
    else:
        text = data.decode("utf-8", "replace").splitlines()
        # A table saved again by a spreadsheet may begin with a byte order mark.
        if text and text[0].startswith("\ufeff"):
            text[0] = text[0][1:]
        if not text or text[0].strip() != HEADER:
            raise InputError("%s: not a spectrogram of spectrel's: its first line is not '%s'" % (path, HEADER))
        if data.strip() and not data.endswith(b"\n"):
            raise InputError("%s: the last line ('%s') has no line end: the file is cut short"
                            % (path, text[-1][:40]))
        for k, line in enumerate(text[1:], 2):
            if line.strip() and line.count(",") != 3:
                raise InputError("%s, line %d: %d fields where a row of '%s' has 4"
                                % (path, k, line.count(",") + 1, HEADER))
        try:
            rows = np.loadtxt(text[1:], delimiter=",", ndmin=2) if len(text) > 1 else np.zeros((0, 4))
        except ValueError as e:
            raise InputError("%s: a row is not four numbers (%s)" % (path, str(e).splitlines()[0]))
        if rows.shape[0] == 0:
            raise InputError("%s: no segment to draw" % path)
        segs = np.unique(rows[:, 0])
        lines = rows.shape[0] // segs.size
        if lines * segs.size != rows.shape[0] or lines < 2:
            raise InputError("%s: the segments do not all have the same lines" % path)
        r = rows.reshape(segs.size, lines, 4)
        times, freqs, psd = r[:, 0, 1], r[0, :, 2], r[:, :, 3]
        if not np.all(r[:, :, 2] == freqs):
            raise InputError("%s: the segments do not all have the same lines" % path)
    if times.size == 0:
        raise InputError("%s: no segment to draw" % path)
    if not (np.all(np.isfinite(freqs)) and np.all(np.diff(freqs) > 0) and freqs[0] >= 0):
        raise InputError("%s: the frequencies are not finite and rising" % path)
    if not (np.all(np.isfinite(times)) and np.all(np.diff(times) >= 0)):
        raise InputError("%s: the times are not finite and in order" % path)
    if not (np.all(np.isfinite(psd)) and np.all(psd >= 0)):
        raise InputError("%s: a PSD value is negative or not finite" % path)
    if psd.max() > 1e300:
        raise InputError("%s: values up to %.3g are too large to draw (at most 1e+300)" % (path, psd.max()))
    return Spectrogram(path, times, freqs, psd)


def parse_args(argv):
    ap = Parser(prog="psdplot --spectrogram",
                description="Draw a spectrogram written by spectrel --spectrogram, with the rms over time.")
    ap.add_argument("--spectrogram", required=True, metavar="FILE")
    ap.add_argument("-o", dest="out", metavar="OUT", help="the picture: .png, .svg or .pdf")
    ap.add_argument("--title")
    ap.add_argument("--unit", default="unit", help="the unit's name (the spectrogram file holds none; default: unit)")
    ap.add_argument("--fmin", type=positive("--fmin"), metavar="HZ")
    ap.add_argument("--fmax", type=positive("--fmax"), metavar="HZ")
    ap.add_argument("--range", type=positive("--range"), default=80.0, metavar="DB")
    ap.add_argument("--dpi", type=whole("--dpi", 10, 1000), default=100)
    ap.add_argument("--linear", action="store_true", help="a linear frequency axis (default: log, DC left out)")
    argv, spectrel = split(argv, VALUED)
    if spectrel is not None:
        raise UserError("--spectrogram draws a spectrogram spectrel wrote: nothing goes after '--' (write it with "
                        "spectrel --spectrogram FILE, then draw FILE)")
    args = ap.parse_args(argv)
    if args.fmin is not None and args.fmax is not None and args.fmin >= args.fmax:
        raise UserError("--fmin must be below --fmax")
    if max(PICTURE) * args.dpi > MAX_PIXELS:
        raise UserError("--dpi: %d would make a picture of %d pixels across (at most %d)"
                        % (args.dpi, int(max(PICTURE) * args.dpi), MAX_PIXELS))
    if args.out is None:
        args.out = args.spectrogram + ".png"
    if os.path.splitext(args.out)[1].lower() not in FORMATS:
        raise UserError("-o %s: the picture's name must end in .png, .svg or .pdf" % args.out)
    return args


MAX_CELLS = 1500   # along each axis of the map; more are merged, each cell the largest it holds


def merged(values, axis, count):
    """values reduced along axis to at most count cells, each the largest of
    the run of neighbours it stands for; and how many each cell holds."""
    n = values.shape[axis]
    k = -(-n // count)
    if k <= 1:
        return values, 1
    pad = (-n) % k
    if pad:
        widths = [(0, 0)] * values.ndim
        widths[axis] = (0, pad)
        values = np.pad(values, widths, mode="edge")
    shape = list(values.shape)
    shape[axis:axis + 1] = [shape[axis] // k, k]
    return values.reshape(shape).max(axis=axis + 1), k


def edges(centres, first_step):
    """Cell edges around centres (the last cell as wide as the one before)."""
    if centres.size == 1:
        return np.array([centres[0], centres[0] + first_step])
    step = np.diff(centres)
    return np.concatenate([centres, [centres[-1] + step[-1]]])


def main(argv):
    args = parse_args(argv)
    check_apart([(args.out, "picture")], [(args.spectrogram, "spectrogram")])
    sg = read_spectrogram(args.spectrogram)
    mask = sg.freqs > 0
    if args.fmin is not None:
        mask &= sg.freqs >= args.fmin
    if args.fmax is not None:
        mask &= sg.freqs <= args.fmax
    if not mask.any():
        raise UserError("%s: no line from %s to %s Hz to draw" % (
            sg.path, "%g" % args.fmin if args.fmin else "DC", "%g" % args.fmax if args.fmax else "the last"))
    rms = sg.rms(mask)
    top = sg.psd[:, mask].max()
    if not top > 0:
        raise InputError("%s: every line is 0: nothing to draw in dB" % sg.path)

    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    import matplotlib
    matplotlib.rcParams["svg.fonttype"] = "none"
    fmt = FORMATS[os.path.splitext(args.out)[1].lower()]
    # A segment's cells span its start to the next segment's start.
    step = (sg.times[1] - sg.times[0]) if sg.times.size > 1 else 1.0
    f = sg.freqs[mask]
    df = f[1] - f[0] if f.size > 1 else sg.freqs[1] - sg.freqs[0]
    # A long record's map is drawn from merged cells (each the largest
    # line it holds, so that no peak is lost); the rms beneath is every
    # segment's.
    cells, kt = merged(sg.psd[:, mask], 0, MAX_CELLS)
    cells, kf = merged(cells, 1, MAX_CELLS)
    t_starts = sg.times[::kt]
    t_edges = edges(t_starts, (step if step > 0 else 1.0) * kt)
    f_edges = np.concatenate([f[::kf] - df / 2, [f[-1] + df / 2]])
    with np.errstate(divide="ignore"):
        db = 10 * np.log10(cells.T)
    hi = 10 * math.log10(top)

    def picture(out):
        fig = Figure(figsize=PICTURE)
        FigureCanvasAgg(fig)
        fig.suptitle(args.title or "Spectrogram of %s" % os.path.basename(sg.path), fontsize=11)
        ax = fig.add_axes([0.09, 0.36, 0.78, 0.56])
        cax = fig.add_axes([0.89, 0.36, 0.02, 0.56])
        mesh = ax.pcolormesh(t_edges, f_edges, db, vmin=hi - args.range, vmax=hi, cmap="viridis",
                             shading="flat", rasterized=True)
        cb = fig.colorbar(mesh, cax=cax)
        cb.set_label("PSD, dB re 1 %s^2/Hz" % args.unit, fontsize=9)
        if not args.linear:
            # A log axis: a record's content is spread over decades, most
            # of a linear axis is its top octave.
            ax.set_yscale("log")
            from matplotlib.ticker import LogLocator, NullFormatter, FuncFormatter
            ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: "%g" % v))
            ax.yaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
            ax.yaxis.set_minor_formatter(FuncFormatter(lambda v, _: "%g" % v))
        ax.set_ylim(f_edges[0], f_edges[-1])
        ax.set_ylabel("frequency, Hz (%s axis)" % ("linear" if args.linear else "log"), fontsize=9)
        ax.tick_params(which="both", labelbottom=False, labelsize=8)
        ax.set_xlim(t_edges[0], max(t_edges[-1], sg.times[-1] + step))
        rx = fig.add_axes([0.09, 0.08, 0.78, 0.22], sharex=ax)
        rx.step(sg.times, rms, where="post", color="#1f77b4", lw=1)
        rx.set_xlabel("time of the segment's start, s", fontsize=9)
        rx.set_ylabel("rms, %s" % args.unit, fontsize=9)
        rx.tick_params(labelsize=8)
        rx.grid(True, alpha=0.3)
        fig.savefig(out, format=fmt, dpi=args.dpi)

    write_all([(args.out, "picture", picture)])
    print("%s: %d segments from %.6g to %.6g s, %d lines from %.6g to %.6g Hz; segment rms %.4g to %.4g %s"
          % (sg.path, sg.times.size, sg.times[0], sg.times[-1], int(mask.sum()), f[0], f[-1], rms.min(), rms.max(),
             args.unit))
    print("wrote %s" % args.out)
    return 0
