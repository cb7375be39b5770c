// libFuzzer target for the segment pass's chunked reading. The first two
// bytes choose the chunk size (8 to 263 bytes, so a short input has many
// chunk ends), reading by lines or not, --stop-at-text, and bytes handed
// over as already taken (as from a pipe); the rest is the record. The
// chunked reading (with no helper thread: the reading thread converts every
// chunk) must give what one reader gives: every read (count, values to the
// bit, line), then the failure with its line and quote, where the data
// ended and the lines left.
#include "engine/source/ahead.h"
#include "engine/source/record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct step {
    int got;
    double t;
    float a;
    std::int64_t line;
};

struct reading {
    std::vector<step> steps;
    spectrel::failure why;
    bool ended_at_text = false;
    std::int64_t lines_left = 0;
};

std::FILE* open_bytes(const std::string& s)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

template <class Source>
void read_through(Source& src, reading& r)
{
    for (int q = 0; q < 100000; ++q) {
        step s{0, -1.0, -1.0f, 0};
        s.got = src.read(s.t, s.a);
        s.line = src.line();
        r.steps.push_back(s);
        if (s.got != 2) break;
    }
    r.why = src.why();
}

struct readers {
    spectrel::text_pairs one;
    spectrel::text_pairs seq;
    spectrel::pairs_ahead ahead;
};

readers& the()
{
    static const auto r = std::make_unique<readers>();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t chunk = 8 + data[0];
    const std::uint8_t mode = data[1];
    spectrel::record_checks checks;
    checks.lines = (mode & 1) != 0;
    checks.stop_at_text = (mode & 2) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t head = (mode & 4) ? std::min<std::size_t>(text.size(), (mode >> 3) * 9u) : 0;
    readers& r = the();

    reading want;
    std::FILE* f = open_bytes(text);
    r.one.set_checks(checks);
    r.one.start(f);
    read_through(r.one, want);
    want.ended_at_text = r.one.ended_at_text();
    if (want.ended_at_text) want.lines_left = r.one.lines_left();
    std::fclose(f);

    reading got;
    f = open_bytes(text);
    std::vector<char> taken(head);
    if (head > 0 && std::fread(taken.data(), 1, head, f) != head) std::abort();
    r.ahead.set_chunk_bytes(chunk);
    r.ahead.start(f, checks, taken.data(), head, r.seq, nullptr);
    read_through(r.ahead, got);
    got.ended_at_text = r.seq.ended_at_text();
    if (got.ended_at_text) got.lines_left = r.seq.lines_left();
    r.ahead.finish();
    std::fclose(f);

    if (got.steps.size() != want.steps.size()) std::abort();
    for (std::size_t q = 0; q < want.steps.size(); ++q) {
        const step& a = got.steps[q];
        const step& b = want.steps[q];
        if (a.got != b.got || a.line != b.line || std::memcmp(&a.t, &b.t, sizeof a.t) != 0 ||
            std::memcmp(&a.a, &b.a, sizeof a.a) != 0)
            std::abort();
    }
    if (got.why.kind != want.why.kind || got.why.line != want.why.line ||
        std::strcmp(got.why.quote, want.why.quote) != 0 || got.why.detail != want.why.detail)
        std::abort();
    if (got.ended_at_text != want.ended_at_text || got.lines_left != want.lines_left) std::abort();
    return 0;
}
