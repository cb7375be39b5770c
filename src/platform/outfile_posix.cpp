// Output file, POSIX systems. A regular output is written into a temporary
// file in the output's folder: an unnamed one (Linux O_TMPFILE) where the
// file system has them, so that not even SIGKILL or a crash can leave a
// piece of it behind, otherwise a hidden named one (mkstemp) that every
// signal handler removes: the front end's for the signals sent to the
// process, this layer's own for a crash. Once complete and synced it is
// renamed over the output's name. Devices and FIFOs are written directly.
#include "platform/die_posix.h"
#include "platform/outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace spectrel::outfile {

namespace {

constexpr std::size_t pathcap = PATH_MAX + 1;
constexpr char tmp_prefix[] = ".spectrel-";

enum class kind { none, to_stdout, direct, unnamed_tmp, named_tmp };

kind mode_now = kind::none;
int out_fd = -1;
bool write_failed = false;

// The PSD lines' buffer: filled by write(), emptied in large blocks.
char buf[1 << 16];
std::size_t buffered = 0;

char target[pathcap];           // the name the finished file gets
char folder[pathcap];           // the target's folder
char tmppath[pathcap + 32];     // a named temporary file
// Set exactly while tmppath names a file of ours (changed only with the
// signals blocked), so a handler removes that file and nothing else.
volatile std::sig_atomic_t tmp_active = 0;

// Blocks every signal for the few calls that create or remove the temporary
// file's name together with tmp_active.
class signals_held {
public:
    signals_held()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t old_;
};

// A crash (abort, a bad memory access, a bad instruction, ...) while a
// named temporary file exists: the file is removed, then the process dies
// of the same signal by its default action, with the exit status and the
// core dump the crash would have given. Only async-signal-safe calls.
extern "C" void on_crash(int sig)
{
    abandon_from_signal();
    platform::die_of_signal(sig);
}

// Installs on_crash, once, for the signals of a crash whose action is still
// the default: a handler the process set for itself (a sanitizer's, a
// fuzzer's) or an ignored signal is left as it is.
void catch_crashes()
{
    static bool done = false;
    if (done) return;
    done = true;
    static const int crash_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (const int sig : crash_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = on_crash;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, nullptr);
    }
}

bool write_all(int fd, const char* data, std::size_t len)
{
    while (len > 0) {
        const ssize_t w = ::write(fd, data, len);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        len -= static_cast<std::size_t>(w);
    }
    return true;
}

void drain()
{
    if (buffered == 0) return;
    if (!write_failed && !write_all(out_fd, buf, buffered)) write_failed = true;
    buffered = 0;
}

// Splits target into its folder (or "." when it has none).
bool set_folder()
{
    const char* slash = std::strrchr(target, '/');
    int len;
    if (!slash)
        len = std::snprintf(folder, sizeof folder, ".");
    else if (slash == target)
        len = std::snprintf(folder, sizeof folder, "/");
    else
        len = std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - target), target);
    return len > 0 && static_cast<std::size_t>(len) < sizeof folder;
}

// A fresh hidden name in the folder for the finished unnamed file. Nothing
// is created here; the caller links the file to it and retries on EEXIST.
bool make_link_name(unsigned attempt)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^
                           (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    char tail[7];
    for (int i = 0; i < 6; ++i) {
        tail[i] = digits[v % (sizeof digits - 1)];
        v /= sizeof digits - 1;
    }
    tail[6] = '\0';
    const int len = std::snprintf(tmppath, sizeof tmppath, "%s/%s%s", folder, tmp_prefix, tail);
    return len > 0 && static_cast<std::size_t>(len) < sizeof tmppath;
}

// Opens an unnamed temporary file in the folder: the descriptor, -1 when
// the folder cannot take one, or -2 when the system or file system has no
// unnamed files (the caller then uses a named one).
int open_unnamed(mode_t mode)
{
#ifdef O_TMPFILE
    // Linking the finished file to a name goes through /proc/self/fd, or
    // AT_EMPTY_PATH, which only a privileged process may use.
    if (geteuid() != 0 && access("/proc/self/fd", X_OK) != 0) return -2;
    const int fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -2;
    return -1;
#else
    (void)mode;
    return -2;
#endif
}

int open_named()
{
    const int len = std::snprintf(tmppath, sizeof tmppath, "%s/%sXXXXXX", folder, tmp_prefix);
    if (len <= 0 || static_cast<std::size_t>(len) >= sizeof tmppath) return -1;
    signals_held held;
    const int fd = mkstemp(tmppath);
    if (fd >= 0) tmp_active = 1;
    return fd;
}

void remove_named()
{
    signals_held held;
    if (tmp_active) {
        unlink(tmppath);
        tmp_active = 0;
    }
}

