// libFuzzer target for the record reader. For any bytes: no crash and no read
// outside the buffer (AddressSanitizer watches), and the advisor's reading
// (times only) agrees with the segment reader's on count and times. For
// bytes that form a record of the input format, every sample agrees with the
// C library's formatted reading.
#include "pairs.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

struct sample {
    double t;
    float a;
    int got;
};

std::FILE* open_bytes(const std::string& s)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Every white-space-separated word is a number of the input format.
bool well_formed(const std::string& s)
{
    static const std::regex number(
        R"([+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|[iI][nN][fF]|[nN][aA][nN]))");
    std::size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r'))) ++p;
        std::size_t e = p;
        while (e < s.size() && !(s[e] == ' ' || (s[e] >= '\t' && s[e] <= '\r'))) ++e;
        if (e > p && (e - p > 400 || !std::regex_match(s.begin() + static_cast<long>(p),
                                                      s.begin() + static_cast<long>(e), number)))
            return false;
        p = e;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<sample> got;
    std::FILE* f = open_bytes(text);
    spectrel::pairs::start(f);
    for (;;) {
        sample s{0.0, 0.0f, 0};
        s.got = spectrel::pairs::read(s.t, s.a);
        if (s.got == 0) break;
        got.push_back(s);
        if (got.size() > size) std::abort();   // more samples than bytes
    }
    double t0;
    float a0;
    if (spectrel::pairs::read(t0, a0) != 0) std::abort();   // the end stays

    std::rewind(f);
    spectrel::pairs::start(f);
    for (std::size_t q = 0;; ++q) {
        double t = 0.0;
        const int r = spectrel::pairs::read_time(t);
        if (r == 0) {
            if (q != got.size()) std::abort();
            break;
        }
        if (q >= got.size() || r != got[q].got || !same(t, got[q].t)) std::abort();
    }
    std::fclose(f);

    if (!well_formed(text)) return 0;
    std::FILE* g = open_bytes(text);
    std::size_t q = 0;
    for (;; ++q) {
        double t;
        if (std::fscanf(g, " %lf", &t) != 1) break;
        if (q >= got.size() || !same(t, got[q].t)) std::abort();
        float a;
        if (std::fscanf(g, " %f", &a) != 1) {
            if (got[q].got != 1) std::abort();
            ++q;
            break;
        }
        if (got[q].got != 2 || !same(a, got[q].a)) std::abort();
    }
    if (q != got.size()) std::abort();
    std::fclose(g);
    return 0;
}
