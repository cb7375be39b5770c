"""psdplot stopped by a signal: SIGTERM, SIGINT and SIGHUP raise Stopped
wherever the program is, so that every temporary file and folder it made
is removed and spectrel's run is stopped on the way out; the status is then
128 plus the signal's number, as a shell reports a process the signal ended.

A step that must not be cut in the middle (making a temporary file and
noting it for removal, starting spectrel and noting its process, putting
the finished outputs in place) runs inside held(): a signal that comes then
waits until the step is done."""

import contextlib
import signal

SIGNALS = tuple(s for s in (getattr(signal, n, None) for n in ("SIGTERM", "SIGINT", "SIGHUP")) if s is not None)


class Stopped(BaseException):
    """A signal asked psdplot to stop.  Not an Exception: no handler meant
    for the program's own errors takes it for one."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum

    @property
    def name(self):
        try:
            return signal.Signals(self.signum).name
        except ValueError:
            return "signal %d" % self.signum

    @property
    def status(self):
        return 128 + self.signum


def _raise(signum, frame):
    raise Stopped(signum)


def install():
    for s in SIGNALS:
        signal.signal(s, _raise)


@contextlib.contextmanager
def held():
    """The signals wait while the block runs; one that came is raised when
    it ends."""
    old = signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def unblock_in_child():
    """For a process started inside held(): it starts with the signals as
    they are outside it (a blocked mask is inherited through exec)."""
    signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