// Gives the unnamed file a hidden name in the folder (tmppath). The file is
// complete and synced by then.
bool link_unnamed()
{
#ifdef O_TMPFILE
    char procpath[64];
    std::snprintf(procpath, sizeof procpath, "/proc/self/fd/%d", out_fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!make_link_name(attempt)) return false;
        signals_held held;
        int r = linkat(out_fd, "", AT_FDCWD, tmppath, AT_EMPTY_PATH);
        if (r != 0 && errno != EEXIST)
            r = linkat(AT_FDCWD, procpath, AT_FDCWD, tmppath, AT_SYMLINK_FOLLOW);
        if (r == 0) {
            tmp_active = 1;
            return true;
        }
        if (errno != EEXIST) return false;
    }
#endif
    return false;
}

void reset()
{
    mode_now = kind::none;
    out_fd = -1;
    buffered = 0;
    write_failed = false;
}

// A device, a FIFO or the like: opened without waiting (a FIFO without a
// reader fails at once instead of blocking) and then written as it is.
opened open_direct(const char* name)
{
    const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return opened::failed;
    struct stat st {};
    const int fl = fcntl(fd, F_GETFL);
    // Replaced by a regular file since it was looked at: not written
    // directly, since that would not keep the old content on failure.
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || fl < 0 ||
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        return opened::failed;
    }
    out_fd = fd;
    mode_now = kind::direct;
    return opened::ok;
}

// Where an output of this name is put in place: the full path open() takes
// as its target (an existing file through its links; a name that does not
// exist yet, or a link to nothing, which is replaced itself, as its folder's
// full path and its own name), and, when it exists, the file itself. False
// for a device or a FIFO, which are written directly, and for a name whose
// folder cannot be found (open() fails on it).
struct destination {
    char path[pathcap];
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool destination_of(const char* name, destination& d)
{
    struct stat st {};
    if (stat(name, &st) == 0) {
        if (!S_ISREG(st.st_mode) || !realpath(name, d.path)) return false;
        d.exists = true;
        d.dev = st.st_dev;
        d.ino = st.st_ino;
        return true;
    }
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    char dir[pathcap];
    int len;
    if (!slash)
        len = std::snprintf(dir, sizeof dir, ".");
    else if (slash == name)
        len = std::snprintf(dir, sizeof dir, "/");
    else
        len = std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - name), name);
    if (len <= 0 || static_cast<std::size_t>(len) >= sizeof dir || *base == '\0') return false;
    char full[pathcap];
    if (!realpath(dir, full)) return false;
    // realpath gives "/" for the root, and no trailing slash otherwise.
    len = std::snprintf(d.path, sizeof d.path, "%s%s%s", full, full[1] != '\0' ? "/" : "", base);
    return len > 0 && static_cast<std::size_t>(len) < sizeof d.path;
}

// Whether the name, as given, goes through a symbolic link in a sticky,
// world-writable folder that neither the user nor the folder's owner owns:
// any user may put a link there, and the output would then go wherever he
// chose. Where fs.protected_symlinks is on the system refuses to follow such
// a link itself; the rule holds here whatever that setting, for root too.
// Every link in the name is looked at, the name's last part and each folder
// before it; links met inside a link's target are not.
bool through_foreign_link(const char* name)
{
    const std::size_t len = std::strlen(name);
    char part[pathcap];
    char dir[pathcap];
    if (len == 0 || len >= sizeof part) return false;
    const uid_t me = geteuid();
    for (std::size_t end = 1; end <= len; ++end) {
        // Each part ends before a slash or at the end of the name.
        if ((end < len && name[end] != '/') || name[end - 1] == '/') continue;
        std::memcpy(part, name, end);
        part[end] = '\0';
        struct stat link {};
        if (lstat(part, &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid == me) continue;
        const char* slash = std::strrchr(part, '/');
        if (!slash)
            std::snprintf(dir, sizeof dir, ".");
        else if (slash == part)
            std::snprintf(dir, sizeof dir, "/");
        else
            std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - part), part);
        struct stat folder_st {};
        if (stat(dir, &folder_st) != 0) continue;
        if ((folder_st.st_mode & S_ISVTX) && (folder_st.st_mode & S_IWOTH) && link.st_uid != folder_st.st_uid)
            return true;
    }
    return false;
}

}  // namespace

bool same_output(const char* a, const char* b)
{
    destination x;
    destination y;
    if (!destination_of(a, x) || !destination_of(b, y)) return false;
    return std::strcmp(x.path, y.path) == 0 || (x.exists && y.exists && x.dev == y.dev && x.ino == y.ino);
}

