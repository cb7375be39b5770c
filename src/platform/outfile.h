// The output PSD file, opened so that no run can destroy an existing file.
// The lines go to a temporary file in the output's folder, which replaces the
// output name only once it is complete and written without error; a run that
// ends early, by any means, leaves the folder as it was. A name that is not a
// regular file (a device such as /dev/null, a FIFO with a reader) is written
// directly. The layer owns its stream: callers hand it bytes.
//
// One output is open at a time (a run writes one PSD file after another).
// Several finished outputs can be held back and put in place together
// (stage, publish): a run that fails anywhere then leaves every one of its
// outputs as it was.
//
// A temporary file that has a name is `.NAME.spectrel-PID-XXXXXX` beside
// the output NAME (NAME cut short where the whole would be too long), PID
// the process that wrote it: a process killed by SIGKILL can leave one, and
// the next open() of that output removes those whose process is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
//
// While staging (after stage()), a regular file is finished, synced and
// left under its temporary name instead, to be put in place by publish();
// `order` places it among the staged outputs (lower first; equal ones in
// the order they were committed). Devices, FIFOs and standard output are
// written as they go, staged or not.
bool commit(int order = 0);

// Starts holding back the outputs committed from now on.
void stage();

// Puts every staged output in place, renaming them one after another in
// their order with every catchable signal blocked (one that comes meanwhile
// takes effect once all are in place), then syncs their folders, and stops
// staging. Returns false when a rename failed: failed_name then gets that
// output's name, and the outputs after it are dropped (those before it are
// in place).
bool publish(std::string& failed_name);

// Drops every staged output (their files kept as they were) and stops
// staging; returns how many there were.
std::size_t discard();

// A scratch file in `folder`, read and written in binary, that has no name
// (or loses it at once) and goes when it is closed or the process ends;
// null when none can be made there.
std::FILE* scratch_file(const char* folder);

// The bytes free to this user in the folder's file system; -1 when not
// known.
std::int64_t free_bytes(const char* folder);

// Drops an unfinished output: nothing of it is left.
void abandon();

// The same, safe to call from a signal handler; the staged outputs' files
// are removed too.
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
