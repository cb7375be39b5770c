"""The check of what spectrel wrote about a PSD, before anything is drawn:
every "# key: value" line of a csv file's head that the page reads, and
every member of a JSON object of spectrel's, is checked here against what
spectrel writes, and turned into its value (a number, a name, a row of
numbers).  A value that is not what spectrel writes is one line of error
naming the file, the key and what was expected; the page never meets a
value it cannot draw.

Keys the page does not read are not checked (a later spectrel may write
more); a key it reads that comes twice where spectrel writes it once is an
error, as is a verdict without the figures spectrel writes with it."""

import base64
import binascii
import json
import math

from . import InputError

# Values this large leave no room for the squares and sums of a figure.
LARGEST = 1e300
# A tolerance or abort line this many dB from the profile is the largest
# drawn: 10^30 times the profile's level.
LARGEST_DB = 300.0


class Bad(ValueError):
    """A value that is not what was expected: the text says what was."""


class Num(str):
    """A number of spectrel's JSON, kept as the text it wrote."""


def as_json(v):
    """A value read from JSON (numbers as Num), written as JSON again."""
    if isinstance(v, Num):
        return str(v)
    if isinstance(v, list):
        return "[" + ",".join(as_json(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join("%s:%s" % (json.dumps(k), as_json(x)) for k, x in v.items()) + "}"
    return json.dumps(v, ensure_ascii=False)


def number_of(text):
    try:
        v = float(text)
    except ValueError:
        raise Bad("a number")
    if not math.isfinite(v) or abs(v) > LARGEST:
        raise Bad("a finite number of at most %g" % LARGEST)
    return v


def number(what, low=None, above=None, high=None, below=None, null=False):
    """A number from low (or above above) to high (or below below);
    spectrel's null, where it may write one, is None."""
    def check(text):
        if null and text == "null":
            return None
        try:
            v = number_of(text)
        except Bad:
            raise Bad(what + (", or null" if null else ""))
        if (low is not None and v < low) or (above is not None and v <= above) or \
                (high is not None and v > high) or (below is not None and v >= below):
            raise Bad(what + (", or null" if null else ""))
        return v
    return check


def whole(what, low=0, high=None, powers_of_two=False, among=None):
    def check(text):
        try:
            v = int(text)
        except ValueError:
            raise Bad(what)
        if v < low or (high is not None and v > high) or (powers_of_two and v & (v - 1)) or \
                (among is not None and v not in among):
            raise Bad(what)
        return v
    return check


def word(*words):
    def check(text):
        if text not in words:
            raise Bad(" or ".join(words))
        return text
    return check


def name_of(text):
    """A name as spectrel writes it: a JSON string, or {"bytes": BASE64} for
    a name that is not UTF-8; a bare word (a file written by hand) is
    itself."""
    t = text.strip()
    if not t.startswith(("\"", "{")):
        return text
    try:
        v = json.loads(t)
    except ValueError:
        raise Bad("a name: a JSON string or {\"bytes\": BASE64}")
    return json_name(v)


def json_name(v):
    """The name of a JSON value of spectrel's: a string, or {"bytes":
    BASE64} (the bytes shown as UTF-8, any other byte replaced)."""
    if isinstance(v, str):
        return v
    if isinstance(v, dict) and set(v) == {"bytes"} and isinstance(v["bytes"], str):
        try:
            return base64.b64decode(v["bytes"], validate=True).decode("utf-8", "replace")
        except (binascii.Error, ValueError):
            raise Bad("a name: {\"bytes\": BASE64}, with the name's bytes in base64")
    raise Bad("a name: a JSON string or {\"bytes\": BASE64}")


def unit_of(text):
    # '"G" (psd in G^2/Hz)': the name is the JSON string before the remark.
    end = max(text.find(" (psd in "), text.find(" (csd in "))
    return name_of(text[:end] if end >= 0 else text)


def row(names, *checks):
    """Numbers separated by commas, one for each of names."""
    what = "%d numbers, %s" % (len(names), ",".join(names))

    def check(text):
        parts = text.split(",")
        if len(parts) != len(names):
            raise Bad(what)
        out = []
        for p, c in zip(parts, checks):
            try:
                out.append(c(p.strip()))
            except Bad:
                raise Bad(what)
        return tuple(out)
    return check


def rows_of(*shapes):
    """A row of one of several widths (a later spectrel adds a member at
    the end): the first shape whose count of numbers the text has."""
    def check(text):
        n = len(text.split(","))
        for shape in shapes:
            if len(shape[0]) == n:
                return row(*shape)(text)
        return row(*shapes[0])(text)
    return check


def flag(text):
    if text in ("true", "1"):
        return True
    if text in ("false", "0"):
        return False
    raise Bad("true or false")


def nan_for_null(check):
    """A row's number that spectrel writes as null (or nan, as the page's
    rows of a JSON object hold it) where it has none: NaN."""
    def inner(text):
        if text in ("null", "nan"):
            return math.nan
        return check(text)
    return inner


FREQUENCY = number("a frequency in Hz, 0 or more", low=0)
LEVEL = number("a level above 0", above=0)
TOLERANCE = number("a tolerance in dB from 0 to %g" % LARGEST_DB, low=0, high=LARGEST_DB)
ANY = number("a number")
NONNEG = number("a number, 0 or more", low=0)

# key -> (its check, whether spectrel writes it more than once)
HEAD = {
    "input": (name_of, False),
    "column": (name_of, False),
    "profile": (name_of, False),
    "unit": (unit_of, False),
    "note": (name_of, True),
    "samples": (whole("a whole number of samples"), False),
    "n": (whole("the samples per segment, a power of two from 2", low=2, powers_of_two=True), False),
    "averages": (whole("a whole number of segments, 1 or more", low=1), False),
    "lines": (whole("a whole number of lines"), False),
    "outside": (whole("a whole number of lines"), False),
    "octave": (whole("1, 3, 6 or 12", among=(1, 3, 6, 12)), False),
    "integrate": (whole("0, 1 or 2", high=2), False),
    "sample_rate": (number("a sample rate in Hz above 0", above=0), False),
    "df": (number("the step between lines in Hz, above 0", above=0), False),
    "dof": (number("the degrees of freedom, above 0", above=0), False),
    "confidence": (number("a level between 0 and 1", above=0, below=1), False),
    "rms": (number("an rms, 0 or more", low=0, null=True), False),
    "rms_all_lines": (number("an rms, 0 or more", low=0, null=True), False),
    "peak_to_peak": (number("a peak-to-peak, 0 or more", low=0, null=True), False),
    "gain": (ANY, False),
    "tol_up_db": (TOLERANCE, False),
    "tol_down_db": (TOLERANCE, False),
    "rms_tol_pct": (number("a tolerance in percent, 0 or more", low=0), False),
    "verdict": (word("PASS", "FAIL"), False),
    "worst_db": (number("a number of dB", null=True), False),
    "worst_frequency": (number("a frequency in Hz, 0 or more", low=0, null=True), False),
    "band_rms": (number("an rms, 0 or more", low=0, null=True), False),
    "profile_rms": (number("an rms, 0 or more", low=0, null=True), False),
    "rms_error_pct": (number("a number of percent", null=True), False),
    "window": (word("hann", "rect"), False),
    "mean_removal": (word("true", "false"), False),
    "convention": (word("classic", "standard"), False),
    "peak_threshold_db": (ANY, False),
    "integral_band": (row(("low", "high"), nan_for_null(FREQUENCY), nan_for_null(FREQUENCY)), False),
    "profile_breakpoint": (row(("frequency", "level"), number("a frequency above 0", above=0), LEVEL), True),
    "failing": (rows_of((("low", "high", "worst_db"), FREQUENCY, FREQUENCY, nan_for_null(ANY)),
                        (("low", "high", "worst_db", "lines"), FREQUENCY, FREQUENCY, nan_for_null(ANY),
                         number("a whole number of lines", low=0))), True),
    # The lines whose window reaches past an end (or a step) of the profile:
    # listed apart ("list") or judged as any other ("judge"), how many, and
    # each line's frequency, deviation in dB and whether it is outside.
    "edge_lines": (word("list", "judge"), False),
    "edge_line_count": (whole("a whole number of lines"), False),
    "edge": (row(("frequency", "db", "outside"), FREQUENCY, nan_for_null(ANY), flag), True),
    "max_hold_peak": (row(("frequency", "psd"), FREQUENCY, NONNEG), False),
    "band": (row(("low", "high", "rms"), FREQUENCY, FREQUENCY, nan_for_null(NONNEG)), True),
    "octave_band": (row(("center", "low", "high", "rms", "psd"), FREQUENCY, FREQUENCY, FREQUENCY,
                        nan_for_null(NONNEG), nan_for_null(NONNEG)), True),
    "peak": (row(("frequency", "psd", "prominence_db"), FREQUENCY, NONNEG, ANY), True),
}
# A cross-spectrum file's head: the run's settings as a PSD file's, the pair
# and spectrel's figures of it.  A natural frequency, Q and damping ratio
# estimated from |H1|'s peak are drawn when spectrel writes them.
CROSS_HEAD = {k: HEAD[k] for k in ("input", "samples", "n", "averages", "sample_rate", "df", "window",
                                    "mean_removal", "convention", "unit", "note", "gain")}
CROSS_HEAD.update({
    "column_a": (name_of, False),
    "column_b": (name_of, False),
    "overlap_pct": (number("a percentage from 0 to 100", low=0, high=100), False),
    "independent_averages": (number("a number of averages above 0", above=0), False),
    "band": (row(("low", "high"), FREQUENCY, FREQUENCY), False),
    "mean_coherence": (number("a coherence from 0 to 1", low=0, high=1, null=True), False),
    "h1_peak": (number("a magnitude, 0 or more", low=0, null=True), False),
    "h1_peak_frequency": (number("a frequency in Hz, 0 or more", low=0, null=True), False),
})
for key in ("fn",):
    CROSS_HEAD[key] = (number("a natural frequency in Hz above 0", above=0, null=True), False)
for key in ("q",):
    CROSS_HEAD[key] = (number("a Q above 0", above=0, null=True), False)
for key in ("damping_ratio",):
    CROSS_HEAD[key] = (number("a damping ratio above 0", above=0, null=True), False)
# What spectrel writes with a verdict.
VERDICT_KEYS = ("profile", "tol_up_db", "tol_down_db", "rms_tol_pct", "lines", "outside", "worst_db",
                "worst_frequency", "band_rms", "profile_rms", "rms_error_pct")


def checked_head(head, name, spelled, table=None):
    """The values of head (key -> the texts written), checked: key -> a
    value, or a list of values for a key written more than once.
    spelled(key, text): the value as the file writes it, for messages;
    table: the keys' checks (default: a PSD file's, HEAD)."""
    table = HEAD if table is None else table
    out = {}
    for key, texts in head.items():
        if key not in table:
            continue
        check, repeated = table[key]
        if not repeated and len(texts) > 1:
            raise InputError("%s: %s is written %d times; spectrel writes it once"
                            % (name, spelled(key, texts[0]), len(texts)))
        values = []
        for t in texts:
            try:
                values.append(check(t))
            except Bad as e:
                raise InputError("%s: %s is not %s" % (name, spelled(key, t), e))
        out[key] = values if repeated else values[0]
    if "verdict" in head:
        missing = [k for k in VERDICT_KEYS if k not in head]
        if missing:
            raise InputError("%s: %s without %s: spectrel writes a verdict with the figures of its profile"
                            % (name, spelled("verdict", head["verdict"][0]), ", ".join("'# %s:'" % k for k in missing)))
    up, down = out.get("tol_up_db"), out.get("tol_down_db")
    levels = [b[1] for b in out.get("profile_breakpoint", [])]
    if levels and (max(levels) * 10 ** ((up or 0) / 10) * 10 > LARGEST or
                   min(levels) * 10 ** (-(down or 0) / 10) / 10 < 1 / LARGEST):
        raise InputError("%s: the profile's levels (%g to %g) with its tolerance (+%g/-%g dB) are beyond what can be "
                        "drawn (%g to %g)" % (name, min(levels), max(levels), up or 0, down or 0, 1 / LARGEST,
                                                LARGEST))
    return out


def shown(text, most=60):
    return text if len(text) <= most else text[:most] + "..."


# A JSON object of spectrel's: the members the page reads, each checked as
# the csv head's value it becomes.
NUMBER = (Num, type(None))


def member(obj, key, kinds, where, what):
    """obj[key], which must be one of kinds (a tuple of types)."""
    v = obj[key]
    if not isinstance(v, kinds):
        raise InputError("%s: \"%s\": %s is not %s" % (where, key, shown(as_json(v)), what))
    return v


def objects_in(obj, key, members, where):
    """obj[key] (absent: none): a list of objects, each with members that
    are numbers (or null)."""
    if key not in obj:
        return []
    wanted = "an object with %s (numbers)" % ", ".join('"%s"' % m for m in members)
    items = member(obj, key, list, where, "a list of objects, each " + wanted[3:])
    for k, item in enumerate(items):
        if not isinstance(item, dict) or any(not isinstance(item.get(m, 0), NUMBER) or m not in item
                                             for m in members):
            raise InputError("%s: \"%s\"[%d]: %s is not %s" % (where, key, k, shown(as_json(item)), wanted))
    return items


def check_object(obj, where):
    """The structure of a JSON object of spectrel's (the values are checked
    by checked_head, once they are the head's)."""
    for key in ("samples", "sample_rate", "n", "df", "averages", "dof", "confidence", "rms", "gain", "integrate",
                "rms_all_lines", "octave", "peak_threshold_db", "peak_to_peak"):
        if key in obj:
            member(obj, key, NUMBER, where, "a number or null")
    for key in ("window", "convention"):
        if key in obj:
            member(obj, key, str, where, "a word")
    if "mean_removal" in obj:
        member(obj, "mean_removal", bool, where, "true or false")
    for key in ("input", "column", "unit"):
        if key in obj and not (key == "unit" and obj[key] is None):
            try:
                json_name(obj[key])
            except Bad as e:
                raise InputError("%s: \"%s\": %s is not %s" % (where, key, shown(as_json(obj[key])), e))
    if "integral_band" in obj:
        band = obj["integral_band"]
        if not isinstance(band, dict) or not all(isinstance(band.get(k, 0), NUMBER) and k in band
                                                 for k in ("low", "high")):
            raise InputError('%s: "integral_band": %s is not an object with "low" and "high" (numbers)'
                            % (where, shown(as_json(band))))
    if "profile" in obj:
        p = member(obj, "profile", dict, where, "an object of spectrel's verdict")
        wanted = ("file", "pass", "lines", "outside", "worst_db", "worst_frequency", "rms", "profile_rms",
                  "rms_error_pct", "tol_up_db", "tol_down_db", "rms_tol_pct")
        missing = [k for k in wanted if k not in p]
        if missing:
            raise InputError('%s: "profile": %s has no %s' % (where, shown(as_json(p)),
                                                             ", ".join('"%s"' % k for k in missing)))
        inner = where + ': "profile"'
        member(p, "pass", bool, inner, "true or false")
        try:
            json_name(p["file"])
        except Bad as e:
            raise InputError('%s: "file": %s is not %s' % (inner, shown(as_json(p["file"])), e))
        for k in wanted[2:]:
            member(p, k, NUMBER, inner, "a number or null")
        points = p.get("breakpoints", [])
        if not isinstance(points, list) or not all(isinstance(b, list) and len(b) == 2 and
                                                   all(isinstance(x, Num) for x in b) for b in points):
            raise InputError('%s: "breakpoints": %s is not a list of [frequency, level]'
                            % (inner, shown(as_json(points))))
        for k, f in enumerate(objects_in(p, "failing", ("low", "high", "worst_db"), inner)):
            if "lines" in f and not isinstance(f["lines"], Num):
                raise InputError('%s: "failing"[%d]: "lines": %s is not a number'
                                 % (inner, k, shown(as_json(f["lines"]))))
        if "edge_lines" in p and p["edge_lines"] not in ("list", "judge"):
            raise InputError('%s: "edge_lines": %s is not "list" or "judge"' % (inner, shown(as_json(p["edge_lines"]))))
        if "edge_line_count" in p:
            member(p, "edge_line_count", Num, inner, "a number")
        for k, e in enumerate(objects_in(p, "edges", ("frequency", "db"), inner)):
            if not isinstance(e.get("outside"), bool):
                raise InputError('%s: "edges"[%d]: %s has no "outside" (true or false)'
                                % (inner, k, shown(as_json(e))))
    if "max_hold" in obj:
        m = obj["max_hold"]
        if not isinstance(m, dict) or not all(isinstance(m.get(k), Num) for k in ("frequency", "psd")):
            raise InputError('%s: "max_hold": %s is not an object with "frequency" and "psd" (numbers)'
                             % (where, shown(as_json(m))))
    objects_in(obj, "bands", ("low", "high", "rms"), where)
    objects_in(obj, "octave_bands", ("center", "low", "high", "rms", "psd"), where)
    objects_in(obj, "peaks", ("frequency", "psd", "prominence_db"), where)
    if "notes" in obj:
        notes = member(obj, "notes", list, where, "a list of texts")
        if not all(isinstance(n, str) and not isinstance(n, Num) for n in notes):
            raise InputError('%s: "notes": %s is not a list of texts' % (where, shown(as_json(notes))))
