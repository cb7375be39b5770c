"""The parsing of psdplot's options that both of its commands share: an
argument parser whose mistakes are psdplot's one-line errors, and the
checks of a positive number and of a whole number in a range."""

import argparse
import math
import re

from . import UserError


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # "argument --dpi: --dpi: '0' is ..." says the option once.
        raise UserError(re.sub(r"^argument (\S+): (\1: )", r"\2", message))


def positive(what):
    def parse(text):
        try:
            v = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%s: '%s' is not a number" % (what, text))
        if not (math.isfinite(v) and v > 0):
            raise argparse.ArgumentTypeError("%s: '%s' is not a positive number" % (what, text))
        return v
    return parse


def whole(what, low, high):
    def parse(text):
        try:
            v = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%s: '%s' is not a whole number" % (what, text))
        if not low <= v <= high:
            raise argparse.ArgumentTypeError("%s: '%s' is not from %d to %d" % (what, text, low, high))
        return v
    return parse
