"""The report's pages: a summary page (the test details, a row per channel,
the failing ranges, every channel's PSD together), then a page per channel
(its PSD with bounds, profile, tolerance and abort lines, peaks and
cumulative rms; its octave bands within the band drawn, bands and peaks).
Every figure is spectrel's, as its csv file holds it."""

import datetime
import os
import textwrap

from .figures import COLORS, draw_motion, draw_psd, fmt_db, fmt_freq, fmt_rate, motion_title, sig4, squared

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
    """The summary table's cells of one channel: spectrel's figures, each to
    the digits it supports (dB to a hundredth, frequencies to the line
    step, rms and levels to 4 digits, the rate as digits)."""
    judged = r.judged
    df = r.number("df", None) or r.df
    return [
        label,
        head(r, "samples"),
        "-" if r.number("sample_rate") is None else fmt_rate(r.number("sample_rate")),
        head(r, "n"),
        g4(r, "df"),
        head(r, "averages"),
        "-" if r.number("dof") is None else "%.0f" % r.number("dof"),
        g4(r, "band_rms") if judged else ("-" if r.overall_rms() is None else sig4(r.overall_rms())),
        g4(r, "profile_rms"),
        "%s of %s" % (head(r, "outside"), head(r, "lines")) if judged else "-",
        "-" if r.number("worst_db") is None else fmt_db(r.number("worst_db")),
        "-" if r.number("worst_frequency") is None else fmt_freq(r.number("worst_frequency"), df),
        signed(r, "rms_error_pct", "%+.3g"),
        head(r, "verdict"),
    ]


def overall(records, labels, shocks=(), shock_labels=()):
    """The report's verdict: FAIL when any channel's verdict (of its PSD
    or its SRS) is FAIL, PASS when every judged one passed; None when
    spectrel judged none.  The text names each verdict, as spectrel gave
    it."""
    judged = [(l, r.text("verdict")) for r, l in list(zip(records, labels)) + list(zip(shocks, shock_labels))
              if r.judged]
    if not judged:
        return None, ""
    verdict = "FAIL" if any(v == "FAIL" for _, v in judged) else "PASS"
    return verdict, ", ".join("%s %s" % lv for lv in judged)


def checks_of(r, unit):
    """The checks of a channel's verdict in words: the lines against the
    tolerance and the band rms against the profile's, as spectrel gave
    them, and its edge lines."""
    if not r.judged:
        return []
    df = r.number("df", None) or r.df
    worst = r.number("worst_db")
    out = ["lines: %s of %s outside +%s/−%s dB%s" % (
        head(r, "outside"), head(r, "lines"), head(r, "tol_up_db"), head(r, "tol_down_db"),
        "" if worst is None else ", worst %s dB at %s Hz" % (fmt_db(worst), fmt_freq(r.number("worst_frequency"),
                                                                                      df)))]
    if r.number("rms_error_pct") is not None:
        out.append("rms: %s against the profile's %s %s, %s %% (tolerance ±%s %%)" % (
            g4(r, "band_rms"), g4(r, "profile_rms"), unit, "%+.3g" % r.number("rms_error_pct"),
            head(r, "rms_tol_pct")))
    edges = edge_text(r)
    if edges:
        out.append(edges)
    return out


def edge_text(r):
    """How many lines spectrel took for edge lines, and how it judged them."""
    if "edge_lines" not in r.fig and "edge_line_count" not in r.fig and not r.rows("edge", 3):
        return ""
    count = r.number("edge_line_count")
    edges = r.rows("edge", 3)
    count = len(edges) if count is None else count
    df = r.number("df", None) or r.df
    how = "judged as any other" if r.text("edge_lines") == "judge" else "listed, not judged"
    shown = ", ".join("%s Hz %s dB%s" % (fmt_freq(e[0], df), fmt_db(e[1]), " (outside)" if e[2] else "")
                      for e in edges[:4])
    return "edge lines: %d (%s)%s%s" % (count, how, ": " + shown if shown else "",
                                         " and %d more" % (len(edges) - 4) if len(edges) > 4 else "")


