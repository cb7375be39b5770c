// libFuzzer target for the segment pass's chunked reading of a table. The
// first two bytes choose the chunk size (8 to 263 bytes), the checks
// (reading with the record's checks or by column numbers alone, lines that
// are not data skipped or not) and the columns; the rest follows a header,
// a first row and comment lines that fill the one reader's buffer, so that
// it is read in chunks. The chunked reading (with no helper thread:
// the reading thread converts every chunk) must give what the table's one
// reader gives, read for read: every row (time and amplitudes to the bit,
// line), then the failure with its line, figures and quote, and the lines
// skipped. The same text is also read by two more readers, one row by row
// with read() and one taking the common rows in blocks (read_common, of
// sizes 1 to 8 in turn) with read() for the rest: rows, lines, offsets
// after every block and every read, and the end, must be the same.
#include "engine/source/ahead.h"
#include "engine/source/columns.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::FILE* open_bytes(const std::string& s)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

struct readers {
    spectrel::column_pairs one;
    spectrel::column_pairs seq;
    spectrel::table_ahead ahead;
    spectrel::column_pairs rowwise;
    spectrel::column_pairs blocks;
    std::string clean;   // the lines before the fuzzed bytes
};

readers& the()
{
    static const auto r = [] {
        auto p = std::make_unique<readers>();
        // Ending exactly at the end of the one reader's first buffer, so
        // that the fuzzed bytes are the first chunks' (a comment line
        // longer than a chunk would send every input to the one reader).
        const std::size_t fill = spectrel::column_pairs::bufcap;
        p->clean = "time,a,b,c\n0.5,1,2,-3\n";
        while (p->clean.size() + 1000 < fill) p->clean += "# " + std::string(997, 'x') + "\n";
        p->clean += "#" + std::string(fill - p->clean.size() - 2, 'x') + "\n";
        return p;
    }();
    return *r;
}

void start(spectrel::column_pairs& r, std::FILE* f, bool checked, bool skip, const std::vector<int>& cols)
{
    if (checked) {
        spectrel::column_choice choice;
        choice.count = static_cast<int>(cols.size());
        for (std::size_t k = 0; k < cols.size(); ++k) choice.number[k] = cols[k];
        spectrel::record_checks checks;
        checks.lines = true;
        checks.skip_text = skip;
        r.start(f, choice, 0.0, checks);
    } else {
        r.start(f, cols[0], cols.data() + 1, static_cast<int>(cols.size()) - 1, 0.0);
    }
    r.prime();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t chunk = 8 + data[0];
    const std::uint8_t mode = data[1];
    const bool checked = (mode & 1) == 0;
    const bool skip = (mode & 2) != 0;
    static const std::vector<int> choices[] = {{1, 2}, {1, 2, 3, 4}, {3, 1, 2}, {1, 4}};
    const std::vector<int>& cols = choices[(mode >> 2) & 3];
    const std::size_t width = cols.size() - 1;
    readers& r = the();
    const std::string text = r.clean + std::string(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::FILE* f1 = open_bytes(text);
    std::FILE* f2 = open_bytes(text);
    start(r.one, f1, checked, skip, cols);
    start(r.seq, f2, checked, skip, cols);
    r.ahead.set_chunk_bytes(chunk);
    // The comment lines fill the one reader's buffer: the rest is read in chunks.
    if (!r.ahead.start_rest(f2, r.seq, nullptr)) std::abort();
    for (int q = 0; q < 100000; ++q) {
        double t1 = -1.0;
        double t2 = -1.0;
        float a1 = -1.0f;
        float a2 = -1.0f;
        const int got1 = r.one.read(t1, a1);
        const int got2 = r.ahead.read(t2, a2);
        if (got1 != got2 || r.one.line() != r.ahead.line()) std::abort();
        if (got1 != 2) break;
        if (std::memcmp(&t1, &t2, sizeof t1) != 0 ||
            std::memcmp(r.one.row(), r.ahead.row(), width * sizeof(float)) != 0)
            std::abort();
    }
    const spectrel::failure want = r.one.why();
    const spectrel::failure got = r.ahead.why();
    if (got.kind != want.kind || got.line != want.line || std::strcmp(got.quote, want.quote) != 0 ||
        got.detail != want.detail || got.extra != want.extra)
        std::abort();
    if (r.seq.skipped() != r.one.skipped() || r.seq.first_skipped_line() != r.one.first_skipped_line()) std::abort();
    r.ahead.finish();
    std::fclose(f1);
    std::fclose(f2);

    std::FILE* f3 = open_bytes(text);
    std::FILE* f4 = open_bytes(text);
    start(r.rowwise, f3, checked, skip, cols);
    start(r.blocks, f4, checked, skip, cols);
    const auto same_place = [&r] {
        return r.rowwise.line() == r.blocks.line() && r.rowwise.offset() == r.blocks.offset() &&
               r.rowwise.position_line() == r.blocks.position_line();
    };
    for (int q = 0; q < 100000; ++q) {
        double tb[8];
        float ab[8 * spectrel::max_channels];
        std::int32_t lb[8];
        const auto n = static_cast<std::int32_t>(1 + q % 8);
        const std::int32_t k = r.blocks.read_common(tb, ab, lb, 1, n);
        if (k < 0 || k > n) std::abort();
        for (std::int32_t j = 0; j < k; ++j) {
            double t = -1.0;
            float a = -1.0f;
            if (r.rowwise.read(t, a) != 2 || std::memcmp(&t, &tb[j], sizeof t) != 0 ||
                std::memcmp(r.rowwise.row(), ab + static_cast<std::size_t>(j) * width, width * sizeof(float)) != 0 ||
                r.rowwise.line() - 1 != lb[j])
                std::abort();
        }
        if (k > 0 && (!same_place() || std::memcmp(r.rowwise.row(), r.blocks.row(), width * sizeof(float)) != 0))
            std::abort();
        double t1 = -1.0;
        double t2 = -1.0;
        float a1 = -1.0f;
        float a2 = -1.0f;
        const int got1 = r.rowwise.read(t1, a1);
        const int got2 = r.blocks.read(t2, a2);
        if (got1 != got2 || !same_place()) std::abort();
        if (got1 != 2) break;
        if (std::memcmp(&t1, &t2, sizeof t1) != 0 ||
            std::memcmp(r.rowwise.row(), r.blocks.row(), width * sizeof(float)) != 0)
            std::abort();
    }
    const spectrel::failure x = r.rowwise.why();
    const spectrel::failure y = r.blocks.why();
    if (x.kind != y.kind || x.line != y.line || std::strcmp(x.quote, y.quote) != 0 || x.detail != y.detail ||
        x.extra != y.extra || r.rowwise.failure() != r.blocks.failure() ||
        r.rowwise.ended_at_text() != r.blocks.ended_at_text() || r.rowwise.skipped() != r.blocks.skipped() ||
        r.rowwise.first_skipped_line() != r.blocks.first_skipped_line())
        std::abort();
    std::fclose(f3);
    std::fclose(f4);
    return 0;
}
