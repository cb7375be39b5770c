// The dialogue: the program as a console conversation, from the banner to
// the key press.
#pragma once

#include "engine/failure.h"

#include <string>

namespace spectrel::dialogue {

// The console's text of a failure of the run of the input file named
// `input`: the program's fixed texts, one for each kind.
std::string failure_text(const failure& f, const std::string& input);

// Runs one analysis by asking its questions on the console; ends the process
// (exit status 1 after a completed run, 2 when the run failed or was
// abandoned).
[[noreturn]] void run();

}  // namespace spectrel::dialogue
