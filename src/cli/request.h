// What a command-line run asks of the engine, from its options: the
// analysis's request, and what its report is to hold.
#pragma once

#include "cli/options.h"
#include "engine/analysis.h"
#include "engine/report/input_report.h"

#include <vector>

namespace spectrel::cli {

// The analysis's request: the plan known before the record is read, max
// hold, the gain and the integrals with their band.
request request_of(const options& o, const std::vector<breakpoint>& profile);

// What the report is to hold: the profile and its tolerance, the bands,
// the octave bands, the peaks, the bounds' level, the unit, which of the
// record's checks and slices were asked, and the shock response spectrum
// with its required spectrum.
report_ask ask_of(const options& o, const std::vector<breakpoint>& profile);

}  // namespace spectrel::cli
