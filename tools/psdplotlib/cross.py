"""The page of a cross-spectrum file of spectrel's (--cross A,B): the
transfer functions H1 and H2 from A to B in magnitude and phase, and the
coherence, on one page; each with its random-error band where spectrel
wrote the error's column (h_error, coherence_error: normalized errors, the
band is the value times 1 +/- the error), and spectrel's figures of the pair
(the band, the mean coherence, |H1|'s peak, and the natural frequency, Q
and damping ratio when its head holds them) in a table.  Nothing is
computed here but where to draw."""

import numpy as np

from .figures import decimated, fmt_freq, sig4, x_ticks

H1 = "#1f77b4"
H2 = "#2ca02c"
COHERENCE = "#9467bd"


# The columns of the random errors, as spectrel names them: one of |H| for
# both |H1| and |H2|, one of the coherence.
H_ERRORS = {"h1": ("h_error",), "h2": ("h_error",)}
COHERENCE_ERRORS = ("coherence_error",)
# The head's keys of the resonance estimated from |H1|'s peak.
FN = ("fn",)
Q = ("q",)
DAMPING = ("damping_ratio",)


def first(c, names, get):
    for n in names:
        v = get(n)
        if v is not None:
            return v
    return None


def band_of(c, opts):
    """The lines drawn: above DC, within --fmin/--fmax, else within the band
    of spectrel's figures (its head's band), else every line."""
    f = c.freq
    m = f > 0
    lo, hi = opts.fmin, opts.fmax
    band = c.fig.get("band")
    if lo is None and hi is None and band is not None:
        lo, hi = band
    if lo is not None:
        m &= f >= lo
    if hi is not None:
        m &= f <= hi
    return m


def label_of(c):
    return "%s to %s" % (c.text("column_a", "A"), c.text("column_b", "B"))


def figures(c):
    """spectrel's figures of the pair, as (name, value) rows of the page's
    table and lines of the console."""
    df = c.number("df", float(c.freq[1] - c.freq[0]))
    rows = []
    band = c.fig.get("band")
    mc = c.number("mean_coherence")
    if mc is not None:
        rows.append(("mean coherence", "%.4f" % mc + (" over %.4g to %.4g Hz" % band if band else "")))
    if c.number("h1_peak") is not None and c.number("h1_peak_frequency") is not None:
        rows.append(("|H1| peak", "%s at %s Hz" % (sig4(c.number("h1_peak")), fmt_freq(c.number("h1_peak_frequency"),
                                                                                    df))))
    fn, q, zeta = (first(c, names, c.number) for names in (FN, Q, DAMPING))
    if fn is not None:
        rows.append(("natural frequency fn", "%s Hz" % fmt_freq(fn, df / 10)))
    if q is not None:
        rows.append(("Q", "%#.3g" % q))
    if zeta is not None:
        rows.append(("damping ratio ζ", "%.3g" % zeta))
    return rows


def printed(c, label):
    parts = ["%s %s" % (k, v) for k, v in figures(c)]
    return "%s: cross %s; %s" % (label, label_of(c), "; ".join(parts) if parts else "no figures in its head")


