"""Reading spectrel's PSD files: the classic two-column file and the csv file.

A csv file holds the run's settings and its report as "# key: value" lines
(repeated keys, such as peak or failing, in the order written), a header row
and one row per line: frequency, psd, dof, lower, upper and, when spectrel
judged the PSD against a profile, the profile's level at the line (empty
outside the profile's band).
"""

import io
import json
import math
import os

import numpy as np

from . import UserError

CSV_COLUMNS = ["frequency", "psd", "dof", "lower", "upper"]
# Values this large leave no room for the squares and sums of a figure.
LARGEST = 1e300


class Record:
    """One PSD file as read: its lines and what spectrel wrote about them."""

    def __init__(self, path):
        self.path = path
        self.csv = False
        self.head = {}          # key -> list of values as written
        self.freq = None
        self.psd = None
        self.lower = None
        self.upper = None
        self.profile_level = None

    # Values of the head, typed.
    def text(self, key, default=None):
        v = self.head.get(key)
        if not v:
            return default
        return json_value(v[0])

    def number(self, key, default=None):
        v = self.head.get(key)
        if not v:
            return default
        if v[0] == "null":   # spectrel's word for no number (as in its JSON)
            return None
        try:
            return float(v[0])
        except ValueError:
            raise UserError("%s: '# %s: %s' is not a number" % (self.path, key, v[0]))

    def rows(self, key, width):
        """The repeated key's values, each a tuple of width numbers."""
        out = []
        for v in self.head.get(key, []):
            parts = v.split(",")
            try:
                t = tuple(float(p) for p in parts)
            except ValueError:
                t = ()
            if len(t) != width:
                raise UserError("%s: '# %s: %s' is not %d numbers" % (self.path, key, v, width))
            out.append(t)
        return out

    @property
    def df(self):
        return self.number("df", float(self.freq[1] - self.freq[0]))

    @property
    def judged(self):
        return "verdict" in self.head

    @property
    def unit(self):
        u = self.head.get("unit")
        if not u:
            return None
        # '"G" (psd in G^2/Hz)': the name is the JSON string before the remark.
        text = u[0]
        end = text.find(" (psd in ")
        return json_value(text[:end] if end >= 0 else text)

    @property
    def column(self):
        return self.text("column")

    def overall_rms(self):
        """spectrel's figure, from the csv head; of a classic file, the same
        sum of its lines above DC."""
        if "rms" in self.head:
            return self.number("rms")
        return math.sqrt(self.df * float(np.sum(self.psd[1:])))


def json_value(text):
    try:
        v = json.loads(text)
    except ValueError:
        return text
    if isinstance(v, dict) and "bytes" in v:
        import base64
        return base64.b64decode(v["bytes"]).decode("utf-8", "replace")
    return v if isinstance(v, str) else text


def read_text(path, what):
    try:
        with open(path, "r", encoding="utf-8", errors="strict") as f:
            return f.read()
    except FileNotFoundError:
        raise UserError("cannot read %s '%s': no such file" % (what, path))
    except IsADirectoryError:
        raise UserError("cannot read %s '%s': it is a directory" % (what, path))
    except PermissionError:
        raise UserError("cannot read %s '%s': permission denied" % (what, path))
    except UnicodeDecodeError:
        raise UserError("%s '%s' is not a text file" % (what, path))
    except OSError as e:
        raise UserError("cannot read %s '%s': %s" % (what, path, e.strerror or e))