SOUND = (".wav", ".wave", ".flac", ".aif", ".aiff", ".aifc", ".au", ".snd", ".ogg", ".oga", ".rf64", ".w64", ".caf",
         ".mat", ".voc", ".nist", ".sph", ".ircam", ".sf", ".8svx", ".iff")


def is_sound(name):
    """Whether a record's name is a sound file's (its samples fractions of
    full scale unless spectrel was given --gain)."""
    return os.path.splitext(name)[1].lower() in SOUND


def settings_of(r, label):
    """A channel's analysis in words, from its csv head."""
    if not r.head:
        return "%s: %s (a two-column PSD file: no settings)" % (label, r.path)
    words = []
    rate = r.number("sample_rate")
    samples = r.number("samples")
    record = "%s" % os.path.basename(r.text("input") or r.path)
    if samples is not None and rate:
        record += ", %d samples, %.4g s at %s samples/s" % (samples, samples / rate, fmt_rate(rate))
    if is_sound(r.text("input") or "") and "gain" not in r.fig:
        record += " (a sound file's samples, fractions of full scale: no --gain was given to spectrel)"
    words.append(record)
    seg = []
    if r.number("n") is not None:
        seg.append("segments of %d" % r.number("n"))
    if r.number("df") is not None:
        seg.append("df %s Hz" % sig4(r.number("df")))
    if r.number("averages") is not None:
        seg.append("%d averages" % r.number("averages"))
    if r.number("dof") is not None:
        seg.append("dof %.0f" % r.number("dof"))
    if seg:
        words.append(", ".join(seg))
    how = []
    if "mean_removal" in r.fig:
        how.append("mean removed" if r.fig["mean_removal"] == "true" else "mean kept")
    if "window" in r.fig:
        how.append({"hann": "Hann window", "rect": "rectangular window"}[r.fig["window"]])
    if "convention" in r.fig:
        how.append("%s convention" % r.fig["convention"])
    if r.number("confidence") is not None:
        how.append("%.4g %% bounds" % (100 * r.number("confidence")))
    if how:
        words.append(", ".join(how))
    if r.judged:
        words.append("profile %s, tolerance +%s/−%s dB, rms ±%s %%" % (os.path.basename(r.text("profile")),
                                                             head(r, "tol_up_db"), head(r, "tol_down_db"),
                                                             head(r, "rms_tol_pct")))
    if "program" in r.head:
        words.append(r.head["program"][0])
    return "%s: %s" % (label, "; ".join(words))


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
    for r, label in zip(records, labels):
        if not r.cross and label not in seen:
            seen.append(label)
    pairs = [r for r in records if r.cross]
    parts = ["PSD of " + ", ".join(seen)] if seen else []
    if pairs:
        from .cross import label_of as pair_of
        names = ", ".join(pair_of(r) for r in pairs)
        parts.append(("transfer functions " if seen else "Transfer functions ") + names)
    shocks = getattr(opts, "shock_labels", None)
    if shocks:
        parts.append(("SRS of " if parts else "Shock response spectra of ") +
                     ", ".join(l[:-4] if l.endswith(" SRS") else l for l in shocks))
    return "; ".join(parts) if parts else "PSD of "


def frame(fig, records, labels, opts, page, pages):
    """What every page of the report carries: the test's identity at the
    top (the title and the test details), the page's number, and the
    signature block at the foot.  Returns the top of the page's own
    content (figure fraction)."""
    fig.text(0.5, 0.972, title_of(records, labels, opts), ha="center", fontsize=12, weight="bold")
    fields = opts.fields if isinstance(opts.fields, list) else []
    details = "   ·   ".join("%s: %s" % kv for kv in fields)
    y = 0.952
    if details:
        for line in textwrap.wrap(details, 130)[:2]:
            fig.text(0.5, y, line, ha="center", fontsize=7.5)
            y -= 0.013
    fig.text(0.07, 0.045, "Checked by: ____________________   Date: ____________   Signature: ____________________",
             fontsize=8)
    fig.text(0.07, 0.02, "%s; made %s" % (title_of(records, labels, opts), datetime.date.today().isoformat()),
             fontsize=6)
    fig.text(0.93, 0.02, "page %d of %d" % (page, pages), fontsize=6, ha="right")
    return y - 0.006