def draw_cross(fig, rect, c, opts, fontsize=8):
    """|H1| and |H2|, their phases and the coherence in three axes stacked
    in rect (figure fraction); returns the axes."""
    x0, y0, w, h = rect
    gap = 0.035 * h / 0.6
    hh = (h - 2 * gap) * np.array([0.45, 0.25, 0.30])
    tops = [y0 + h, y0 + h - hh[0] - gap, y0 + h - hh[0] - hh[1] - 2 * gap]
    axes = [fig.add_axes([x0, t - hk, w, hk]) for t, hk in zip(tops, hh)]
    mag, phase, coh = axes
    m = band_of(c, opts)
    f = c.freq[m]
    cerr = first(c, COHERENCE_ERRORS, c.column_of)
    unit_a = c.text("column_a", "A")
    unit_b = c.text("column_b", "B")
    for key, color, name in (("h1", H1, "H1"), ("h2", H2, "H2")):
        y = c.columns[key + "_mag"][m]
        ok = np.isfinite(y) & (y > 0)
        if not ok.any():
            continue
        fx, yx = decimated(f[ok], y[ok])
        # H1 wide beneath, H2 narrow over it: where they agree (a coherence
        # of 1) both show.
        mag.plot(fx, yx, color=color, lw=2.2 if key == "h1" else 0.8, alpha=0.6 if key == "h1" else 1.0,
                 label="|%s|" % name)
        herr = first(c, H_ERRORS[key], c.column_of)
        if herr is not None:
            e = herr[m][ok]
            good = np.isfinite(e)
            lo = np.where(good, y[ok] * np.maximum(1 - e, 1e-3), np.nan)
            hi = np.where(good, y[ok] * (1 + e), np.nan)
            fl, lx = decimated(f[ok], lo)
            fu, hx = decimated(f[ok], hi)
            n = min(len(fl), len(fu))
            mag.fill_between(fl[:n], lx[:n], hx[:n], color=color, alpha=0.18, lw=0,
                             label="|%s| × (1 ± random error)" % name)
        p = c.columns[key + "_phase"][m]
        okp = np.isfinite(p)
        fp, px = decimated(f[okp], p[okp])
        phase.plot(fp, px, color=color, lw=2.2 if key == "h1" else 0.8, alpha=0.6 if key == "h1" else 1.0,
                   label="%s phase" % name)
    pf, pv = c.number("h1_peak_frequency"), c.number("h1_peak")
    if pf is not None and pv is not None and pv > 0 and (not len(f) or f[0] <= pf <= f[-1]):
        mag.plot([pf], [pv], marker="v", color=H1, ms=6, ls="none")
        mag.annotate("|H1| peak %s at %s Hz" % (sig4(pv), fmt_freq(pf, c.number("df", 1.0))), (pf, pv),
                     xytext=(8, 4), textcoords="offset points", fontsize=fontsize - 1, color=H1)
    g = c.columns["coherence"][m]
    okc = np.isfinite(g)
    fc, gx = decimated(f[okc], g[okc])
    coh.plot(fc, gx, color=COHERENCE, lw=0.9, label="coherence γ²")
    if cerr is not None:
        e = cerr[m][okc]
        good = np.isfinite(e)
        lo = np.where(good, np.clip(g[okc] * (1 - e), 0, 1), np.nan)
        hi = np.where(good, np.clip(g[okc] * (1 + e), 0, 1), np.nan)
        fl, lx = decimated(f[okc], lo)
        fu, hx = decimated(f[okc], hi)
        n = min(len(fl), len(fu))
        coh.fill_between(fl[:n], lx[:n], hx[:n], color=COHERENCE, alpha=0.2, lw=0, label="γ² × (1 ± random error)")
    fmin = float(f[0]) if len(f) else float(c.freq[1])
    fmax = float(f[-1]) if len(f) and f[-1] > fmin else fmin * 1.5
    from matplotlib.ticker import LogLocator, NullFormatter, NullLocator
    for ax in axes:
        ax.set_xscale("log")
        ax.set_xlim(fmin, fmax)
        ax.xaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.grid(True, which="major", lw=0.3, alpha=0.5)
        ax.grid(True, which="minor", axis="x", lw=0.2, alpha=0.3)
        ax.tick_params(labelsize=fontsize)
        x_ticks(ax, fmin, fmax, fontsize, labels=ax is coh)
    mag.set_yscale("log")
    top = [v for v in (pv, np.nanmax(c.columns["h1_mag"][m]) if m.any() else None) if v is not None and v > 0]
    if top:
        # Room above the peak for its label.
        lo_, hi_ = mag.get_ylim()
        mag.set_ylim(lo_, max(hi_, 4 * max(top)))
    mag.yaxis.set_minor_locator(NullLocator())
    mag.set_ylabel("|H|, %s / %s" % (unit_b, unit_a), fontsize=fontsize)
    mag.legend(fontsize=fontsize - 1, loc="lower left")
    phase.set_ylabel("phase (degrees)", fontsize=fontsize)
    phase.set_ylim(-180, 180)
    phase.set_yticks([-180, -90, 0, 90, 180])
    phase.legend(fontsize=fontsize - 1, loc="best")
    coh.set_ylim(0, 1.02)
    coh.set_ylabel("coherence γ²", fontsize=fontsize)
    coh.set_xlabel("frequency (Hz)", fontsize=fontsize)
    coh.legend(fontsize=fontsize - 1, loc="lower left")
    return axes


def draw_pairs(fig, rect, pairs, opts, fontsize=8):
    """Every pair's |H1| and coherence together, as the summary page shows
    every channel's PSD together: a colour per pair."""
    from .figures import COLORS
    x0, y0, w, h = rect
    mag = fig.add_axes([x0, y0 + 0.42 * h, w, 0.58 * h])
    coh = fig.add_axes([x0, y0, w, 0.34 * h])
    lo, hi = [], []
    for k, c in enumerate(pairs):
        color = COLORS[k % len(COLORS)]
        m = band_of(c, opts)
        f = c.freq[m]
        y = c.columns["h1_mag"][m]
        ok = np.isfinite(y) & (y > 0)
        if ok.any():
            fx, yx = decimated(f[ok], y[ok])
            mag.plot(fx, yx, color=color, lw=0.9, label="|H1| %s" % label_of(c))
        g = c.columns["coherence"][m]
        okc = np.isfinite(g)
        fc, gx = decimated(f[okc], g[okc])
        coh.plot(fc, gx, color=color, lw=0.9, label="γ² %s" % label_of(c))
        if len(f):
            lo.append(float(f[0]))
            hi.append(float(f[-1]))
    fmin = min(lo) if lo else 1.0
    fmax = max(hi) if hi and max(hi) > fmin else fmin * 1.5
    from matplotlib.ticker import LogLocator, NullFormatter, NullLocator
    for ax in (mag, coh):
        ax.set_xscale("log")
        ax.set_xlim(fmin, fmax)
        ax.xaxis.set_minor_locator(LogLocator(subs=(2.0, 5.0)))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.grid(True, which="major", lw=0.3, alpha=0.5)
        ax.tick_params(labelsize=fontsize)
        x_ticks(ax, fmin, fmax, fontsize, labels=ax is coh)
        ax.legend(fontsize=fontsize - 1, loc="lower left")
    mag.set_yscale("log")
    mag.yaxis.set_minor_locator(NullLocator())
    mag.set_ylabel("|H1|", fontsize=fontsize)
    coh.set_ylim(0, 1.02)
    coh.set_ylabel("coherence γ²", fontsize=fontsize)
    coh.set_xlabel("frequency (Hz)", fontsize=fontsize)
    return mag, coh
