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


def split(argv, valued):
    """psdplot's command line in two: (its own words, ready for the parser;
    spectrel's command line after the "--" that ends psdplot's options, or
    None).  An option of valued (psdplot's options that take a value) takes
    the next word whatever it is, as a reader of the command line sees it:
    --unit -ohm is the unit "-ohm", and --label -- the label "--"; an
    option is joined to its value (--unit=-ohm, -o-x.png) for the parser,
    which would take a value beginning with "-" for an option.  A long option may be
    shortened to a prefix of one name alone, as the parser allows."""
    longs = [v for v in valued if v.startswith("--")]
    own = []
    k = 0
    while k < len(argv):
        a = argv[k]
        k += 1
        if a == "--":
            return own, argv[k:]
        if a.startswith("--") and "=" not in a:
            names = [v for v in longs if v == a] or [v for v in longs if v.startswith(a)]
            if len(names) == 1 and k < len(argv):
                own.append(names[0] + "=" + argv[k])
                k += 1
                continue
        elif a in valued and k < len(argv):
            # A short option (-o OUT): its value as the next word, joined
            # to it (-o-x.png) when it begins with "-".
            own += [a + argv[k]] if argv[k].startswith("-") else [a, argv[k]]
            k += 1
            continue
        own.append(a)
    return own, None
