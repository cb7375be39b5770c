// Output file, Windows. A regular output is written into a uniquely named
// temporary file in the output's folder, which MoveFileEx puts over the
// output's name once it is complete; a run that ends early removes it.
// Devices (NUL, CON) are written directly.
#include "platform/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

namespace spectrel::outfile {

namespace {

constexpr std::size_t pathcap = MAX_PATH * 4;
constexpr int create_tries = 100;

char outbuf[1 << 16];          // the PSD lines' buffer
char target[pathcap];          // the name the finished file gets
char tmppath[pathcap + 32];    // the temporary file being written
volatile std::sig_atomic_t tmp_active = 0;
std::FILE* out = nullptr;
bool to_stdout = false;
bool direct = false;           // writing straight to a device
bool write_failed = false;

// The outputs finished while staging, under their temporary names until
// publish().
struct staged {
    std::string tmp;
    std::string target;
    int order;
};
bool staging = false;
std::vector<staged> held;

// Writes the folder part of path (or ".") followed by the temporary name
// into tmppath. Returns false when it does not fit.
bool make_tmp_template(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* bslash = std::strrchr(path, '\\');
    if (bslash && (!slash || bslash > slash)) slash = bslash;
    int len;
    if (!slash)
        len = std::snprintf(tmppath, sizeof tmppath, ".\\.spectrel-XXXXXX");
    else
        len = std::snprintf(tmppath, sizeof tmppath, "%.*s\\.spectrel-XXXXXX",
                            static_cast<int>(slash - path), path);
    return len > 0 && static_cast<std::size_t>(len) < sizeof tmppath;
}

int create_tmp()
{
    for (int i = 0; i < create_tries; ++i) {
        if (!make_tmp_template(target)) return -1;
        if (_mktemp_s(tmppath, std::strlen(tmppath) + 1) != 0) return -1;
        const int fd = _open(tmppath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TRUNC, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool is_type(const struct _stat64& st, unsigned type)
{
    return (static_cast<unsigned>(st.st_mode) & _S_IFMT) == type;
}

// Removes the temporary file of the output being written, if any.
void remove_open_tmp()
{
    if (tmp_active) {
        _unlink(tmppath);
        tmp_active = 0;
    }
}

void reset()
{
    out = nullptr;
    to_stdout = false;
    direct = false;
    write_failed = false;
}

}  // namespace

opened open(const char* name, std::FILE* input, const char* input_name)
{
    (void)input;  // no inode numbers here: the names' full paths tell
    if (out || to_stdout) abandon();
    reset();

    struct _stat64 st {};
    if (_stat64(name, &st) == 0) {
        if (input_name) {
            char inpath[pathcap];
            if (_fullpath(target, name, sizeof target) && _fullpath(inpath, input_name, sizeof inpath) &&
                _stricmp(inpath, target) == 0)
                return opened::same_as_input;
        }
        if (is_type(st, _S_IFDIR)) return opened::failed;
        if (!is_type(st, _S_IFREG)) {
            // A device: nothing to protect, write to it as it is.
            std::FILE* f = std::fopen(name, "w");
            if (!f) return opened::failed;
            std::setvbuf(f, outbuf, _IOFBF, sizeof outbuf);
            out = f;
            direct = true;
            return opened::ok;
        }
        // An existing file that the user may not write must not be replaced
        // behind his back.
        if (_access(name, 2) != 0) return opened::failed;
        if (!_fullpath(target, name, sizeof target)) return opened::failed;
    } else {
        if (errno != ENOENT) return opened::failed;
        const std::size_t len = std::strlen(name);
        if (len + 1 > sizeof target) return opened::failed;
        std::memcpy(target, name, len + 1);
    }

    const int fd = create_tmp();
    if (fd < 0) return opened::failed;
    tmp_active = 1;
    std::FILE* f = _fdopen(fd, "w");
    if (!f) {
        _close(fd);
        remove_open_tmp();
        return opened::failed;
    }
    std::setvbuf(f, outbuf, _IOFBF, sizeof outbuf);
    out = f;
    return opened::ok;
}

bool same_output(const char* a, const char* b)
{
    // No inode numbers here: the full paths tell, without regard to case,
    // as the file system compares names. A device is written directly.
    struct _stat64 st {};
    if ((_stat64(a, &st) == 0 && !is_type(st, _S_IFREG)) || (_stat64(b, &st) == 0 && !is_type(st, _S_IFREG)))
        return false;
    char fa[pathcap];
    char fb[pathcap];
    return _fullpath(fa, a, sizeof fa) && _fullpath(fb, b, sizeof fb) && _stricmp(fa, fb) == 0;
}

bool stdout_is(const char* name)
{
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION o {};
    if (!GetFileInformationByHandle(out, &o)) return false;
    HANDLE in;
    if (name) {
        in = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    }
    if (in == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION i {};
    const bool got = GetFileInformationByHandle(in, &i) != 0;
    if (name) CloseHandle(in);
    return got && i.dwVolumeSerialNumber == o.dwVolumeSerialNumber && i.nFileIndexHigh == o.nFileIndexHigh &&
           i.nFileIndexLow == o.nFileIndexLow;
}

opened check(const char* name, std::FILE* input, const char* input_name)
{
    // The devices here (NUL, CON) lose nothing by being opened and closed.
    const opened o = open(name, input, input_name);
    abandon();
    return o;
}

void open_stdout()
{
    if (out || to_stdout) abandon();
    reset();
    to_stdout = true;
}

void write(const char* data, std::size_t len)
{
    std::FILE* f = to_stdout ? stdout : out;
    if (!f || std::fwrite(data, 1, len, f) != len) write_failed = true;
}

bool commit(int order)
{
    if (to_stdout) {
        const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout) && !write_failed;
        reset();
        return ok;
    }
    std::FILE* f = out;
    if (!f) return false;
    bool ok = !write_failed && std::fflush(f) == 0 && !std::ferror(f);
    if (ok && !direct && _commit(_fileno(f)) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    const bool was_direct = direct;
    reset();
    if (was_direct) return ok;
    if (ok && staging) {
        held.push_back({tmppath, target, order});
        tmp_active = 0;
        return true;
    }
    if (ok && !MoveFileExA(tmppath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
    if (ok)
        tmp_active = 0;
    else
        remove_open_tmp();
    return ok;
}

void abandon()
{
    if (out) std::fclose(out);
    reset();
    remove_open_tmp();
}

void abandon_from_signal()
{
    remove_open_tmp();
    // The staged outputs' files too (the list is not changed by then: a
    // signal ends the run).
    for (const staged& x : held) _unlink(x.tmp.c_str());
}

void stage()
{
    staging = true;
}

bool publish(std::string& failed_name)
{
    std::vector<staged> v;
    v.swap(held);
    staging = false;
    for (std::size_t i = 1; i < v.size(); ++i)
        for (std::size_t j = i; j > 0 && v[j - 1].order > v[j].order; --j) std::swap(v[j - 1], v[j]);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (MoveFileExA(v[i].tmp.c_str(), v[i].target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            continue;
        failed_name = v[i].target;
        for (std::size_t j = i; j < v.size(); ++j) _unlink(v[j].tmp.c_str());
        return false;
    }
    return true;
}

std::size_t discard()
{
    const std::size_t n = held.size();
    for (const staged& x : held) _unlink(x.tmp.c_str());
    held.clear();
    staging = false;
    return n;
}

std::FILE* scratch_file(const char* dir)
{
    for (int i = 0; i < create_tries; ++i) {
        char path[pathcap + 32];
        const int len = std::snprintf(path, sizeof path, "%s\\.spectrel-scratch-XXXXXX", dir);
        if (len <= 0 || static_cast<std::size_t>(len) >= sizeof path) return nullptr;
        if (_mktemp_s(path, std::strlen(path) + 1) != 0) return nullptr;
        // Removed by the system when it is closed or the process ends.
        const int fd = _open(path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "w+b");
        if (!f) _close(fd);
        return f;
    }
    return nullptr;
}

std::int64_t free_bytes(const char* dir)
{
    ULARGE_INTEGER avail {};
    if (!GetDiskFreeSpaceExA(dir, &avail, nullptr, nullptr)) return -1;
    return static_cast<std::int64_t>(avail.QuadPart);
}

}  // namespace spectrel::outfile
