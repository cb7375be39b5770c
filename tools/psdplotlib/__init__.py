"""psdplot: the pictures and the report page of PSD files written by spectrel.

The page draws what spectrel wrote: every figure and every verdict on it is
read from spectrel's csv file (written with --format csv) or its JSON, never
computed a second time; given a record, psdplot runs spectrel on it.
Modules: reading (the files), heads (the check of what spectrel wrote
about a PSD), running (spectrel's runs), figures (the axes drawn), layout
(the report's pages), cross and srs_page (the pages of a cross-spectrum
and of a shock response spectrum), report (writing pictures and pages
safely), signals (stopping cleanly), cli (the command line).
"""


class UserError(Exception):
    """A mistake in what the user gave: one line on standard error, status 2."""
    status = 2


class Failure(UserError):
    """What psdplot could not do with what it was given right: one line on
    standard error, status 1."""
    status = 1


class InputError(Failure):
    """An input psdplot cannot read (missing, unreadable, not what spectrel
    writes, cut short), or a record spectrel could not analyse."""