VERDICT_COLORS = {"PASS": "#1a7f37", "FAIL": "#b42318"}


def summary_page(fig, records, labels, opts, pages=None):
    psds = [(r, l) for r, l in zip(records, labels) if not r.cross]
    pairs = [(r, l) for r, l in zip(records, labels) if r.cross]
    unit = opts.unit or next((r.unit for r in records if r.unit and not r.cross), None) or "unit"
    shocks = getattr(opts, "shocks", None) or []
    shock_labels = getattr(opts, "shock_labels", None) or []
    y = frame(fig, records, labels, opts, 1, pages or 1 + len(records) + len(shocks))
    verdict, each = overall(records, labels, shocks, shock_labels)
    if verdict is not None:
        fig.text(0.07, y - 0.004, "Overall verdict: %s" % verdict, fontsize=13, weight="bold", va="top",
                 color=VERDICT_COLORS[verdict])
        fig.text(0.07, y - 0.026, "every channel, every check, as spectrel judged it: " + each, fontsize=8,
                 va="top")
        y -= 0.045
    if isinstance(opts.fields, list) and opts.fields:
        fig.text(0.07, y, "Test details", fontsize=9, weight="bold", va="top")
        y = text_lines(fig, 0.07, y - 0.018, ["%s:  %s" % kv for kv in opts.fields], fontsize=8)
        y -= 0.008
    if psds:
        fig.text(0.07, y, "Results (rms in %s; band rms over the profile's band)" % unit, fontsize=9,
                 weight="bold", va="top")
        rows = [summary_row(r, l) for r, l in psds]
        h = block_height(len(rows), 7)
        table(fig, [0.03, y - 0.015 - h, 0.94, h], SUMMARY_HEAD, rows, fontsize=7)
        y = y - 0.03 - h
        checks = []
        for r, l in psds:
            c = checks_of(r, unit)
            if c:
                checks += textwrap.wrap("%s %s: %s" % (l, head(r, "verdict"), "; ".join(c)), 135,
                                        subsequent_indent="    ")
        if checks:
            fig.text(0.07, y, "Checks", fontsize=9, weight="bold", va="top")
            y = text_lines(fig, 0.07, y - 0.018, checks, fontsize=7, step=0.0135) - 0.006
    failing = []
    for r, l in psds:
        ranges = r.rows("failing", 3) + r.rows("failing", 4)
        if ranges:
            df = r.number("df", None) or r.df
            shown = ", ".join("%s–%s Hz (%s dB%s)" % (fmt_freq(f[0], df), fmt_freq(f[1], df), fmt_db(f[2]),
                                                     ", %d lines" % f[3] if len(f) > 3 else "")
                              for f in ranges[:6])
            more = " and %d more" % (len(ranges) - 6) if len(ranges) > 6 else ""
            failing += textwrap.wrap("%s: %s%s" % (l, shown, more), 130, subsequent_indent="    ")
    if failing:
        fig.text(0.07, y, "Frequency ranges outside the tolerance, as spectrel lists them", fontsize=9,
                 weight="bold", va="top")
        y = text_lines(fig, 0.07, y - 0.018, failing, fontsize=7, step=0.0135) - 0.006
    if pairs:
        from .cross import figures as cross_figures, label_of as pair_of
        fig.text(0.07, y, "Cross-spectra (transfer functions from the first channel to the second)", fontsize=9,
                 weight="bold", va="top")
        lines = ["%s: %s" % (pair_of(r), "; ".join("%s %s" % kv for kv in cross_figures(r))) for r, l in pairs]
        y = text_lines(fig, 0.07, y - 0.018, lines, fontsize=7.5, step=0.0145) - 0.006
    if shocks:
        from .srs_page import summary_block
        y = summary_block(fig, y, shocks, shock_labels, opts)
    settings = []
    for r, l in zip(records, labels):
        settings += textwrap.wrap(settings_of(r, l), 135, subsequent_indent="    ")
    if settings:
        fig.text(0.07, y, "Analysis", fontsize=9, weight="bold", va="top")
        y = text_lines(fig, 0.07, y - 0.018, settings, fontsize=7, step=0.013)
    bottom = 0.1
    top = y - 0.03
    # A shock's PSD says little: with spectra of shocks and no PSD judged,
    # the summary draws the spectra.
    shocks_first = shocks and not any(r.judged for r, _ in psds)
    if psds and not shocks_first and top - bottom > 0.2:
        draw_psd(fig, [0.1, bottom, 0.78, top - bottom], [r for r, _ in psds], [l for _, l in psds], opts)
    elif pairs and not shocks_first and top - bottom > 0.2:
        from .cross import draw_pairs
        draw_pairs(fig, [0.1, bottom, 0.8, top - bottom], [r for r, _ in pairs], opts)
    elif shocks and top - bottom > 0.2:
        from .srs_page import draw_all
        draw_all(fig, [0.1, bottom, 0.8, top - bottom], shocks, shock_labels, opts)


