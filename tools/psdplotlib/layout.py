"""The report's pages: a summary page (the test details, a row per channel,
the failing ranges, every channel's PSD together), then a page per channel
(its PSD with bounds, profile, tolerance and abort lines, peaks and
cumulative rms; its octave bands within the band drawn, bands and peaks).
Every figure is spectrel's, as its csv file holds it."""

import datetime
import textwrap

from .figures import COLORS, draw_motion, draw_psd, motion_title, sig4, squared

A4 = (8.27, 11.69)   # inches
SUMMARY_HEAD = ["channel", "samples", "rate Hz", "n", "df Hz", "avg", "dof", "band rms", "profile rms",
                "outside", "worst dB", "at Hz", "rms err %", "verdict"]


def head(r, key):
    """A value of the csv head as spectrel wrote it, "-" when absent."""
    v = r.head.get(key)
    return v[0] if v else "-"


def g4(r, key):
    x = r.number(key)
    return "-" if x is None else sig4(x)


def signed(r, key, fmt):
    x = r.number(key)
    return "-" if x is None else fmt % x


def summary_row(r, label):
    """The summary table's cells of one channel: spectrel's figures."""
    judged = r.judged
    return [
        label,
        head(r, "samples"),
        g4(r, "sample_rate"),
        head(r, "n"),
        g4(r, "df"),
        head(r, "averages"),
        g4(r, "dof"),
        g4(r, "band_rms") if judged else ("-" if r.overall_rms() is None else sig4(r.overall_rms())),
        g4(r, "profile_rms"),
        "%s of %s" % (head(r, "outside"), head(r, "lines")) if judged else "-",
        signed(r, "worst_db", "%+.3g"),
        g4(r, "worst_frequency"),
        signed(r, "rms_error_pct", "%+.3g"),
        head(r, "verdict"),
    ]


def table(fig, rect, header, rows, fontsize=7, widths=None):
    """A table as one block of monospaced text in rect (figure fraction):
    one text to lay out, not one per cell."""
    if not rows:
        return
    cols = len(header)
    width = [max(len(str(r[c])) for r in [header] + rows) for c in range(cols)]
    def line(cells):
        return "  ".join(str(x).rjust(w) for x, w in zip(cells, width))
    rule = "-" * len(line(header))
    block = "\n".join([line(header), rule] + [line(r) for r in rows])
    fig.text(rect[0] + rect[2] / 2, rect[1] + rect[3], block, family="monospace", fontsize=fontsize,
             va="top", ha="center", linespacing=1.25)


def block_height(rows, fontsize):
    """The height (figure fraction of A4) of a table's text block."""
    return (rows + 2) * fontsize * 1.25 / 72.0 / A4[1]


def text_lines(fig, x, y, lines, fontsize=8, step=0.016, **kw):
    for k, line in enumerate(lines):
        fig.text(x, y - k * step, line, fontsize=fontsize, va="top", **kw)
    return y - len(lines) * step


def title_of(records, labels, opts):
    if opts.title:
        return opts.title
    seen = []
    for label in labels:
        if label not in seen:
            seen.append(label)
    return "PSD of " + ", ".join(seen)


def summary_page(fig, records, labels, opts):
    unit = opts.unit or next((r.unit for r in records if r.unit), None) or "unit"
    fig.text(0.5, 0.965, title_of(records, labels, opts), ha="center", fontsize=13, weight="bold")
    y = 0.935
    details = list(opts.fields)
    if details:
        fig.text(0.07, y, "Test details", fontsize=9, weight="bold", va="top")
        y = text_lines(fig, 0.07, y - 0.018, ["%s:  %s" % kv for kv in details], fontsize=8)
    y -= 0.01
    fig.text(0.07, y, "Results (rms in %s; band rms over the profile's band)" % unit, fontsize=9, weight="bold",
             va="top")
    rows = [summary_row(r, l) for r, l in zip(records, labels)]
    h = block_height(len(rows), 7)
    table(fig, [0.03, y - 0.015 - h, 0.94, h], SUMMARY_HEAD, rows, fontsize=7)
    y = y - 0.035 - h
    failing = []
    for r, l in zip(records, labels):
        ranges = r.rows("failing", 3)
        if ranges:
            shown = ", ".join("%.5g–%.5g Hz (%+.3g dB)" % f for f in ranges[:5])
            more = " and %d more" % (len(ranges) - 5) if len(ranges) > 5 else ""
            failing += textwrap.wrap("%s: %s%s" % (l, shown, more), 125, subsequent_indent="    ")
    if failing:
        fig.text(0.07, y, "Frequency ranges outside the tolerance", fontsize=9, weight="bold", va="top")
        y = text_lines(fig, 0.07, y - 0.018, failing, fontsize=7, step=0.014)
    settings = []
    for r, l in zip(records, labels):
        if r.head:
            settings += textwrap.wrap("%s: %s, %s window, mean removal %s, %s convention, confidence %s; profile %s, "
                            "tol +%s/-%s dB, rms tol %s %%; %s" % (
                                l, head(r, "input"), head(r, "window"), head(r, "mean_removal"),
                                head(r, "convention"), head(r, "confidence"), head(r, "profile"),
                                head(r, "tol_up_db"), head(r, "tol_down_db"), head(r, "rms_tol_pct"),
                                head(r, "program")), 140, subsequent_indent="    ")
        else:
            settings.append("%s: %s (a classic PSD file: no settings)" % (l, r.path))
    y -= 0.01
    fig.text(0.07, y, "Analysis", fontsize=9, weight="bold", va="top")
    y = text_lines(fig, 0.07, y - 0.018, settings, fontsize=6.5, step=0.013)
    bottom = 0.12
    top = y - 0.03
    if top - bottom > 0.2:
        draw_psd(fig, [0.1, bottom, 0.78, top - bottom], records, labels, opts)
    fig.text(0.07, 0.05, "Checked by: ____________________   Date: ____________   Signature: ____________________",
             fontsize=8)
    fig.text(0.93, 0.02, "made %s" % datetime.date.today().isoformat(), fontsize=6, ha="right")


