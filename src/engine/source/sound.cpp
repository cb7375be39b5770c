// Sound files through libsndfile, over the stream the record was opened on.
// The library (and the codec libraries it brings: FLAC, Vorbis, Opus, MPEG)
// is loaded when the first sound file comes, not at start-up: a run on any
// other kind of record neither maps nor relocates them.
#include "engine/source/sound.h"

#if SPECTREL_HAVE_SNDFILE
#include <dlfcn.h>
#include <sndfile.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace spectrel {

#if SPECTREL_HAVE_SNDFILE

bool sound_files_read()
{
    return true;
}

namespace {

// The functions of libsndfile this reader calls, found once the library is
// loaded.
struct sndfile_calls {
    decltype(&sf_open_virtual) open_virtual = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_readf_float) readf_float = nullptr;
};

sndfile_calls lib;
void* library = nullptr;

template <class F>
bool find(F& f, const char* name)
{
    // POSIX says a function's address may be had from dlsym's void*.
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

}  // namespace

failure load_sound_library(const char* name)
{
    if (library) return {};
    void* h = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        return fail_told(-1, "sound files need libsndfile, which cannot be loaded: %s; install it (Debian: "
                             "libsndfile1) or give the samples raw (--raw TYPE)",
                         why ? why : name);
    }
    library = h;
    if (!find(lib.open_virtual, "sf_open_virtual") || !find(lib.close, "sf_close") ||
        !find(lib.command, "sf_command") || !find(lib.strerror, "sf_strerror") || !find(lib.error, "sf_error") ||
        !find(lib.readf_float, "sf_readf_float")) {
        dlclose(h);
        library = nullptr;
        lib = sndfile_calls{};
        return fail_told(-1, "the libsndfile found (%s) lacks the functions this program calls: install Debian's "
                             "libsndfile1, or give the samples raw (--raw TYPE)",
                         name);
    }
    return {};
}

namespace {

// libsndfile reads the file through these, on the caller's stream: the
// file stays the one opened (and watched for a change) by the record.
sf_count_t vio_length(void* user)
{
    auto* f = static_cast<std::FILE*>(user);
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end;
}

sf_count_t vio_seek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<std::FILE*>(user);
    if (std::fseek(f, static_cast<long>(offset), whence) != 0) return -1;
    return std::ftell(f);
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user)
{
    return static_cast<sf_count_t>(std::fread(ptr, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(user)));
}

sf_count_t vio_write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t vio_tell(void* user)
{
    return std::ftell(static_cast<std::FILE*>(user));
}

SF_VIRTUAL_IO vio = {vio_length, vio_seek, vio_read, vio_write, vio_tell};

// The data chunk's length in the header and in the file, when libsndfile's
// log says they differ ("data : 4000 (should be 1957)"): a file cut short.
bool cut_short(SNDFILE* sf, long long& said, long long& held)
{
    static char log[16384];
    log[0] = '\0';
    lib.command(sf, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* p = log; (p = std::strstr(p, "data")) != nullptr; ++p) {
        const char* e = std::strchr(p, '\n');
        const char* s = std::strstr(p, "(should be ");
        if (!s || (e && s > e)) continue;
        const char* c = std::strchr(p, ':');
        if (!c || c > s) continue;
        said = std::strtoll(c + 1, nullptr, 10);
        held = std::strtoll(s + 11, nullptr, 10);
        return true;
    }
    return false;
}

