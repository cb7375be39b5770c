// Output file, POSIX systems. A regular output is written into a temporary
// file in the output's folder: an unnamed one (Linux O_TMPFILE) where the
// file system has them, so that not even SIGKILL or a crash can leave a
// piece of it behind, otherwise a hidden named one (mkstemp) that every
// signal handler removes: the front end's for the signals sent to the
// process, this layer's own for a crash. Once complete and synced it is
// renamed over the output's name, at once or, while staging, with the
// run's other outputs by publish(). Devices and FIFOs are written directly.
#include "platform/die_posix.h"
#include "platform/outfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace spectrel::outfile {

namespace {

constexpr std::size_t pathcap = PATH_MAX + 1;
constexpr char tmp_mark[] = ".spectrel-";
// The most of the output's name a temporary file's name holds: with the
// dot before it and ".spectrel-PID-XXXXXX" after it, the whole stays within
// the 255 bytes a name may have.
constexpr std::size_t base_cap = 200;

enum class kind { none, to_stdout, direct, unnamed_tmp, named_tmp };

kind mode_now = kind::none;
int out_fd = -1;
bool write_failed = false;

// The PSD lines' buffer: filled by write(), emptied in large blocks.
char buf[1 << 16];
std::size_t buffered = 0;

char target[pathcap];           // the name the finished file gets
char folder[pathcap];           // the target's folder
char tmppath[pathcap + 64];     // a named temporary file
char tmpstem[pathcap + 64];     // FOLDER/.NAME.spectrel-PID- of the open output
// Set exactly while tmppath names a file of ours (changed only with the
// signals blocked), so a handler removes that file and nothing else.
volatile std::sig_atomic_t tmp_active = 0;

// The outputs finished while staging, each under its temporary name until
// publish(). The array and its count change only with the signals blocked,
// so a handler sees whole entries and removes exactly those files.
struct staged {
    char* tmp;
    char* target;
    int order;
};
bool staging = false;
staged* volatile held = nullptr;
volatile std::sig_atomic_t held_count = 0;
std::size_t held_cap = 0;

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
    const int len = std::snprintf(tmppath, sizeof tmppath, "%s%s", tmpstem, tail);
    return len > 0 && static_cast<std::size_t>(len) < sizeof tmppath;
}

// The start of a temporary file's name for the target, in tmpstem:
// "FOLDER/.NAME.spectrel-PID-", NAME the target's own name (cut at a
// character's start when longer than base_cap); its length, or 0 when it
// does not fit.
std::size_t set_stem()
{
    const char* slash = std::strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    std::size_t len = std::strlen(base);
    if (len > base_cap) {
        len = base_cap;
        while (len > 0 && (static_cast<unsigned char>(base[len]) & 0xc0) == 0x80) --len;
    }
    const int n = std::snprintf(tmpstem, sizeof tmpstem, "%s/.%.*s%s%ld-", folder, static_cast<int>(len), base,
                                tmp_mark, static_cast<long>(getpid()));
    return n > 0 && static_cast<std::size_t>(n) < sizeof tmpstem ? static_cast<std::size_t>(n) : 0;
}

// Removes the temporary files of this output that a process killed while
// it wrote them left (by SIGKILL, or a power cut): ours, regular files,
// named for this output, of a process that no longer exists. One of a
// process that is still running (on this machine) is left alone.
void remove_stale()
{
    const char* slash = std::strrchr(tmpstem, '/');
    if (!slash) return;
    // ".NAME.spectrel-" without the PID.
    const char* name_start = slash + 1;
    const char* mark = std::strstr(name_start, tmp_mark);
    if (!mark) return;
    while (const char* next = std::strstr(mark + 1, tmp_mark)) mark = next;
    const std::size_t prefix_len = static_cast<std::size_t>(mark - name_start) + sizeof tmp_mark - 1;
    DIR* d = opendir(folder);
    if (!d) return;
    const uid_t me = geteuid();
    const pid_t self = getpid();
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (std::strncmp(n, name_start, prefix_len) != 0) continue;
        const char* p = n + prefix_len;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(p, &end, 10);
        if (end == p || *end != '-' || std::strlen(end + 1) != 6 || errno != 0 || pid <= 0) continue;
        if (static_cast<pid_t>(pid) == self) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        char path[pathcap + 300];
        const int len = std::snprintf(path, sizeof path, "%s/%s", folder, n);
        if (len <= 0 || static_cast<std::size_t>(len) >= sizeof path) continue;
        struct stat st {};
        if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        unlink(path);
    }
    closedir(d);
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
    const int len = std::snprintf(tmppath, sizeof tmppath, "%sXXXXXX", tmpstem);
    if (len <= 0 || static_cast<std::size_t>(len) >= sizeof tmppath) return -1;
    signals_held blocked;
    const int fd = mkstemp(tmppath);
    if (fd >= 0) tmp_active = 1;
    return fd;
}

