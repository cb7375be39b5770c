"""Writing pictures and report pages: every output apart from every input
and from each other, each written to a temporary file beside it and renamed
over it only when all of them were written, so that a failure leaves no new
file and every old one as it was.  A signal (see signals.py) while they are
written removes the temporary files; the renames, in the order the outputs
were named, are one step that a signal does not cut: either every output is
new or every one is as it was."""

import os
import tempfile

from . import Failure, UserError
from .signals import held

FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
# The outputs put in place by this process (for the message of a signal
# that comes after).
PUT_IN_PLACE = []


def identity(path):
    """What tells two names of one file apart from two files: the device and
    inode of an existing file, else the real path of its folder and name."""
    try:
        st = os.stat(path)
        return ("inode", st.st_dev, st.st_ino)
    except OSError:
        folder, name = os.path.split(os.path.abspath(path))
        return ("path", os.path.realpath(folder), name)


def check_apart(outputs, inputs):
    """outputs and inputs: lists of (path, what). Refuses an output that is
    an input or another output."""
    seen = {}
    for path, what in inputs:
        seen.setdefault(identity(path), (path, what))
    for path, what in outputs:
        key = identity(path)
        if key in seen:
            other, other_what = seen[key]
            raise UserError("%s: the %s would replace the %s %s" % (path, what, other_what, other))
        seen[key] = (path, what)
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(folder):
            raise UserError("%s: cannot write the %s: no folder %s" % (path, what, folder))
        if os.path.isdir(path):
            raise UserError("%s: cannot write the %s: it is a folder" % (path, what))


def write_all(jobs):
    """jobs: (path, what, render) with render(file_object) writing the
    output. All are written to temporary files first; only then is each
    renamed to its name."""
    temps = []
    try:
        for path, what, render in jobs:
            folder, name = os.path.split(os.path.abspath(path))
            with held():
                # Made and noted in one step: no signal comes between.
                try:
                    fd, tmp = tempfile.mkstemp(prefix="." + name + ".", suffix=".tmp", dir=folder)
                except OSError as e:
                    raise Failure("%s: cannot write the %s: %s" % (path, what, e.strerror or e))
                temps.append(tmp)
            try:
                with os.fdopen(fd, "wb") as f:
                    render(f)
                    f.flush()
                    os.fsync(f.fileno())
            except OSError as e:
                raise Failure("%s: cannot write the %s: %s" % (path, what, e.strerror or e))
        for (path, what, _), tmp in zip(jobs, temps):
            # mkstemp makes the file readable by its owner alone; a picture
            # is for others to read as any file the user writes.
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(tmp, 0o666 & ~mask)
        with held():
            for (path, what, _), tmp in zip(jobs, temps):
                os.replace(tmp, path)
                PUT_IN_PLACE.append(path)
            temps = []
    finally:
        with held():   # a second signal does not cut the removal short
            for tmp in temps:
                try:
                    os.unlink(tmp)
                except OSError:
                    pass
