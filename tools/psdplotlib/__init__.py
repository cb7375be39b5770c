"""psdplot: the pictures and the report page of PSD files written by spectrel.

The page draws what spectrel wrote: every figure and every verdict on it is
read from spectrel's csv file (written with --format csv), never computed a
second time.  Modules: reading (the files), figures (the axes drawn),
layout (the report's pages), report (writing pictures and pages safely),
cli (the command line).
"""


class UserError(Exception):
    """A mistake in what the user gave: one line on standard error, status 2."""
