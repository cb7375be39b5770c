// What the command line asks of the system about its standard streams:
// whether standard error is a terminal (the progress line is shown only
// there), standard input made ready to be read as a record, and the
// descriptors of closed streams held.
#pragma once

namespace spectrel::terminal {

// Whether standard error is a terminal.
bool stderr_is_terminal();

// Standard input as a record: binary (no line-end translation) and
// unbuffered, since the record reader has a buffer of its own.
void stdin_for_record();

// A standard stream the program was started without (its descriptor 0, 1 or
// 2 closed) is opened on the null device the wrong way round: no file the
// run opens takes its number (so no message or summary can land in an
// output or be read as a record), and every write to standard output or
// error, or read from standard input, then fails, as the run reports.
void hold_closed_streams();

}  // namespace spectrel::terminal
