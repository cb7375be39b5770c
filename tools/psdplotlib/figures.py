"""The PSD axes: curves (decimated for the picture), confidence bounds, the
profile spectrel judged against with its tolerance and abort lines, the
peaks spectrel found, and the cumulative rms."""

import math

import numpy as np

# At most this many points of a curve are drawn: the lines are grouped into
# buckets and each bucket drawn by its smallest and largest value, which
# keeps the curve's envelope.  Every line still counts in every figure.
MAX_POINTS = 8000
# The channels' colours: none of them red or black, which the limits own
# (the profile and its tolerance black, the abort lines red); every data
# line is solid, every limit dashed or dotted.
COLORS = ["#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#17becf", "#e377c2", "#bcbd22"]
ABORT = "#d62728"


def fmt_freq(f, df):
    """A frequency to the digits its line step resolves: one decimal more
    than df's first significant digit (20.0 Hz at df 1.22 Hz, 49.80 at
    0.488)."""
    if not (df > 0 and math.isfinite(df)):
        return "%.6g" % f
    decimals = max(0, 1 - int(math.floor(math.log10(df))))
    return "%.*f" % (min(decimals, 9), f)


def fmt_db(x):
    """dB to a hundredth, signed: far finer than the 90 % bounds of any
    line averaged more than a few times."""
    return "%+.2f" % x


def fmt_rate(x):
    """A sample rate as digits (10240, not 1.024e+04)."""
    return "%.10g" % round(x, 6)


def x_ticks(ax, fmin, fmax, fontsize, labels=True):
    """The frequency axis's labelled ticks: its decades and the band's
    edges, leaving out a decade's tick too near an edge for both labels to
    be read (10000 beside 12800)."""
    ticks = [t for t in ax.get_xticks() if fmin * 1.45 < t < fmax / 1.45]
    ax.set_xticks([fmin] + ticks + [fmax])
    ax.set_xticklabels(["%.4g" % t for t in [fmin] + ticks + [fmax]] if labels else [], fontsize=fontsize)


def sig4(x):
    """4 significant digits, trailing zeros kept."""
    t = "%#.4g" % x
    return t[:-1] if t.endswith(".") else t


def squared(unit):
    compound = any(c in unit for c in "/*^ ")
    return ("(%s)" % unit if compound else unit) + "²/Hz"


def decimated(f, y, limit=MAX_POINTS):
    """f and y with at most about limit points, the min and max of each
    bucket of lines in their order of frequency."""
    n = len(f)
    if n <= limit:
        return f, y
    buckets = limit // 2
    size = int(math.ceil(n / buckets))
    pad = (-n) % size
    fy = np.concatenate([y, np.full(pad, np.nan)]).reshape(-1, size)
    ff = np.concatenate([f, np.full(pad, np.nan)]).reshape(-1, size)
    lo = np.nanargmin(np.where(np.isnan(fy), np.inf, fy), axis=1)
    hi = np.nanargmax(np.where(np.isnan(fy), -np.inf, fy), axis=1)
    rows = np.arange(fy.shape[0])
    first = np.minimum(lo, hi)
    second = np.maximum(lo, hi)
    fx = np.column_stack([ff[rows, first], ff[rows, second]]).ravel()
    yx = np.column_stack([fy[rows, first], fy[rows, second]]).ravel()
    return fx, yx


def band_mask(r, fmin, fmax):
    f = r.freq
    m = f > 0
    if fmin is not None:
        m &= f >= fmin
    if fmax is not None:
        m &= f <= fmax
    return m


def profile_lines(r):
    """The profile's breakpoints as spectrel wrote them, (f, level) arrays."""
    pts = r.rows("profile_breakpoint", 2)
    if not pts:
        return None, None
    return np.array([p[0] for p in pts]), np.array([p[1] for p in pts])