// Little- and big-endian fields of a header.
std::uint64_t le(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

std::uint64_t be(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | p[k];
    return v;
}

bool read_at(std::FILE* f, long at, unsigned char* p, std::size_t n)
{
    return std::fseek(f, at, SEEK_SET) == 0 && std::fread(p, 1, n, f) == n;
}

// The chunks a header is searched through, at most: past them its frames
// are not known.
constexpr int most_chunks = 4096;

// The frames a RIFF WAVE, RF64 or BW64 header promises: the data chunk's
// size (an RF64's from its ds64 chunk) over the frame's size (the fmt
// chunk's block align); -1 where it does not say.
std::int64_t wave_frames(std::FILE* f, bool rf64)
{
    std::uint64_t data = 0;
    std::uint64_t align = 0;
    bool have_data = false;
    long at = 12;
    for (int n = 0; n < most_chunks; ++n) {
        unsigned char h[8];
        if (!read_at(f, at, h, sizeof h)) break;
        const std::uint64_t size = le(h + 4, 4);
        unsigned char b[16];
        if (std::memcmp(h, "ds64", 4) == 0 && rf64 && size >= 16 && read_at(f, at + 8, b, 16)) {
            data = le(b + 8, 8);
            have_data = true;
        } else if (std::memcmp(h, "fmt ", 4) == 0 && size >= 14 && read_at(f, at + 8, b, 14)) {
            align = le(b + 12, 2);
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!rf64 || size != 0xFFFFFFFFu) {
                data = size;
                have_data = size != 0 && size != 0xFFFFFFFFu;
            }
            break;
        }
        if (size > 0x7FFFFFFFu) break;
        at += 8 + static_cast<long>(size + (size & 1));
    }
    if (!have_data || align == 0) return -1;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(data / align, INT64_MAX));
}

// The frames an AIFF or AIFC header promises: its COMM chunk's count.
std::int64_t aiff_frames(std::FILE* f)
{
    long at = 12;
    for (int n = 0; n < most_chunks; ++n) {
        unsigned char h[8];
        if (!read_at(f, at, h, sizeof h)) break;
        const std::uint64_t size = be(h + 4, 4);
        unsigned char b[6];
        if (std::memcmp(h, "COMM", 4) == 0) {
            if (size < 6 || !read_at(f, at + 8, b, 6)) break;
            return static_cast<std::int64_t>(be(b + 2, 4));
        }
        if (size > 0x7FFFFFFFu) break;
        at += 8 + static_cast<long>(size + (size & 1));
    }
    return -1;
}

// The frames an AU (Sun/NeXT) header promises: its data size over the
// frame's size, for the encodings of a fixed size a sample.
std::int64_t au_frames(std::FILE* f)
{
    unsigned char h[24];
    if (!read_at(f, 0, h, sizeof h)) return -1;
    const std::uint64_t size = be(h + 8, 4);
    const std::uint64_t channels = be(h + 20, 4);
    std::uint64_t bytes = 0;
    switch (be(h + 12, 4)) {
    case 1: case 2: case 27: bytes = 1; break;   // mu-law, 8-bit, A-law
    case 3: bytes = 2; break;
    case 4: bytes = 3; break;
    case 5: case 6: bytes = 4; break;
    case 7: bytes = 8; break;
    default: return -1;
    }
    if (size == 0xFFFFFFFFu || channels == 0) return -1;
    return static_cast<std::int64_t>(size / (bytes * channels));
}

// The frames a sound file's header promises, read from the file itself
// (libsndfile gives the frames the file holds, whatever its header says):
// -1 where the container does not say, or is none of these.
std::int64_t promised_frames(std::FILE* f)
{
    unsigned char h[12];
    std::int64_t n = -1;
    if (read_at(f, 0, h, sizeof h)) {
        if (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0)
            n = wave_frames(f, false);
        else if ((std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0) &&
                 std::memcmp(h + 8, "WAVE", 4) == 0)
            n = wave_frames(f, true);
        else if (std::memcmp(h, "FORM", 4) == 0 &&
                 (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0))
            n = aiff_frames(f);
        else if (std::memcmp(h, ".snd", 4) == 0)
            n = au_frames(f);
    }
    std::clearerr(f);
    std::rewind(f);
    return n;
}

// An Ogg stream that ends without its last page (libsndfile's log says so):
// a file cut short, whose frames no header gives.
bool stream_unended(SNDFILE* sf)
{
    static char log[16384];
    log[0] = '\0';
    lib.command(sf, SFC_GET_LOG_INFO, log, sizeof log);
    return std::strstr(log, "without an End-Of-Stream flag") != nullptr;
}

}  // namespace

sound_frames::~sound_frames()
{
    close();
}

void sound_frames::close()
{
    if (sf_) lib.close(static_cast<SNDFILE*>(sf_));
    sf_ = nullptr;
}

