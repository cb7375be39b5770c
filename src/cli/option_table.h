// The table of the command line's options and the step that checks them
// across one another: what parse() in options.cpp is made of.
#pragma once

#include "cli/options.h"

#include <cstddef>
#include <string>
#include <vector>

namespace spectrel::cli::detail {

// What the command line gave beyond the options' values: whether an option
// was given at all where its default cannot tell, and the text of -c, read
// once every option is known.
struct given {
    bool n = false;
    bool overlap = false;
    bool tol = false;
    bool rms_tol = false;
    bool edge_lines = false;
    bool channels = false;
    bool offset = false;
    bool srs_octave = false;
    bool srs_band = false;
    bool q = false;
    bool srs_type = false;
    bool srs_start = false;
    bool pretrigger = false;
    bool srs_tol = false;
    bool srs_event = false;   // --srs-event-threshold, -noise or -keep
    std::string columns;                    // -c as given
    parsed::what stop = parsed::what::run;  // help or version: nothing else is read
};

// Takes an option's value (nullptr for an option without one) into the
// options; the text of what is wrong with it, empty when nothing is.
using apply_fn = std::string (*)(options&, given&, const char*);

// One option, defined once: getopt's tables, --help and the option lists of
// both manuals follow this table, row by row. A row without a name is a
// line of --help alone (a second form of an option, such as
// "-c A --rate HZ"); an option without help is told of in another's (--rate,
// under -c A --rate HZ).
struct option_spec {
    const char* name;       // the long name
    char letter;            // the short one (0: none)
    const char* value;      // the value's name (nullptr: the option takes none)
    const char* synopsis;   // for a row of --help alone: its left column
    const char* help;       // its lines in --help, each ending in a newline
    apply_fn apply;
    bool joined = false;    // in the manuals, it shares the next row's text (--start with --end)
};

extern const option_spec option_table[];
extern const std::size_t option_count;

// -c's text as the column choice, its time column and amplitude columns;
// false when it is none.
bool parse_columns(const std::string& text, column_choice& c, int& tcol, std::vector<int>& acols);

// The checks across options, in a fixed order, once every option is read:
// the first that fails is the text returned (empty when none does). On
// the way it derives what the run needs beyond the options as given: the
// columns of -c, the raw layout's rate and whether one pass is enough.
std::string validate(options& o, const given& g);

}  // namespace spectrel::cli::detail