def channel_page(fig, r, label, opts, number, total, records=None, labels=None, page=None, pages=None):
    """A channel's page: its PSD, then its octave bands and its figures
    side by side, filling the page down to the signature block."""
    unit = opts.unit or r.unit or "unit"
    top = frame(fig, records or [r], labels or [label], opts, page or number + 1, pages or total + 1)
    fig.text(0.5, top - 0.004, "%s  (channel %d of %d)" % (label, number, total), ha="center", fontsize=11,
             weight="bold", va="top")
    y = top - 0.026
    if r.judged:
        v = head(r, "verdict")
        checks = checks_of(r, unit)
        fig.text(0.5, y, "%s   %s" % (v, checks[0]), ha="center", fontsize=9, va="top",
                 color=VERDICT_COLORS.get(v, "black"), weight="bold")
        for line in checks[1:]:
            y -= 0.016
            fig.text(0.5, y, line, ha="center", fontsize=8, va="top")
    fmin = opts.fmin if opts.fmin is not None else 0.0
    fmax = opts.fmax if opts.fmax is not None else float("inf")
    octaves = [b for b in r.rows("octave_band", 5) if b[1] >= fmin and b[2] <= fmax]
    df = r.number("df", None) or r.df
    lines = []
    rms = r.overall_rms()
    if rms is not None:
        lines.append("overall rms %s %s (%s lines, df %s Hz)" % (sig4(rms), unit, len(r.freq), sig4(df)))
    for integrals in sorted(r.motion):
        lines.append(motion_title(r.motion[integrals], integrals, r.motion[integrals].unit or unit))
    for b in r.rows("band", 3):
        lines.append("band %.5g–%.5g Hz: rms %s %s" % (b[0], b[1], sig4(b[2]), unit))
    peak = r.rows("max_hold_peak", 2)
    if peak:
        lines.append("max hold peak %s Hz: %s %s" % (fmt_freq(peak[0][0], df), sig4(peak[0][1]), squared(unit)))
    for p in r.rows("peak", 3):
        lines.append("peak %s Hz: %s %s, %.1f dB over its surroundings" % (fmt_freq(p[0], df), sig4(p[1]),
                                                                         squared(unit), p[2]))
    ranges = r.rows("failing", 3) + r.rows("failing", 4)
    for f in ranges[:14]:
        lines.append("outside %s–%s Hz, worst %s dB%s" % (fmt_freq(f[0], df), fmt_freq(f[1], df), fmt_db(f[2]),
                                                         ", %d lines" % f[3] if len(f) > 3 else ""))
    if len(ranges) > 14:
        lines.append("and %d more ranges outside (in the csv file)" % (len(ranges) - 14))
    for e in r.rows("edge", 3)[:8]:
        lines.append("edge line %s Hz: %s dB%s" % (fmt_freq(e[0], df), fmt_db(e[1]),
                                                   ", outside" if e[2] else ""))
    for n in r.fig.get("note", []):
        lines += textwrap.wrap("note: " + n, 70, subsequent_indent="    ")
    # The tables' rows set the space beneath the PSD; the PSD takes the rest.
    step = 0.0135
    oct_rows = min(len(octaves), 40)
    below = max((oct_rows + 3) * 7.5 * 1.25 / 72.0 / 11.69 if octaves else 0, (len(lines) + 2) * step)
    below = min(max(below, 0.12), 0.42)
    content_top = y - 0.03
    bottom = 0.08 + below
    if r.motion:
        panel = 0.17
        psd_h = content_top - bottom - panel - 0.08
        draw_psd(fig, [0.1, content_top - psd_h, 0.78, psd_h], [r], [label], opts)
        for k, integrals in enumerate(sorted(r.motion)):
            draw_motion(fig, [0.1 + 0.45 * k, bottom + 0.04, 0.33, panel - 0.03], r.motion[integrals], integrals,
                        COLORS[(number - 1) % len(COLORS)])
    else:
        draw_psd(fig, [0.1, bottom + 0.04, 0.78, content_top - bottom - 0.04], [r], [label], opts)
    y = bottom - 0.012
    x_fig = 0.07
    if octaves:
        rows = [["%.4g" % b[0], "%.4g" % b[1], "%.4g" % b[2], sig4(b[3]), sig4(b[4])] for b in octaves[:oct_rows]]
        h = block_height(len(rows), 7.5)
        fig.text(0.07, y, "1/%s-octave bands" % head(r, "octave"), fontsize=9, weight="bold", va="top")
        table(fig, [0.04, y - 0.016 - h, 0.46, h], ["centre Hz", "low Hz", "high Hz", "rms " + unit,
                                                    "PSD " + squared(unit)], rows, fontsize=7.5)
        if len(octaves) > oct_rows:
            lines.append("and %d more octave bands in the csv file" % (len(octaves) - oct_rows))
        x_fig = 0.55
    if lines:
        fig.text(x_fig, y, "Figures", fontsize=9, weight="bold", va="top")
        text_lines(fig, x_fig, y - 0.018, lines, fontsize=7.5 if octaves else 8, step=step)


