// The dialogue: the program as a console conversation, from the banner to
// the key press.
#pragma once

namespace spectrel::dialogue {

// Runs one analysis by asking its questions on the console; ends the process
// (exit status 1 after a completed run, 2 when the run failed or was
// abandoned).
[[noreturn]] void run();

}  // namespace spectrel::dialogue
