// Output file platform layer (POSIX: mkstemp, fsync, rename; Windows:
// a uniquely named file and MoveFileEx).
#include "outfile.h"

#include "state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace spectrel::outfile {

namespace {

#ifdef _WIN32
constexpr std::size_t pathcap = MAX_PATH * 4;
#else
constexpr std::size_t pathcap = PATH_MAX + 1;
#endif

char outbuf[1 << 16];          // the PSD lines' buffer
char target[pathcap];          // the name the finished file gets
char tmppath[pathcap + 32];    // the temporary file being written
volatile std::sig_atomic_t tmp_active = 0;
bool direct = false;           // writing straight to a non-regular file

bool same_file(const struct stat& a, const struct stat& b)
{
#ifdef _WIN32
    // Windows reports no inode numbers through stat; compare the names'
    // full paths instead (done by the caller).
    (void)a;
    (void)b;
    return false;
#else
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

// Writes the folder part of path (or ".") followed by the temporary name
// into tmppath. Returns false when it does not fit.
bool make_tmp_template(const char* path)
{
    const char* slash = std::strrchr(path, '/');
#ifdef _WIN32
    const char* bslash = std::strrchr(path, '\\');
    if (bslash && (!slash || bslash > slash)) slash = bslash;
#endif
    int len;
    if (!slash)
        len = std::snprintf(tmppath, sizeof tmppath, "./.spectrel-XXXXXX");
    else if (slash == path)
        len = std::snprintf(tmppath, sizeof tmppath, "/.spectrel-XXXXXX");
    else
        len = std::snprintf(tmppath, sizeof tmppath, "%.*s/.spectrel-XXXXXX",
                            static_cast<int>(slash - path), path);
    return len > 0 && static_cast<std::size_t>(len) < sizeof tmppath;
}

int create_tmp()
{
#ifdef _WIN32
    if (_mktemp_s(tmppath, std::strlen(tmppath) + 1) != 0) return -1;
    return _open(tmppath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TRUNC, _S_IREAD | _S_IWRITE);
#else
    return mkstemp(tmppath);
#endif
}

}  // namespace

opened open(const char* name, std::FILE* input)
{
    direct = false;
    tmp_active = 0;

    struct stat in_st {};
    struct stat st {};
    const bool have_in = input && fstat(fileno(input), &in_st) == 0;

    unsigned mode;
    if (stat(name, &st) == 0) {
        if (have_in && same_file(st, in_st)) return opened::same_as_input;
        if (S_ISDIR(st.st_mode)) return opened::failed;
        if (!S_ISREG(st.st_mode)) {
            // A device or the like: nothing to protect, write to it as it is.
            std::FILE* f = std::fopen(name, "w");
            if (!f) return opened::failed;
            std::setvbuf(f, outbuf, _IOFBF, sizeof outbuf);
            pFile[2] = f;
            direct = true;
            return opened::ok;
        }
#ifdef _WIN32
        if (_access(name, 2) != 0) return opened::failed;
        if (!_fullpath(target, name, sizeof target)) return opened::failed;
        char inpath[pathcap];
        if (_fullpath(inpath, filename[1], sizeof inpath) && _stricmp(inpath, target) == 0)
            return opened::same_as_input;
#else
        // An existing file that the user may not write must not be replaced
        // behind his back.
        if (access(name, W_OK) != 0) return opened::failed;
        // Through a symbolic link the file it points to is replaced, not
        // the link.
        if (!realpath(name, target)) return opened::failed;
#endif
        mode = static_cast<unsigned>(st.st_mode) & 07777u;
    } else {
        if (errno != ENOENT) return opened::failed;
        const std::size_t len = std::strlen(name);
        if (len + 1 > sizeof target) return opened::failed;
        std::memcpy(target, name, len + 1);
#ifdef _WIN32
        mode = _S_IREAD | _S_IWRITE;
#else
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666u & ~static_cast<unsigned>(mask);
#endif
    }

    if (!make_tmp_template(target)) return opened::failed;
    const int fd = create_tmp();
    if (fd < 0) return opened::failed;
    tmp_active = 1;
#ifndef _WIN32
    fchmod(fd, static_cast<mode_t>(mode));
#else
    (void)mode;
#endif
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        abandon();
        return opened::failed;
    }
    std::setvbuf(f, outbuf, _IOFBF, sizeof outbuf);
    pFile[2] = f;
    return opened::ok;
}

bool commit()
{
    std::FILE* f = pFile[2];
    pFile[2] = nullptr;
    if (!f) return false;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
#ifndef _WIN32
    if (ok && !direct && fsync(fileno(f)) != 0) ok = false;
#endif
    if (std::fclose(f) != 0) ok = false;
    if (direct) return ok;
#ifdef _WIN32
    if (ok && !MoveFileExA(tmppath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
#else
    if (ok && std::rename(tmppath, target) != 0) ok = false;
#endif
    if (ok)
        tmp_active = 0;
    else
        abandon();
    return ok;
}

void abandon()
{
    if (pFile[2]) {
        std::fclose(pFile[2]);
        pFile[2] = nullptr;
    }
    abandon_from_signal();
}

void abandon_from_signal()
{
    if (tmp_active) {
#ifdef _WIN32
        _unlink(tmppath);
#else
        unlink(tmppath);
#endif
        tmp_active = 0;
    }
}

}  // namespace spectrel::outfile
