// The shock response spectrum's part of an input's report: what was asked,
// the setup the run used (its sample rate and natural frequencies), and per
// channel its lines with the highest maximax; across the channels their
// envelope and root-sum-square.
#pragma once

#include "engine/failure.h"
#include "engine/report/profile.h"
#include "engine/report/report.h"
#include "engine/shock/srs.h"
#include "engine/shock/srs_run.h"

#include <string>
#include <vector>

namespace spectrel {

// The response type's name as the command line and the outputs write it
// (absolute-acceleration, ...), and the type of a name (false for none).
const char* srs_type_name(srs_type t);
bool srs_type_named(const std::string& name, srs_type& t);
const char* srs_start_name(srs_start s);

// A spectrum against a required one (a profile of amplitudes): each natural
// frequency from the profile's first to its last frequency is checked, the
// maximax (with `both`, the positive peak and the negative's magnitude each)
// within +up_db and -down_db of the profile's level there, in decibels of
// amplitude (20 log10). The worst is the value with the largest ratio of
// its deviation to its own bound; worst_db is its deviation from the
// profile. Failing ranges: each run of neighbouring frequencies outside,
// low to high, with the worst deviation in it. It passes when at least one
// frequency was checked and none is outside.
struct srs_verdict {
    bool judged = false;
    bool pass = false;
    int lines = 0;
    int outside = 0;
    double worst_db = 0.0;
    double worst_frequency = 0.0;
    std::vector<failing_range> failing;
    std::vector<double> level;   // per natural frequency the profile's level (NaN outside its band)
};

struct srs_tolerance {
    double up_db = 6.0;
    double down_db = 3.0;
    bool both = false;
};

void srs_judge(const std::vector<breakpoint>& p, const std::vector<srs_line>& lines, const srs_tolerance& tol,
               srs_verdict& v);

// One channel's spectrum: its lines in the order of the frequencies, and
// the largest maximax with its natural frequency (the lowest on a tie).
struct srs_channel {
    bool done = false;
    std::vector<srs_line> lines;
    double highest = 0.0;
    double highest_frequency = 0.0;
    srs_verdict v;
};

struct srs_report {
    bool asked = false;
    srs_request rq;
    srs_setup setup;                      // as the run set it up (its fs and frequencies)
    std::vector<srs_combined> combined;   // with several channels done
    bool envelope = false;                // the combinations asked
    bool srss = false;
    std::string profile_name;             // the required spectrum as given (empty: no verdict)
    std::vector<breakpoint> profile;
    srs_tolerance tol;
    srs_event_span event;                 // with rq.event.on: the shock's span found
};

// A list of natural frequencies read from its text: one in Hz a line,
// '#' starting a comment to the end of the line, blank lines skipped, each
// finite, positive and above the one before. A failure of kind bad_profile
// at its line (0: the text as a whole, with no frequency) when it is not
// such a list.
failure read_frequencies(const std::string& text, std::vector<double>& fn);

// The highest maximax of lines, and its frequency.
void srs_highest(srs_channel& c);

}  // namespace spectrel