def channel_page(fig, r, label, opts, number, total):
    unit = opts.unit or r.unit or "unit"
    fig.text(0.5, 0.965, "%s  (%d of %d)" % (label, number, total), ha="center", fontsize=12, weight="bold")
    verdict = ""
    if r.judged:
        verdict = "%s: %s of %s lines outside, worst %s dB at %s Hz, rms error %s %%" % (
            head(r, "verdict"), head(r, "outside"), head(r, "lines"), signed(r, "worst_db", "%+.3g"),
            g4(r, "worst_frequency"), signed(r, "rms_error_pct", "%+.3g"))
    fig.text(0.5, 0.94, verdict, ha="center", fontsize=9)
    # With velocity and displacement, their panels under the PSD and the
    # tables lower down.
    if r.motion:
        draw_psd(fig, [0.1, 0.63, 0.78, 0.28], [r], [label], opts)
        for k, integrals in enumerate(sorted(r.motion)):
            draw_motion(fig, [0.1 + 0.45 * k, 0.42, 0.33, 0.15], r.motion[integrals], integrals,
                        COLORS[(number - 1) % len(COLORS)])
        top, most = 0.35, 24
    else:
        draw_psd(fig, [0.1, 0.52, 0.78, 0.39], [r], [label], opts)
        top, most = 0.46, 34
    fmin = opts.fmin if opts.fmin is not None else 0.0
    fmax = opts.fmax if opts.fmax is not None else float("inf")
    octaves = [b for b in r.rows("octave_band", 5) if b[1] >= fmin and b[2] <= fmax]
    left = []
    if octaves:
        rows = [["%.4g" % b[0], "%.4g" % b[1], "%.4g" % b[2], sig4(b[3]), sig4(b[4])] for b in octaves[:most]]
        h = block_height(len(rows), 6.5)
        fig.text(0.07, top, "1/%s-octave bands" % head(r, "octave"), fontsize=9, weight="bold")
        table(fig, [0.05, top - 0.01 - h, 0.45, h], ["center Hz", "low Hz", "high Hz", "rms " + unit,
                                                     "psd " + squared(unit)], rows, fontsize=6.5)
        if len(octaves) > most:
            left.append("and %d more bands in the csv file" % (len(octaves) - most))
    lines = []
    for integrals in sorted(r.motion):
        lines.append(motion_title(r.motion[integrals], integrals, r.motion[integrals].unit or "unit"))
    for b in r.rows("band", 3):
        lines.append("band %.5g–%.5g Hz: rms %s %s" % (b[0], b[1], sig4(b[2]), unit))
    for p in r.rows("peak", 3):
        lines.append("peak %.6g Hz: %s %s, %.3g dB over its surroundings" % (p[0], sig4(p[1]), squared(unit), p[2]))
    for f in r.rows("failing", 3)[:12]:
        lines.append("outside %.5g–%.5g Hz, worst %+.3g dB" % f)
    for n in r.fig.get("note", []):
        lines.append("note: " + n)
    lines += left
    fig.text(0.55, top, "Figures", fontsize=9, weight="bold")
    text_lines(fig, 0.55, top - 0.015, lines, fontsize=7, step=0.014)
