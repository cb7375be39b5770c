// The output PSD file, opened so that no run can destroy an existing file.
// The lines go to a temporary file in the output's folder, which replaces the
// output name only once it is complete and written without error; a run that
// ends early, by any means, leaves the folder as it was. A name that is not a
// regular file (a device such as /dev/null, a FIFO with a reader) is written
// directly. The layer owns its stream: callers hand it bytes.
//
// One output is open at a time (a run writes one PSD file after another).
#pragma once

#include <cstddef>
#include <cstdio>

namespace spectrel::outfile {

// foreign_link: the name goes through a symbolic link in a sticky,
// world-writable folder (like /tmp) that neither the user nor the folder's
// owner owns; anyone may put a link there, so it is not followed.
enum class opened { ok, same_as_input, foreign_link, failed };

// Opens the output for the name. Refuses a name that is the open input file
// `input` (same file by any path; input_name serves systems without inode
// numbers), a name through another user's link in a sticky folder, and a
// name that cannot be written or replaced (missing folder, no permission, a
// folder, a FIFO without a reader, another user's file in a sticky folder).
// input may be null (no input to protect).
opened open(const char* name, std::FILE* input, const char* input_name);

// Whether open() would take the name, for an output that is opened later,
// when its content is written: the same refusals, and nothing is left open
// or behind. A device or a FIFO is not opened here (a FIFO's reader would
// take the close for the end of the data): it only has to be one the user
// may write; a FIFO without a reader then fails when it is opened.
opened check(const char* name, std::FILE* input, const char* input_name);

// Standard output as the PSD file: written directly, never replaced.
void open_stdout();

// Appends bytes to the open output. Errors are remembered and reported by
// commit().
void write(const char* data, std::size_t len);

// Finishes the output and puts it in place under its name. Returns false when
// any write, the sync, the close or the replacement failed; an existing file
// of that name is then kept and no temporary file is left.
bool commit();

// Drops an unfinished output: nothing of it is left.
void abandon();

// The same, safe to call from a signal handler.
void abandon_from_signal();

// Whether two output names would be put in place as the same file: the same
// existing regular file by any path (a link, "./", a full path), or, for a
// name that does not exist yet, the same name in the same folder. A device or
// a FIFO is written as it is, never replaced, and is the same output as
// nothing.
bool same_output(const char* a, const char* b);

// Whether standard output is open on the regular file `name` (on standard
// input's file when name is null).
bool stdout_is(const char* name);

}  // namespace spectrel::outfile