def y_limits(records, masks, ylim):
    if ylim:
        return ylim
    lows, highs = [], []
    for r, m in zip(records, masks):
        y = r.psd[m]
        y = y[y > 0]
        if len(y):
            lows.append(float(np.percentile(y, 5.0, method="inverted_cdf")) * 0.5)
            highs.append(float(np.max(y)) * 2.0)
        if r.max_hold is not None and np.any(r.max_hold[m] > 0):
            highs.append(float(np.max(r.max_hold[m])) * 2.0)
        bf, bl = profile_lines(r)
        if bf is not None:
            up = 10 ** (r.number("tol_up_db", 3.0) / 10)
            down = 10 ** (-r.number("tol_down_db", 3.0) / 10)
            lows.append(float(np.min(bl)) * down / 10)
            highs.append(float(np.max(bl)) * up * 10)
    if not lows:
        return 1e-12, 1.0
    return min(lows), max(highs)


def draw_psd(fig, rect, records, labels, opts, fontsize=8):
    """The PSD axes of the records at rect (figure fraction) on fig; returns
    the axes."""
    ax = fig.add_axes(rect)
    unit = opts.unit or next((r.unit for r in records if r.unit), None) or "unit"
    masks = [band_mask(r, opts.fmin, opts.fmax) for r in records]
    ax2 = ax.twinx() if opts.cumulative else None
    labels_wanted = []
    colors = getattr(opts, "colors", None) or [COLORS[k % len(COLORS)] for k in range(len(records))]
    for k, (r, m, label) in enumerate(zip(records, masks, labels)):
        color = colors[k]
        f, y = r.freq[m], r.psd[m]
        pos = y > 0
        fx, yx = decimated(f[pos], y[pos])
        rms = r.overall_rms()
        ax.plot(fx, yx, color=color, lw=0.8,
                label="%s: %s %s rms" % (label, sig4(rms), unit) if rms is not None else "%s: no rms" % label)
        if r.max_hold is not None:
            mh = r.max_hold[m]
            okm = mh > 0
            fm, ym = decimated(f[okm], mh[okm])
            peak = r.rows("max_hold_peak", 2)
            ax.plot(fm, ym, color=color, lw=0.5, alpha=0.7,
                    label="%s: max hold%s" % (label, ", peak %s at %s Hz" % (sig4(peak[0][1]), fmt_freq(
                        peak[0][0], r.df)) if peak else ""))
        edges = r.rows("edge", 3)
        if edges:
            judged = r.text("edge_lines") == "judge"
            ef = np.array([e[0] for e in edges])
            at = np.searchsorted(r.freq, ef).clip(0, len(r.freq) - 1)
            ey = r.psd[at]
            inside = (ey > 0) & ((opts.fmin is None) | (ef >= (opts.fmin or 0))) & \
                ((opts.fmax is None) | (ef <= (opts.fmax or np.inf)))
            if inside.any():
                ax.plot(ef[inside], ey[inside], ls="none", marker="D", ms=5, mfc="none", mec="black", mew=0.9,
                        label="%s: %d edge line%s (%s)" % (
                            label, len(edges), "" if len(edges) == 1 else "s",
                            "judged" if judged else "listed, not judged"))
        if opts.bounds and r.lower is not None:
            fl, lo = decimated(f[pos], r.lower[m][pos])
            fu, hi = decimated(f[pos], r.upper[m][pos])
            # The decimated envelopes share their frequencies bucket by bucket.
            n = min(len(fl), len(fu))
            ax.fill_between(fl[:n], lo[:n], hi[:n], color=color, alpha=0.15, lw=0)
        if ax2 is not None and len(f):
            # Solid, paler and thicker than the PSD: dashes are the limits'.
            cum = np.sqrt(np.cumsum(y) * r.df)
            fc, yc = decimated(f, cum)
            ax2.plot(fc, yc, color=color, lw=2.4, alpha=0.3)
        # spectrel lists its peaks the most prominent first: their labels
        # are placed in that order.
        for pf, pp, prom in r.rows("peak", 3)[: opts.peaks if opts.peaks is not None else None]:
            if (opts.fmin is not None and pf < opts.fmin) or (opts.fmax is not None and pf > opts.fmax):
                continue
            ax.plot([pf], [pp], marker="v", color=color, ms=5)
            labels_wanted.append((pf, pp, "%.5g Hz" % pf, color))
    drawn = set()
    for r in records:
        bf, bl = profile_lines(r)
        if bf is None:
            continue
        key = (tuple(bf), tuple(bl), r.number("tol_up_db"), r.number("tol_down_db"))
        if key in drawn:
            continue
        drawn.add(key)
        up, down = r.number("tol_up_db", 3.0), r.number("tol_down_db", 3.0)
        ax.plot(bf, bl, color="black", lw=1.4, label="profile")
        tol = "±%g dB" % up if up == down else "+%g/−%g dB" % (up, down)
        ax.plot(bf, bl * 10 ** (up / 10), color="black", lw=0.8, ls=":", label="tolerance " + tol)
        ax.plot(bf, bl * 10 ** (-down / 10), color="black", lw=0.8, ls=":")
        if opts.abort:
            ax.plot(bf, bl * 10 ** (opts.abort / 10), color=ABORT, lw=0.8, ls="--", label="abort ±%g dB" % opts.abort)
            ax.plot(bf, bl * 10 ** (-opts.abort / 10), color=ABORT, lw=0.8, ls="--")
    if ax2 is not None:
        ax.plot([], [], color="#7f7f7f", lw=2.4, alpha=0.3, label="cumulative rms (right axis)")
    ax.set_xscale("log")
    ax.set_yscale("log")
    lo, hi = y_limits(records, masks, opts.ylim)
    ax.set_ylim(lo, hi)
    fmin = opts.fmin if opts.fmin is not None else min(float(r.freq[r.freq > 0][0]) for r in records)
    fmax = opts.fmax if opts.fmax is not None else max(float(r.freq[-1]) for r in records)
    if not fmin < fmax:
        fmin, fmax = fmin / 1.5, fmax * 1.5
    ax.set_xlim(fmin, fmax)
    # Tick labels at the band's edges too.
    x_ticks(ax, fmin, fmax, fontsize)
    ax.tick_params(axis="y", labelsize=fontsize)
    ax.set_xlabel("frequency (Hz)", fontsize=fontsize)
    ax.set_ylabel("PSD (%s)" % squared(unit), fontsize=fontsize)
    # Minor ticks are most of an axis's drawing time: none on the PSD axis,
    # 2 and 5 of each decade on the frequency axis, unlabelled.
    from matplotlib.ticker import LogLocator, NullFormatter, NullLocator
    ax.yaxis.set_minor_locator(NullLocator())
    ax.xaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.grid(True, which="major", lw=0.3, alpha=0.5)
    ax.grid(True, which="minor", axis="x", lw=0.2, alpha=0.3)
    if ax2 is not None:
        ax2.set_ylabel("cumulative rms (%s), pale wide lines" % unit, fontsize=fontsize)
        ax2.tick_params(axis="y", labelsize=fontsize)
        ax2.set_ylim(bottom=0)
    legend = ax.legend(fontsize=fontsize - 1, loc="lower left")
    place_labels(fig, ax, labels_wanted, [legend, ax.title, ax.xaxis.label, ax.yaxis.label] + list(fig.texts),
                 fontsize - 1)
    return ax