void remove_named()
{
    signals_held blocked;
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
        signals_held blocked;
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

// Keeps the finished temporary file (tmppath, with tmp_active set) among
// the staged outputs, to be renamed to target by publish().
bool hold(int order)
{
    char* t = strdup(tmppath);
    char* g = strdup(target);
    staged* grown = nullptr;
    const std::size_t n = static_cast<std::size_t>(held_count);
    if (t && g && n == held_cap) {
        const std::size_t cap = held_cap ? 2 * held_cap : 16;
        grown = static_cast<staged*>(std::malloc(cap * sizeof(staged)));
        if (grown) {
            if (n) std::memcpy(grown, held, n * sizeof(staged));
            held_cap = cap;
        }
    }
    if (!t || !g || (n == held_cap && !grown)) {
        std::free(t);
        std::free(g);
        return false;
    }
    staged* old = nullptr;
    {
        signals_held h;
        if (grown) {
            old = held;
            held = grown;
        }
        held[n] = staged{t, g, order};
        held_count = static_cast<std::sig_atomic_t>(n + 1);
        tmp_active = 0;
    }
    std::free(old);
    return true;
}

// Frees the staged entries' names and forgets them (their files are gone
// or in place by then).
void forget_held(staged* h, std::size_t n)
{
    {
        signals_held blocked;
        held_count = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::free(h[i].tmp);
        std::free(h[i].target);
    }
    staging = false;
}

// Syncs the folder of a path, so that a rename into it is on the disk.
void sync_folder_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    char dir[pathcap];
    if (!slash)
        std::snprintf(dir, sizeof dir, ".");
    else if (slash == path)
        std::snprintf(dir, sizeof dir, "/");
    else
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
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

    if (set_stem() == 0) return opened::failed;
    remove_stale();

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

bool commit(int order)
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
    if (ok && staging) {
        ok = hold(order);
    } else if (ok) {
        signals_held blocked;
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
    staged* h = held;
    const std::sig_atomic_t n = held_count;
    for (std::sig_atomic_t i = 0; i < n; ++i) unlink(h[i].tmp);
    held_count = 0;
}

void stage()
{
    staging = true;
}

bool publish(std::string& failed_name)
{
    staged* h = held;
    const std::size_t n = static_cast<std::size_t>(held_count);
    std::size_t placed = n;
    {
        // Not a signal from the first rename to the last: the outputs are
        // all old or all new, but for SIGKILL.
        signals_held blocked;
        // In their order, ties as committed (a stable insertion sort).
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = i; j > 0 && h[j - 1].order > h[j].order; --j) {
                const staged x = h[j - 1];
                h[j - 1] = h[j];
                h[j] = x;
            }
        for (std::size_t i = 0; i < n; ++i) {
            if (std::rename(h[i].tmp, h[i].target) == 0) continue;
            placed = i;
            failed_name = h[i].target;
            for (std::size_t j = i; j < n; ++j) unlink(h[j].tmp);
            break;
        }
        held_count = 0;
    }
    // Each folder synced once, so that the renames are on the disk.
    for (std::size_t i = 0; i < placed; ++i) {
        const char* t = h[i].target;
        const char* ts = std::strrchr(t, '/');
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) {
            const char* o = h[j].target;
            const char* os = std::strrchr(o, '/');
            seen = (ts == nullptr) == (os == nullptr) &&
                   (!ts || (ts - t == os - o && std::strncmp(t, o, static_cast<std::size_t>(ts - t)) == 0));
        }
        if (!seen) sync_folder_of(t);
    }
    forget_held(h, n);
    return placed == n;
}

std::size_t discard()
{
    staged* h = held;
    const std::size_t n = static_cast<std::size_t>(held_count);
    {
        signals_held blocked;
        for (std::size_t i = 0; i < n; ++i) unlink(h[i].tmp);
        held_count = 0;
    }
    forget_held(h, n);
    return n;
}

std::FILE* scratch_file(const char* dir)
{
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // A named file that loses its name at once, the signals blocked
        // meanwhile: no handler runs between the two.
        char path[pathcap + 32];
        const int len = std::snprintf(path, sizeof path, "%s/.spectrel-scratch-XXXXXX", dir);
        if (len <= 0 || static_cast<std::size_t>(len) >= sizeof path) return nullptr;
        signals_held blocked;
        fd = mkstemp(path);
        if (fd >= 0) unlink(path);
    }
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "w+b");
    if (!f) close(fd);
    return f;
}

std::int64_t free_bytes(const char* dir)
{
    struct statvfs v {};
    if (statvfs(dir, &v) != 0) return -1;
    return static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize);
}

}  // namespace spectrel::outfile
