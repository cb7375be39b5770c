// Input record file, Windows.
#include "platform/infile.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace spectrel::infile {

namespace {

bool is_regular(const struct _stat64& st)
{
    return (st.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

std::FILE* open(const char* name)
{
    struct _stat64 st {};
    if (_stat64(name, &st) != 0 || !is_regular(st)) return nullptr;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    if (_fstat64(_fileno(f), &st) != 0 || !is_regular(st)) {
        std::fclose(f);
        return nullptr;
    }
    // The record reader has a buffer of its own: read straight into it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

stamp stamp_of(std::FILE* f)
{
    stamp s;
    struct _stat64 st {};
    if (!f || _fstat64(_fileno(f), &st) != 0) return s;
    s.size = static_cast<long long>(st.st_size);
    s.mtime_sec = static_cast<long long>(st.st_mtime);
    s.mtime_nsec = 0;
    return s;
}

bool same_file(const char* a, const char* b)
{
    // No inode numbers here: compare the full paths, as the file system
    // does, without regard to case.
    struct _stat64 st {};
    if (_stat64(a, &st) != 0 || _stat64(b, &st) != 0) return false;
    char fa[_MAX_PATH * 4];
    char fb[_MAX_PATH * 4];
    return _fullpath(fa, a, sizeof fa) && _fullpath(fb, b, sizeof fb) && _stricmp(fa, fb) == 0;
}

std::FILE* open_stream(const char*)
{
    return nullptr;
}

std::FILE* open_at(const char* name, long long offset)
{
    std::FILE* f = open(name);
    if (f && _fseeki64(f, offset, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace spectrel::infile
