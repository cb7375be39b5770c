// The command line's run of one input for another front end (the Python
// module): the options read from the command line's words, one input run
// as the command line runs it in the caller's workspace, and its report
// and JSON given back. Nothing is printed; without files nothing is
// written either (the outputs are named, as the JSON states them, but
// neither checked nor opened).
#pragma once

#include "cli/options.h"
#include "engine/analysis.h"
#include "engine/failure.h"
#include "engine/report/input_report.h"
#include "engine/source/frames.h"

#include <string>
#include <vector>

namespace spectrel::cli {

// The options of words (the command line's arguments after the program's
// name, no input among them) with one input, read as the command line reads
// them: a usage_error with its text when they are wrong.
parsed parse_words(const std::vector<std::string>& words, const std::string& input);

// What one input's run gives: its report and the command line's JSON of it
// (--json), and the command line's exit status for it alone (0; 1: it
// failed; 2: a file the options name beside it cannot be read, usage says
// why and there is no report; 3: out of a tolerance).
struct one_run {
    input_report report;
    std::string json;
    std::string usage;
    int status = 0;
};

// Runs input name (the file of that name, or the record of frames read by
// frames when not null) with the options o as the command line runs it,
// in ws; files: whether its outputs are written.
one_run run_one(const options& o, const std::string& name, frame_source* frames, bool files, workspace& ws);

// The long names of the options nearest a word that names none (empty
// when none is near), as the command line suggests them.
std::vector<std::string> nearest_options(const std::string& word);

}  // namespace spectrel::cli