failure sound_frames::open(std::FILE* f)
{
    close();
    if (const spectrel::failure g = load_sound_library(sound_library)) return g;
    f_ = f;
    promised_ = promised_frames(f);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sf = lib.open_virtual(&vio, SFM_READ, &info, f);
    if (!sf) return fail_told(-1, "not a sound file that can be read: %s", lib.strerror(nullptr));
    sf_ = sf;
    const sf_count_t length = vio_length(f);
    long long said = 0;
    long long held = 0;
    if (cut_short(sf, said, held)) {
        const spectrel::failure g = fail_told(length, "the file is cut short: its header says %lld bytes of samples, the file "
                                            "ends after %lld of them",
                                    said, held);
        close();
        return g;
    }
    // A header that promises more frames than the file holds: the file is
    // cut short (or its header is wrong), for every container.
    if (promised_ >= 0 && info.frames < promised_) {
        const spectrel::failure g = fail_told(length, "the file is cut short: its header promises %lld frames, the "
                                                      "file holds %lld",
                                              static_cast<long long>(promised_), static_cast<long long>(info.frames));
        close();
        return g;
    }
    if (stream_unended(sf)) {
        const spectrel::failure g =
            fail_told(length, "the file is cut short: its stream ends without its last page");
        close();
        return g;
    }
    SF_FORMAT_INFO fi;
    fi.format = info.format & SF_FORMAT_TYPEMASK;
    container_ = lib.command(sf, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.name ? fi.name : "";
    fi.format = info.format & SF_FORMAT_SUBMASK;
    encoding_ = lib.command(sf, SFC_GET_FORMAT_SUBTYPE, &fi, sizeof fi) == 0 && fi.name ? fi.name : "";
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    fractions_ = subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    if (const spectrel::failure g = begin(info.channels, info.frames, static_cast<double>(info.samplerate), -1, -1)) {
        close();
        return g;
    }
    // Integer samples as fractions of full scale, floats as stored.
    lib.command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    read_ = 0;
    return {};
}

failure sound_frames::rewind()
{
    restart();
    read_ = 0;
    offset_ = 0;
    // The decoder starts again from the file's first byte: a seek back to
    // frame 0 is not exact for every codec (an MPEG stream's decoder keeps
    // the state of the frames it decoded, and its second pass differed).
    close();
    std::clearerr(f_);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sf = std::fseek(f_, 0, SEEK_SET) == 0 ? lib.open_virtual(&vio, SFM_READ, &info, f_) : nullptr;
    if (!sf) {
        fail_ = fail_told(-1, "cannot go back to the start of the samples: %s", lib.strerror(nullptr));
        return fail_;
    }
    sf_ = sf;
    lib.command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return {};
}

std::int64_t sound_frames::decode(float* out, std::int64_t most)
{
    auto* sf = static_cast<SNDFILE*>(sf_);
    const sf_count_t got = lib.readf_float(sf, out, most);
    if (std::ferror(f_)) {
        fail_ = fail_with(fault::read_error);
        return -1;
    }
    if (got < 0) {
        fail_ = fail_told(-1, "libsndfile could not decode the samples: %s", lib.strerror(sf));
        return -1;
    }
    if (got == 0 && read_ < frames() && lib.error(sf) != SF_ERR_NO_ERROR) {
        fail_ = fail_told(vio_tell(f_), "libsndfile could not decode sample %lld: %s",
                          static_cast<long long>(read_ + 1), lib.strerror(sf));
        return -1;
    }
    // The data end before the frames the header promises.
    const std::int64_t promised = promised_ >= 0 ? promised_ : frames() < INT64_MAX ? frames() : -1;
    if (got == 0 && read_ < promised) {
        fail_ = fail_told(vio_tell(f_), "the file is cut short: its header promises %lld frames, %lld were read",
                          static_cast<long long>(promised), static_cast<long long>(read_));
        return -1;
    }
    read_ += got;
    offset_ = vio_tell(f_);
    return got;
}

#else

bool sound_files_read()
{
    return false;
}

failure load_sound_library(const char*)
{
    return fail_told(-1, "this build of spectrel reads no sound files (it was built without libsndfile): convert "
                         "the record to text or raw samples (--raw TYPE)");
}

sound_frames::~sound_frames() = default;

void sound_frames::close() {}

failure sound_frames::open(std::FILE*)
{
    return load_sound_library(sound_library);
}

failure sound_frames::rewind()
{
    return fail_with(fault::read_error);
}

std::int64_t sound_frames::decode(float*, std::int64_t)
{
    return -1;
}

#endif

}  // namespace spectrel