def cross_page(fig, c, label, opts, records, labels, page, pages):
    """A cross pair's page: H1 and H2 in magnitude and phase, the coherence,
    and spectrel's figures of the pair."""
    from .cross import draw_cross, figures as cross_figures, label_of as pair_of
    top = frame(fig, records, labels, opts, page, pages)
    fig.text(0.5, top - 0.004, "Cross-spectrum %s  (%s)" % (pair_of(c), os.path.basename(c.path)),
             ha="center", fontsize=11, weight="bold", va="top")
    rows = cross_figures(c)
    settings = textwrap.wrap(settings_of(c, pair_of(c)), 120, subsequent_indent="    ")
    below = (len(rows) + len(settings) + 4) * 0.016
    draw_cross(fig, [0.11, 0.08 + below + 0.03, 0.78, top - 0.05 - (0.08 + below + 0.03)], c, opts)
    y = 0.08 + below
    fig.text(0.07, y, "spectrel's figures of the pair", fontsize=9, weight="bold", va="top")
    table(fig, [0.07, y - 0.016 - block_height(len(rows), 8), 0.5, block_height(len(rows), 8)],
          ["figure", "value"], [list(r) for r in rows], fontsize=8)
    y -= 0.016 + block_height(len(rows), 8) + 0.01
    text_lines(fig, 0.07, y, settings, fontsize=7, step=0.013)