bool stdout_is(const char* name)
{
    struct stat out {};
    struct stat in {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    const int got = name ? stat(name, &in) : fstat(STDIN_FILENO, &in);
    return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

opened open(const char* name, std::FILE* input, const char* input_name)
{
    (void)input_name;  // inode numbers tell the same file here
    if (mode_now != kind::none) abandon();
    reset();
    if (through_foreign_link(name)) return opened::foreign_link;

    struct stat in_st {};
    const bool have_in = input && fstat(fileno(input), &in_st) == 0;

    struct stat st {};
    bool replacing = false;
    mode_t mode;
    if (stat(name, &st) == 0) {
        if (have_in && st.st_dev == in_st.st_dev && st.st_ino == in_st.st_ino)
            return opened::same_as_input;
        if (S_ISDIR(st.st_mode)) return opened::failed;
        if (!S_ISREG(st.st_mode)) return open_direct(name);
        // An existing file that the user may not write must not be replaced
        // behind his back.
        if (access(name, W_OK) != 0) return opened::failed;
        // Through a symbolic link the file it points to is replaced, not
        // the link.
        if (!realpath(name, target)) return opened::failed;
        if (!set_folder()) return opened::failed;
        // In a sticky folder (like /tmp) only the file's or the folder's
        // owner may replace the file: the rename at the end would fail, so
        // the run is refused now.
        const uid_t me = geteuid();
        struct stat dir_st {};
        if (stat(folder, &dir_st) != 0) return opened::failed;
        if ((dir_st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir_st.st_uid != me)
            return opened::failed;
        // The replacement gets the old file's permissions, but never its
        // set-user-ID, set-group-ID or sticky bits.
        mode = st.st_mode & 0777;
        replacing = true;
    } else {
        if (errno != ENOENT) return opened::failed;
        const std::size_t len = std::strlen(name);
        if (len + 1 > sizeof target) return opened::failed;
        std::memcpy(target, name, len + 1);
        if (!set_folder()) return opened::failed;
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // From here on a temporary file may have a name: a named one at once,
    // an unnamed one once it is linked to its hidden name before the rename.
    catch_crashes();
    kind k = kind::unnamed_tmp;
    int fd = open_unnamed(mode);
    if (fd == -2) {
        k = kind::named_tmp;
        fd = open_named();
    }
    if (fd < 0) return opened::failed;
    out_fd = fd;
    mode_now = k;

    if (replacing) {
        // The old owner and group stay where the process may give them
        // (root); otherwise at least the group, where the user is in it.
        // The mode comes after, since a change of owner may clear bits.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither: the file belongs to the user and his own group.
        }
    }
    if (fchmod(fd, mode) != 0) {
        abandon();
        return opened::failed;
    }
    return opened::ok;
}

opened check(const char* name, std::FILE* input, const char* input_name)
{
    if (through_foreign_link(name)) return opened::foreign_link;
    struct stat st {};
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        struct stat in_st {};
        if (input && fstat(fileno(input), &in_st) == 0 && st.st_dev == in_st.st_dev && st.st_ino == in_st.st_ino)
            return opened::same_as_input;
        return access(name, W_OK) == 0 ? opened::ok : opened::failed;
    }
    const opened o = open(name, input, input_name);
    abandon();
    return o;
}

void open_stdout()
{
    if (mode_now != kind::none) abandon();
    reset();
    // The lines go through stdout's own buffer, in order with whatever the
    // program printed before them.
    mode_now = kind::to_stdout;
}

void write(const char* data, std::size_t len)
{
    switch (mode_now) {
    case kind::none:
        write_failed = true;
        return;
    case kind::to_stdout:
        if (std::fwrite(data, 1, len, stdout) != len) write_failed = true;
        return;
    default:
        break;
    }
    if (len <= sizeof buf - buffered) {
        std::memcpy(buf + buffered, data, len);
        buffered += len;
        return;
    }
    drain();
    if (len >= sizeof buf) {
        if (!write_failed && !write_all(out_fd, data, len)) write_failed = true;
        return;
    }
    std::memcpy(buf, data, len);
    buffered = len;
}

bool commit()
{
    const kind k = mode_now;
    if (k == kind::none) return false;
    if (k == kind::to_stdout) {
        const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout) && !write_failed;
        reset();
        return ok;
    }
    drain();
    bool ok = !write_failed;
    if (k == kind::direct) {
        if (close(out_fd) != 0) ok = false;
        reset();
        return ok;
    }
    if (ok && fsync(out_fd) != 0) ok = false;
    if (ok && k == kind::unnamed_tmp && !link_unnamed()) ok = false;
    if (close(out_fd) != 0) ok = false;
    out_fd = -1;
    if (ok) {
        signals_held held;
        if (std::rename(tmppath, target) == 0)
            tmp_active = 0;
        else
            ok = false;
    }
    if (!ok) remove_named();
    reset();
    return ok;
}

void abandon()
{
    if (mode_now == kind::direct || mode_now == kind::unnamed_tmp || mode_now == kind::named_tmp) {
        if (out_fd >= 0) close(out_fd);
    }
    remove_named();
    reset();
}

void abandon_from_signal()
{
    // unlink is async-signal-safe; an unnamed file goes with the process.
    if (tmp_active) {
        unlink(tmppath);
        tmp_active = 0;
    }
}

}  // namespace spectrel::outfile
