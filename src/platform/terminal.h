// What the command line asks of the system about its standard streams:
// whether standard error is a terminal (the progress line is shown only
// there), and standard input made ready to be read as a record.
#pragma once

namespace spectrel::terminal {

// Whether standard error is a terminal.
bool stderr_is_terminal();

// Standard input as a record: binary (no line-end translation) and
// unbuffered, since the record reader has a buffer of its own.
void stdin_for_record();

}  // namespace spectrel::terminal
