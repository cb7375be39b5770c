// Input record file, POSIX systems.
#include "platform/infile.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace spectrel::infile {

std::FILE* open(const char* name)
{
    // A pipe or a device is refused before it is opened: opening a FIFO
    // waits for a writer.
    struct stat st {};
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    // The name may have changed between the two looks.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    // The record reader has a buffer of its own: read straight into it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

std::FILE* open_stream(const char* name)
{
    struct stat st {};
    if (stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    if (fstat(fileno(f), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

stamp stamp_of(std::FILE* f)
{
    stamp s;
    struct stat st {};
    if (!f || fstat(fileno(f), &st) != 0) return s;
    s.size = static_cast<long long>(st.st_size);
    s.mtime_sec = static_cast<long long>(st.st_mtim.tv_sec);
    s.mtime_nsec = static_cast<long long>(st.st_mtim.tv_nsec);
    return s;
}

bool same_file(const char* a, const char* b)
{
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* open_at(const char* name, long long offset)
{
    std::FILE* f = open(name);
    if (f && fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace spectrel::infile
