// Sound files through libsndfile, over the stream the record was opened on.
#include "engine/source/sound.h"

#if SPECTREL_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <cstdlib>
#include <cstring>

namespace spectrel {

#if SPECTREL_HAVE_SNDFILE

bool sound_files_read()
{
    return true;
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
    sf_command(sf, SFC_GET_LOG_INFO, log, sizeof log);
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

}  // namespace

sound_frames::~sound_frames()
{
    close();
}

void sound_frames::close()
{
    if (sf_) sf_close(static_cast<SNDFILE*>(sf_));
    sf_ = nullptr;
}

failure sound_frames::open(std::FILE* f)
{
    close();
    f_ = f;
    std::rewind(f);
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* sf = sf_open_virtual(&vio, SFM_READ, &info, f);
    if (!sf) return fail_told(-1, "not a sound file that can be read: %s", sf_strerror(nullptr));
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
    SF_FORMAT_INFO fi;
    fi.format = info.format & SF_FORMAT_TYPEMASK;
    container_ = sf_command(sf, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.name ? fi.name : "";
    fi.format = info.format & SF_FORMAT_SUBMASK;
    encoding_ = sf_command(sf, SFC_GET_FORMAT_SUBTYPE, &fi, sizeof fi) == 0 && fi.name ? fi.name : "";
    if (const spectrel::failure g = begin(info.channels, info.frames, static_cast<double>(info.samplerate), -1, -1)) {
        close();
        return g;
    }
    // Integer samples as fractions of full scale, floats as stored.
    sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    read_ = 0;
    return {};
}

failure sound_frames::rewind()
{
    restart();
    read_ = 0;
    offset_ = 0;
    if (sf_seek(static_cast<SNDFILE*>(sf_), 0, SEEK_SET) != 0) {
        fail_ = fail_told(-1, "cannot go back to the start of the samples: %s",
                          sf_strerror(static_cast<SNDFILE*>(sf_)));
        return fail_;
    }
    return {};
}

std::int64_t sound_frames::decode(float* out, std::int64_t most)
{
    auto* sf = static_cast<SNDFILE*>(sf_);
    const sf_count_t got = sf_readf_float(sf, out, most);
    if (std::ferror(f_)) {
        fail_ = fail_with(fault::read_error);
        return -1;
    }
    if (got < 0) {
        fail_ = fail_told(-1, "libsndfile could not decode the samples: %s", sf_strerror(sf));
        return -1;
    }
    if (got == 0 && read_ < frames() && sf_error(sf) != SF_ERR_NO_ERROR) {
        fail_ = fail_told(vio_tell(f_), "libsndfile could not decode sample %lld: %s",
                          static_cast<long long>(read_ + 1), sf_strerror(sf));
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

sound_frames::~sound_frames() = default;

void sound_frames::close() {}

failure sound_frames::open(std::FILE*)
{
    return fail_told(-1, "this build of spectrel reads no sound files (it was built without libsndfile): convert "
                         "the record to text or raw samples (--raw TYPE)");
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
