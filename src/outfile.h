// The output PSD file, opened so that no run can destroy an existing file.
// The lines go to a temporary file in the output's folder, which replaces the
// output name only once it is complete and written without error; a run that
// ends early leaves the folder as it was. A name that is not a regular file
// (a device such as /dev/null) is written directly.
#pragma once

#include <cstdio>

namespace spectrel::outfile {

enum class opened { ok, same_as_input, failed };

// Opens the output for the name; on success pFile[2] is the stream the PSD
// lines are written to. Refuses a name that is the input file (same device
// and inode) and a name that cannot be written (missing folder, no
// permission, a folder).
opened open(const char* name, std::FILE* input);

// Closes the output and puts it in place under its name. Returns false when
// any write, the close or the replacement failed; the existing file is then
// kept and no temporary file is left.
bool commit();

// Closes an unfinished output and removes its temporary file.
void abandon();

// The same, safe to call from a signal handler.
void abandon_from_signal();

}  // namespace spectrel::outfile
