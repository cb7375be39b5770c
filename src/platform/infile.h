// The input record's file: opened for reading only when it is a regular file
// (a folder, a device or a pipe is refused without being opened, since
// opening a pipe could wait for ever), and a stamp of its size and
// modification time, by which a run sees that the record changed while it
// was read.
#pragma once

#include <cstdio>

namespace spectrel::infile {

// Opens name for reading in binary mode, unbuffered (the record reader has a
// buffer of its own). Null when it is missing, unreadable or not a regular
// file.
std::FILE* open(const char* name);

// Opens name for reading when it is a FIFO (a named pipe, /dev/stdin on a
// pipe, a shell's <(...)): read once, as it comes, as standard input is;
// the open waits for a writer, as any reader of a named pipe does. Null
// when it is not a FIFO (or on a system without them).
std::FILE* open_stream(const char* name);

struct stamp {
    long long size = -1;
    long long mtime_sec = 0;
    long long mtime_nsec = 0;
    bool operator==(const stamp& o) const
    {
        return size == o.size && mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec;
    }
    bool operator!=(const stamp& o) const { return !(*this == o); }
};

// The open file's size and modification time (size -1 when unknown).
stamp stamp_of(std::FILE* f);

}  // namespace spectrel::infile

namespace spectrel::infile {

// Whether two names reach the same existing file (by any path: links,
// "./", a full path). False when either does not exist.
bool same_file(const char* a, const char* b);

}  // namespace spectrel::infile

namespace spectrel::infile {

// Opens name as open() does, positioned at byte offset (null on failure).
std::FILE* open_at(const char* name, long long offset);

}  // namespace spectrel::infile
