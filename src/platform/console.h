// The console side of a run: answers read one word at a time from standard
// input, the key press that ends a run, standard output buffering, and every
// way out of the process (normal end, abandoned run, signals), each of which
// leaves the terminal and any existing output file as they were.
#pragma once

#include <cstddef>

namespace spectrel::console {

// Full buffering for standard output and handlers that clean up on
// interrupts (install_signal_handlers). Called once at the start of a dialogue.
void init();

// Every catchable signal whose default action ends the process, unless the
// caller of the program set it to be ignored, removes an unfinished output
// file (and restores the terminal) and then ends the process by that signal.
void install_signal_handlers();

// Flushes standard output, so that a prompt is on the screen before the
// program waits for its answer.
void flush();

// Reads one white-space-delimited word from standard input into buf (at most
// cap - 1 characters and a terminating zero). Returns the word's full length,
// which exceeds cap - 1 when the word was too long (buf then holds its
// start), or -1 when the input has ended or cannot be read.
long read_word(char* buf, std::size_t cap);

// Waits for one key press: on a terminal, one key taken at once, not echoed
// and without Enter; otherwise one character (or the end of the input).
void wait_key();

// Ends the process with the given status: flushes standard output and
// removes an unfinished output file.
[[noreturn]] void finish(int status);

// The console input ended at a question: says so and ends the run with
// status 2.
[[noreturn]] void input_ended();

}  // namespace spectrel::console