def read_bytes(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        raise UserError("cannot read %s '%s': no such file" % (what, path))
    except IsADirectoryError:
        raise UserError("cannot read %s '%s': it is a directory" % (what, path))
    except PermissionError:
        raise UserError("cannot read %s '%s': permission denied" % (what, path))
    except OSError as e:
        raise UserError("cannot read %s '%s': %s" % (what, path, e.strerror or e))


def read_psd(path):
    """The record of a PSD file, told csv or classic by its content: a csv
    file's first line that is neither a comment nor blank is its header."""
    data = read_bytes(path, "PSD file")
    r = Record(path)
    at = 0
    header = None
    while at < len(data):
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end
        raw = data[at:end]
        try:
            line = raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            raise UserError("PSD file '%s' is not a text file" % path)
        if line.startswith("# "):
            key, sep, value = line[2:].partition(": ")
            r.head.setdefault(key, []).append(value if sep else "")
        elif line.strip() and not line.startswith("#"):
            fields = line.strip().split(",")
            if fields[:5] == CSV_COLUMNS:
                header = fields
                at = end + 1
            break
        at = end + 1
    if header is not None:
        if header[5:] not in ([], ["profile"]):
            raise UserError("%s: the header row is not %s[,profile]" % (path, ",".join(CSV_COLUMNS)))
        r.csv = True
        body = data[at:]
        del data
        if len(header) == 6:
            # An empty profile field lies outside the profile's band.
            body = body.replace(b",\n", b",nan\n")
            if body.endswith(b","):
                body += b"nan"
        table = load(path, body, ",", len(header))
        r.freq, r.psd, r.lower, r.upper = table[:, 0], table[:, 1], table[:, 3], table[:, 4]
        if len(header) == 6:
            r.profile_level = table[:, 5]
    else:
        r.head = {}
        table = load(path, data, None, 2)
        r.freq, r.psd = table[:, 0], table[:, 1]
    check(r)
    return r


def load(path, body, delimiter, width):
    if not any(line.strip() and not line.lstrip().startswith(b"#") for line in body.split(b"\n", 50)[:50]) and \
            not body.replace(b"#", b"").strip():
        raise UserError("%s: the file holds no lines" % path)
    try:
        data = np.loadtxt(io.BytesIO(body), delimiter=delimiter, comments="#", ndmin=2, dtype=float)
    except (ValueError, UnicodeDecodeError) as e:
        raise UserError("%s: not a PSD file of spectrel's: %s" % (path, str(e).splitlines()[0]))
    if data.shape[0] == 0:
        raise UserError("%s: the file holds no lines" % path)
    if data.shape[1] != width:
        raise UserError("%s: expected %d columns, found %d" % (path, width, data.shape[1]))
    return data


def check(r):
    f, p = r.freq, r.psd
    if len(f) < 2:
        raise UserError("%s: a PSD needs at least two lines" % r.path)
    if not np.all(np.isfinite(f)) or not np.all(np.isfinite(p)):
        raise UserError("%s: a value is not a finite number" % r.path)
    # A classic file writes 5 digits: neighbouring lines of a fine step may
    # show the same frequency; they never go down.
    steps = np.diff(f)
    if np.any(steps < 0) or (r.csv and np.any(steps <= 0)) or f[-1] <= f[0]:
        raise UserError("%s: the frequencies do not increase" % r.path)
    top = float(np.max(np.abs(p)))
    if top > LARGEST or float(f[-1]) > LARGEST:
        raise UserError("%s: values up to %.3g are too large to draw (at most %g)" % (r.path, top, LARGEST))
    if np.any(p < 0):
        raise UserError("%s: a PSD value is negative" % r.path)


def read_fields(path):
    """Test details from a file of "key: value" lines ('#' lines skipped)."""
    out = []
    for n, line in enumerate(read_text(path, "fields file").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        key, sep, value = line.partition(":")
        if not sep or not key.strip():
            raise UserError("%s, line %d: expected 'key: value', not %r" % (path, n, line.strip()))
        out.append((key.strip(), value.strip()))
    return out


def label_of(r):
    """A record's name on the page: its column's name when spectrel read
    one of several (or a named one), else the input's name."""
    col = r.column
    inp = r.text("input")
    if col and not col.isdigit():
        return col
    if inp:
        return os.path.basename(inp)
    return os.path.basename(r.path)