# Where a peak's label may go, in points from its marker (centre of the
# label's lower edge), nearest first: above it, then further up and to
# either side.
SPOTS = sorted(((dx, dy) for dy in (-52, -40, -28, -16, 4, 13, 22, 31, 40, 52, 64, 78)
                for dx in (0, -18, 18, -36, 36, -54, 54, -72, 72)),
               key=lambda d: abs(d[0]) * 0.6 + abs(d[1] - 4) * (1 if d[1] > 0 else 1.5))
GAP = 1.5   # points kept clear around a label


def label_box(label, renderer):
    """The box a label shows (its white patch around the text), without the
    line to its marker."""
    label.update_positions(renderer)
    label.update_bbox_position_size(renderer)
    return label.get_bbox_patch().get_window_extent(renderer)


def place_labels(fig, ax, wanted, obstacles, fontsize):
    """Labels the peaks in wanted ((f, psd, text, color), in the order their
    places are chosen): each at the first of SPOTS where its box, as
    matplotlib lays it out, lies within the axes and clear of every label
    placed before and of the obstacles (the legend, titles, the page's
    texts). A label with no such place is left out (its marker stays; the
    page lists every peak). Returns the labels drawn."""
    if not wanted:
        return []
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    if not isinstance(fig.canvas, FigureCanvasAgg):
        FigureCanvasAgg(fig)
    renderer = fig.canvas.get_renderer()
    pad = GAP * fig.dpi / 72.0
    area = ax.get_window_extent(renderer)
    taken = []
    for o in obstacles:
        if o is not None and o.get_visible() and (not hasattr(o, "get_text") or o.get_text()):
            taken.append(o.get_window_extent(renderer))
    drawn = []
    for f, p, text, color in wanted:
        label = ax.annotate(text, (f, p), xytext=SPOTS[0], textcoords="offset points", ha="center", va="bottom",
                            fontsize=fontsize, color=color,
                            bbox=dict(boxstyle="round,pad=0.15", fc="white", ec="none", alpha=0.8),
                            arrowprops=dict(arrowstyle="-", lw=0.4, color=color, shrinkA=0, shrinkB=2))
        for spot in SPOTS:
            label.xyann = spot
            box = label_box(label, renderer).padded(pad)
            inside = (box.x0 >= area.x0 and box.x1 <= area.x1 and box.y0 >= area.y0 and box.y1 <= area.y1)
            if inside and not any(box.overlaps(t) for t in taken):
                taken.append(box)
                drawn.append(label)
                break
        else:
            label.remove()
    return drawn


MOTION = {1: "velocity", 2: "displacement"}


def motion_title(r, integrals, unit):
    """The panel's title: spectrel's rms (and p-p) over its band."""
    name = MOTION[integrals]
    band = r.rows("integral_band", 2) if r.head.get("integral_band", ["null"])[0] != "null,null" else []
    rms = r.number("rms")
    if rms is None or not band or band[0][1] == 0.0:
        return "%s: no line in the band" % name
    text = "%s: rms %s %s" % (name, sig4(rms), unit)
    if integrals == 2 and r.number("peak_to_peak") is not None:
        text += ", p-p %s %s" % (sig4(r.number("peak_to_peak")), unit)
    return text + ", %.4g–%.4g Hz" % band[0]


def draw_motion(fig, rect, r, integrals, color, fontsize=7):
    """The PSD of spectrel's integral (velocity or displacement) over the
    band its figures cover, titled with those figures."""
    ax = fig.add_axes(rect)
    unit = r.unit or "unit"
    band = r.rows("integral_band", 2) if r.head.get("integral_band", ["null"])[0] != "null,null" else []
    m = r.freq > 0
    if band and band[0][1] > 0.0:
        m &= (r.freq >= band[0][0]) & (r.freq <= band[0][1])
    f, y = r.freq[m], r.psd[m]
    pos = y > 0
    if pos.any():
        fx, yx = decimated(f[pos], y[pos])
        ax.plot(fx, yx, color=color, lw=0.7)
        ax.set_xlim(float(f[pos][0]), float(f[pos][-1]) if f[pos][-1] > f[pos][0] else float(f[pos][0]) * 1.5)
        ax.set_yscale("log")
    ax.set_xscale("log")
    ax.set_title(motion_title(r, integrals, unit), fontsize=fontsize)
    ax.set_xlabel("frequency (Hz)", fontsize=fontsize - 1)
    ax.set_ylabel("PSD (%s)" % squared(unit), fontsize=fontsize - 1)
    ax.tick_params(labelsize=fontsize - 1)
    from matplotlib.ticker import NullLocator
    ax.yaxis.set_minor_locator(NullLocator())
    ax.grid(True, which="major", lw=0.3, alpha=0.5)
    return ax
