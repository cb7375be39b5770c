// Whole runs of the command line's shock response spectrum: its csv file
// against the bank run in-process on the same samples, a half-sine pulse
// judged against required spectra that pass and fail, two channels and
// their combination, and the inputs it refuses.
#include "support.h"

#include "engine/shock/srs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using args = std::vector<std::string>;

bool contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

bool starts_with(const std::string& s, const std::string& head)
{
    return s.compare(0, head.size(), head) == 0;
}

std::size_t count_lines(const std::string& text)
{
    std::size_t n = 0;
    for (const char ch : text) n += ch == '\n';
    return n;
}

constexpr double fs = 10000.0;
constexpr int count = 2000;

// A half-sine pulse of 100 units and 11 ms from t = 0, then rest, as the
// program reads it: single-precision amplitudes, written so that they read
// back exactly.
std::vector<float> half_sine()
{
    std::vector<float> a(count);
    for (int k = 0; k < count; ++k) {
        const double t = k / fs;
        a[static_cast<std::size_t>(k)] = t <= 0.011 ? static_cast<float>(100.0 * std::sin(M_PI * t / 0.011)) : 0.0f;
    }
    return a;
}

// The pulse as a record of pairs, a second column scaled by `second`
// (0: none) making a table of three columns.
std::string pulse_record(double second = 0.0)
{
    const std::vector<float> a = half_sine();
    std::string s = second != 0.0 ? "time x y\n" : "";
    char l[96];
    for (int k = 0; k < count; ++k) {
        const float v = a[static_cast<std::size_t>(k)];
        if (second != 0.0)
            std::snprintf(l, sizeof l, "%.6f %.9g %.9g\n", k / fs, v, static_cast<float>(second * v));
        else
            std::snprintf(l, sizeof l, "%.6f %.9g\n", k / fs, v);
        s += l;
    }
    return s;
}

// A csv file of the spectrum: its "# key: value" head (a key given several
// times keeps each value, in order) and its rows by column name.
struct srs_csv {
    std::multimap<std::string, std::string> head;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    std::string one(const std::string& key) const
    {
        const auto it = head.find(key);
        return it == head.end() ? std::string() : it->second;
    }
    double number(std::size_t row, const std::string& column) const
    {
        for (std::size_t q = 0; q < columns.size(); ++q)
            if (columns[q] == column) return std::strtod(rows[row][q].c_str(), nullptr);
        ADD_FAILURE() << "no column " << column;
        return NAN;
    }
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string x;
    while (std::getline(in, x, ',')) f.push_back(x);
    if (!line.empty() && line.back() == ',') f.emplace_back();
    return f;
}

srs_csv read_csv(const std::string& text)
{
    srs_csv c;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "# ") == 0) {
            const std::size_t colon = line.find(": ");
            c.head.emplace(line.substr(2, colon - 2), line.substr(colon + 2));
        } else if (c.columns.empty()) {
            c.columns = split(line);
        } else {
            c.rows.push_back(split(line));
        }
    }
    return c;
}

// The bank run in-process over the same samples at the rate the file
// states.
std::vector<spectrel::srs_line> bank_of(const std::vector<float>& a, double rate, int octave, double lo, double hi,
                                        int upsample = 1)
{
    spectrel::srs_setup s;
    s.fs = rate;
    s.upsample = upsample;
    EXPECT_FALSE(spectrel::srs_band(rate, octave, lo, hi, s.fn));
    spectrel::srs_bank bank;
    EXPECT_FALSE(bank.setup(s));
    bank.start(0, 0.0);
    bank.block(a.data(), static_cast<std::int32_t>(a.size()));
    std::vector<spectrel::srs_line> out;
    EXPECT_FALSE(bank.finish(out));
    return out;
}

}  // namespace

// Every value of the csv file is the bank's for the same samples, to the
// last bit: the command line adds nothing to the spectrum.
TEST(CliSrs, CsvIsTheBanksResultForTheSameSamples)
{
    tempdir d;
    write_file(d / "hs.txt", pulse_record());
    const cli_result r = run_cli(d.path(), {"--srs", "--srs-band", "20:1000", "--srs-octave", "6", "-q", "hs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const srs_csv c = read_csv(read_file(d / "hs.srs.csv"));
    EXPECT_EQ(c.one("srs_type"), "absolute-acceleration");
    EXPECT_EQ(c.one("q"), "10");
    EXPECT_EQ(c.one("octave"), "6");
    const double rate = std::strtod(c.one("sample_rate").c_str(), nullptr);
    EXPECT_NEAR(rate, fs, 1e-6);
    const std::vector<spectrel::srs_line> want = bank_of(half_sine(), rate, 6, 20.0, 1000.0);
    ASSERT_EQ(c.rows.size(), want.size());
    ASSERT_EQ(c.one("natural_frequencies"), std::to_string(want.size()));
    double highest = 0.0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        const spectrel::srs_line& l = want[k];
        EXPECT_EQ(c.number(k, "fn"), l.fn);
        EXPECT_EQ(c.number(k, "maximax"), spectrel::maximax(l));
        EXPECT_EQ(c.number(k, "primary_max"), spectrel::maximax(l.primary));
        EXPECT_EQ(c.number(k, "residual_max"), spectrel::maximax(l.residual));
        const spectrel::srs_peak& pos =
            l.residual.positive.value > l.primary.positive.value ? l.residual.positive : l.primary.positive;
        const spectrel::srs_peak& neg =
            l.residual.negative.value < l.primary.negative.value ? l.residual.negative : l.primary.negative;
        EXPECT_EQ(c.number(k, "positive"), pos.value);
        EXPECT_EQ(c.number(k, "positive_time"), pos.time);
        EXPECT_EQ(c.number(k, "negative"), neg.value);
        EXPECT_EQ(c.number(k, "negative_time"), neg.time);
        highest = std::max(highest, spectrel::maximax(l));
    }
    EXPECT_EQ(std::strtod(c.one("highest").c_str(), nullptr), highest);
    // A half-sine's spectrum at Q 10 peaks near 1.6 times the pulse.
    EXPECT_GT(highest, 150.0);
    EXPECT_LT(highest, 180.0);
}

// The numbers of the JSON list `key` (a name no other member of the object
// holds), empty when it is not there.
std::vector<double> json_list(const std::string& json, const std::string& key)
{
    std::vector<double> v;
    const std::size_t at = json.find("\"" + key + "\":[");
    if (at == std::string::npos) return v;
    const std::size_t end = json.find(']', at);
    std::stringstream in(json.substr(at + key.size() + 4, end - at - key.size() - 4));
    std::string x;
    while (std::getline(in, x, ',')) v.push_back(std::strtod(x.c_str(), nullptr));
    return v;
}

double json_number(const std::string& json, const std::string& key)
{
    const std::size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The JSON object's spectrum holds per natural frequency what the csv rows
// hold, column for list, to the last bit: the maximax, each polarity's peak
// and its time, the primary and the residual; and the highest value with
// its frequency. The pulse starts at 0 and lasts 11 ms: at high natural
// frequencies the peaks fall during it or within a cycle of its end (the
// positive near its middle), at
// low ones the residual's after it.
TEST(CliSrs, JsonHoldsEveryPeakTheCsvHolds)
{
    tempdir d;
    write_file(d / "hs.txt", pulse_record());
    const cli_result r =
        run_cli(d.path(), {"--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--json", "hs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t srs = r.out.find("\"srs\":{");
    ASSERT_NE(srs, std::string::npos) << r.out;
    const std::string j = r.out.substr(srs);
    const srs_csv c = read_csv(read_file(d / "hs.srs.csv"));
    for (const char* column : {"fn", "maximax", "positive", "positive_time", "negative", "negative_time", "primary_max",
                               "residual_max"}) {
        SCOPED_TRACE(column);
        const std::vector<double> got = json_list(j, std::string(column) == "fn" ? "frequencies" : column);
        ASSERT_EQ(got.size(), c.rows.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.number(k, column)) << k;
    }
    EXPECT_EQ(json_number(j, "highest"), std::strtod(c.one("highest").c_str(), nullptr));
    EXPECT_EQ(json_number(j, "highest_frequency"), std::strtod(c.one("highest_frequency").c_str(), nullptr));
    const std::vector<double> fn = json_list(j, "frequencies"), pos = json_list(j, "positive"),
                              pos_t = json_list(j, "positive_time"), neg_t = json_list(j, "negative_time"),
                              neg = json_list(j, "negative");
    ASSERT_FALSE(fn.empty());
    const std::size_t top = fn.size() - 1;   // 1000 Hz: ten cycles a pulse
    EXPECT_NEAR(pos_t[top], 0.0055, 0.001);
    EXPECT_LE(neg_t[top], 0.012);   // within a cycle of the pulse's end
    EXPECT_GT(pos[top], 90.0);
    EXPECT_LT(neg[0], 0.0);
    EXPECT_GT(neg_t[0], 0.011);   // 22 Hz: the residual's swing below
}

// A natural frequency a hair above a tenth of the rate has fewer than 10
// samples per cycle: the count is cut, not rounded up to the limit it is
// said to be below.
TEST(CliSrs, SamplesPerCycleJustBelowTheLimitAreNotToldAsIt)
{
    tempdir d;
    write_file(d / "hs.txt", pulse_record());
    write_file(d / "f.txt", "100\n1000.0001\n");
    const cli_result r = run_cli(d.path(), {"--srs", "--srs-frequencies", "f.txt", "hs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "1000 Hz has 9.999 samples per cycle, fewer than 10\n")) << r.out;
}

// Natural frequencies up to 4 kHz at 10000 samples/s (2.5 samples per
// cycle there): the channel is upsampled 20 times, as the summary, the JSON
// and the csv head say, and every value is the bank's upsampled as much.
// Half the sample rate is still refused (BadInputIsOneLineAndLeavesNoFile).
TEST(CliSrs, TooFewPointsPerCycleUpsampleTheChannel)
{
    tempdir d;
    write_file(d / "hs.txt", pulse_record());
    const cli_result r = run_cli(d.path(), {"--srs", "--srs-band", "100:4000", "--srs-octave", "3", "hs.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "            upsampled 20 times to 200000 samples/s (band-limited): 4000 Hz has 2.5 "
                                "samples per cycle, fewer than 10\n"))
        << r.out;
    const srs_csv c = read_csv(read_file(d / "hs.srs.csv"));
    EXPECT_EQ(c.one("upsample"), "20");
    const double rate = std::strtod(c.one("sample_rate").c_str(), nullptr);
    const std::vector<spectrel::srs_line> want = bank_of(half_sine(), rate, 3, 100.0, 4000.0, 20);
    ASSERT_EQ(c.rows.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(c.number(k, "maximax"), spectrel::maximax(want[k])) << k;
        EXPECT_EQ(c.number(k, "positive_time"), spectrel::overall(want[k]).positive.time) << k;
    }
    const cli_result j = run_cli(d.path(), {"--srs", "--srs-band", "100:4000", "--srs-octave", "3", "--json", "hs.txt"});
    EXPECT_TRUE(contains(j.out, "\"sample_rate\":10000,\"upsample\":20,")) << j.out;
    // At the default band's top, fs / 10, none.
    const cli_result plain = run_cli(d.path(), {"--srs", "--json", "hs.txt"});
    EXPECT_TRUE(contains(plain.out, "\"upsample\":1,")) << plain.out;
    EXPECT_FALSE(contains(run_cli(d.path(), {"--srs", "hs.txt"}).out, "upsampled"));
}

// The pulse 0.15 s into a record of noise: --srs-event finds it, the
// summary, the JSON and the csv head give the span, and the spectrum is
// the same from a file and through standard input (one read either way).
TEST(CliSrs, EventFoundInALongRecord)
{
    tempdir d;
    const std::vector<float> a = half_sine();
    std::string text;
    char l[96];
    std::uint64_t s = 7;
    for (int k = 0; k < 6000; ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const float noise = static_cast<float>(0.1 * (double(s >> 40) / double(1ULL << 24) - 0.5));
        const int p = k - 1500;
        const float v = noise + (p >= 0 && p < count ? a[static_cast<std::size_t>(p)] : 0.0f);
        std::snprintf(l, sizeof l, "%.6f %.9g\n", k / fs, v);
        text += l;
    }
    write_file(d / "long.txt", text);
    const args common = {"--srs", "--srs-event", "--srs-event-keep", "0.005:0.02", "--srs-band", "20:1000", "-n", "512"};
    args from_file = common;
    from_file.push_back("long.txt");
    const cli_result r = run_cli(d.path(), from_file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  srs event 0.1451 to 0.1809 s (samples 1451 to 1809): above 10 times the noise rms of the "
                                "first 0.1 s from 0.1501 to 0.1609 s, 0.005 s kept before and 0.02 s after\n"))
        << r.out;
    const std::string csv = read_file(d / "long.srs.csv");
    const srs_csv c = read_csv(csv);
    EXPECT_EQ(c.one("event_samples"), "1451,1809");
    args json = from_file;
    json.push_back("--json");
    const cli_result j = run_cli(d.path(), json);
    EXPECT_TRUE(contains(j.out, "\"first_sample\":1451,\"last_sample\":1809,")) << j.out;
    args piped = common;
    piped.insert(piped.end(), {"--srs-output", "piped.srs.csv", "-o", "piped.psd", "-"});
    const cli_result p = run_cli(d.path(), piped, text);
    ASSERT_EQ(p.status, 0) << p.err;
    const srs_csv q = read_csv(read_file(d / "piped.srs.csv"));
    ASSERT_EQ(q.rows.size(), c.rows.size());
    for (std::size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(q.rows[k], c.rows[k]) << k;
}

// The pulse against required spectra: one it meets (status 0, PASS), one
// whose middle it falls short of (status 3, FAIL, the failing range the
// rows outside their limits make, low to high), and one it meets on the
// maximax but not with both polarities judged.
TEST(CliSrs, HalfSineJudgedAgainstItsRequiredSpectrum)
{
    struct judged {
        const char* name;
        const char* profile;
        args extra;
        int status;
        const char* verdict;
    };
    const std::vector<judged> cases = {
        {"meets", "# the pulse's own shape\n20 +6 dB/oct\n80 160\n1000 100\n", {}, 0, "PASS"},
        {"short", "20 +6 dB/oct\n80 160\n300 300\n1000 100\n", {}, 3, "FAIL"},
        {"polarities", "50 140\n2000 100\n", {"--srs-tol", "+6,-3"}, 0, "PASS"},
        {"polarities", "50 140\n2000 100\n", {"--srs-both"}, 3, "FAIL"},
    };
    for (const judged& j : cases) {
        SCOPED_TRACE(std::string(j.name) + " " + (j.extra.empty() ? "" : j.extra[0]));
        tempdir d;
        write_file(d / "hs.txt", pulse_record());
        write_file(d / "req.txt", j.profile);
        args a = {"--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--srs-profile", "req.txt"};
        a.insert(a.end(), j.extra.begin(), j.extra.end());
        a.push_back("hs.txt");
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, j.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, std::string("  srs verdict ") + j.verdict)) << r.out;
        const srs_csv c = read_csv(read_file(d / "hs.srs.csv"));
        EXPECT_EQ(c.one("verdict"), j.verdict);
        // The failing ranges are the runs of rows outside their limits.
        const bool both = !j.extra.empty() && j.extra[0] == "--srs-both";
        std::vector<std::string> ranges;
        bool in = false;
        std::string low, high;
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            const bool judged_row = !c.rows[k][c.columns.size() - 1].empty();
            bool out = false;
            if (judged_row) {
                const double lo = c.number(k, "lower");
                const double hi = c.number(k, "upper");
                const double vals[2] = {both ? c.number(k, "positive") : c.number(k, "maximax"), -c.number(k, "negative")};
                for (int q = 0; q < (both ? 2 : 1); ++q) out = out || vals[q] < lo || vals[q] > hi;
            }
            if (out && !in) low = c.rows[k][0];
            if (out) high = c.rows[k][0];
            if (!out && in) ranges.push_back(low + "," + high);
            in = out;
        }
        if (in) ranges.push_back(low + "," + high);
        std::vector<std::string> told;
        for (auto [it, end] = c.head.equal_range("failing"); it != end; ++it)
            told.push_back(it->second.substr(0, it->second.rfind(',')));
        EXPECT_EQ(told, ranges);
        EXPECT_EQ(ranges.empty(), j.status == 0);
        EXPECT_EQ(contains(r.out, "            outside "), j.status == 3) << r.out;
    }
}

// A required spectrum whose band holds none of the natural frequencies
// judges nothing: FAIL, and no worst deviation in the csv head, as in the
// JSON (not a worst of 0 dB).
TEST(CliSrs, NoNaturalFrequencyInTheRequiredBandHasNoWorst)
{
    tempdir d;
    write_file(d / "hs.txt", pulse_record());
    write_file(d / "far.txt", "4000 100\n4500 100\n");
    const cli_result r = run_cli(
        d.path(), {"--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--srs-profile", "far.txt", "hs.txt"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.out, "  srs verdict FAIL: no natural frequency within the required spectrum's band\n"))
        << r.out;
    const srs_csv c = read_csv(read_file(d / "hs.srs.csv"));
    EXPECT_EQ(c.one("verdict"), "FAIL");
    EXPECT_EQ(c.one("frequencies_judged"), "0");
    EXPECT_EQ(c.one("worst_db"), "null");
    EXPECT_EQ(c.one("worst_frequency"), "null");
    const cli_result j = run_cli(d.path(), {"--json", "--srs", "--srs-band", "20:1000", "--srs-octave", "6",
                                            "--srs-profile", "far.txt", "-o", "j.psd", "--srs-output", "j.csv",
                                            "hs.txt"});
    EXPECT_TRUE(contains(j.out, "\"frequencies\":0,\"outside\":0,\"worst_db\":null,\"worst_frequency\":null"))
        << j.out;
}

// Two channels of a table in one read: a file each, the second's values
// half the first's, and their combination: the envelope is the first
// channel's, the root-sum-square of the two.
TEST(CliSrs, TwoChannelsAndTheirCombination)
{
    tempdir d;
    write_file(d / "t.txt", pulse_record(0.5));
    const cli_result r = run_cli(d.path(), {"--srs", "--srs-band", "20:1000", "--srs-octave", "3", "--srs-combine",
                                            "envelope,srss", "-c", "1,2,3", "--json", "t.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(r.out), 2u);
    EXPECT_TRUE(contains(r.out, "\"combined\":{\"output\":\"t.combined.srs.csv\"")) << r.out;
    const srs_csv x = read_csv(read_file(d / "t.x.srs.csv"));
    const srs_csv y = read_csv(read_file(d / "t.y.srs.csv"));
    const srs_csv both = read_csv(read_file(d / "t.combined.srs.csv"));
    ASSERT_EQ(x.rows.size(), y.rows.size());
    ASSERT_EQ(both.rows.size(), x.rows.size());
    EXPECT_EQ(both.columns, (std::vector<std::string>{"fn", "envelope", "envelope_channel", "srss"}));
    for (std::size_t k = 0; k < x.rows.size(); ++k) {
        SCOPED_TRACE(k);
        const double a = x.number(k, "maximax");
        const double b = y.number(k, "maximax");
        EXPECT_NEAR(b, 0.5 * a, 1e-9 * a);
        EXPECT_EQ(both.number(k, "envelope"), a);
        EXPECT_EQ(both.rows[k][2], "\"x\"");
        EXPECT_EQ(both.number(k, "srss"), std::sqrt(a * a + b * b));
    }
}

// Two channels judged against one required spectrum: the full pulse meets
// it, the half one (6 dB under) does not; the summary ends with the run's
// overall verdict naming the channel and its check, the JSON with a line
// of its own.
TEST(CliSrs, OverallVerdictOfTwoChannelsJudged)
{
    tempdir d;
    write_file(d / "t.txt", pulse_record(0.5));
    write_file(d / "req.txt", "20 +6 dB/oct\n80 160\n1000 100\n");
    const args a = {"--srs", "--srs-band", "20:1000", "--srs-octave", "6", "--srs-profile", "req.txt", "-c", "1,2,3"};
    args text = a;
    text.push_back("t.txt");
    const cli_result r = run_cli(d.path(), text);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.out, "  srs verdict PASS")) << r.out;
    EXPECT_TRUE(contains(r.out, "  srs verdict FAIL")) << r.out;
    const std::string last = "overall   FAIL: 1 of 2 channels out of tolerance: t.txt column y (srs)\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
    args json = a;
    json.insert(json.end(), {"--json", "t.txt"});
    const cli_result j = run_cli(d.path(), json);
    EXPECT_EQ(j.status, 3) << j.err;
    EXPECT_EQ(count_lines(j.out), 3u);
    EXPECT_TRUE(contains(j.out, "}\n{\"overall\":{\"pass\":false,\"channels\":2,\"failed\":[{\"input\":\"t.txt\","
                                "\"column\":\"y\",\"checks\":[\"srs\"]}],\"not_analysed\":[]}}\n"))
        << j.out;
}

// What is refused: each one line on standard error, its status, and no
// file written or left.
TEST(CliSrs, BadInputIsOneLineAndLeavesNoFile)
{
    struct refused {
        args a;
        int status;
        const char* says;
    };
    const std::vector<refused> cases = {
        {{"--srs", "--q", "0.5", "hs.txt"}, 2, "--q: '0.5' is not a quality factor above 0.5"},
        {{"--srs", "--srs-frequencies", "above.txt", "hs.txt"}, 1,
         "natural frequency 6000 Hz is at or above half the sample rate"},
        {{"--srs", "--srs-band", "1000.1:1000.2", "--srs-octave", "3", "hs.txt"}, 1,
         "the band 1000.1 to 1000.2 Hz holds no natural frequency at 1/3 octave"},
        {{"--srs", "--srs-profile", "typo.txt", "hs.txt"}, 2, "typo.txt:2: expected FREQUENCY LEVEL"},
        {{"--srs", "nan.txt"}, 1, "nan.txt:51: the amplitude of sample 51 is not a finite number"},
        {{"--srs", "--srs-frequencies", "nyquist.txt", "hs.txt"}, 1,
         "natural frequency 5000 Hz is at or above half the sample rate (5000 Hz)"},
        {{"--srs-octave", "3", "hs.txt"}, 2, "go with --srs"},
        {{"--srs", "--srs-tol", "+3,-3", "hs.txt"}, 2, "--srs-tol and --srs-both go with --srs-profile FILE"},
        {{"--srs", "--srs-band", "1e-300:1000", "--srs-octave", "96", "hs.txt"}, 1,
         "would have 96629 natural frequencies; at most 10000 are taken"},
        {{"--srs", "--srs-frequencies", "bad.txt", "hs.txt"}, 2, "bad.txt:3: '90' is not above the frequency before it"},
        // The pulse starts at once, inside the noise window.
        {{"--srs", "--srs-event", "hs.txt"}, 1,
         "hs.txt: no shock found: no sample after the first 0.1 s rises above 10 times their rms ("},
        {{"--srs", "--srs-event", "--srs-event-keep", "0.01", "hs.txt"}, 2,
         "--srs-event-keep: '0.01' is not BEFORE:AFTER (seconds, 0 or more)"},
        {{"--srs", "--srs-event-threshold", "5", "hs.txt"}, 2,
         "--srs-event-threshold, --srs-event-noise and --srs-event-keep go with --srs-event"},
        {{"--srs", "--srs-event", "--at-gaps", "split", "hs.txt"}, 2,
         "--srs-event watches one even stretch: not with --at-gaps split"},
        // The span starts BEFORE seconds ahead of the shock: a longer
        // pretrigger's mean would take in the shock itself.
        {{"--srs", "--srs-event", "--srs-start", "mean", "--pretrigger", "0.05", "hs.txt"}, 2,
         "--pretrigger: 0.05 s is longer than the 0.01 s kept before the shock (--srs-event-keep BEFORE:AFTER); "
         "its mean would take in the shock"},
        {{"--srs", "--srs-event", "--srs-event-keep", "200:0", "hs.txt"}, 1,
         "--srs-event-keep: 200 s before the shock is 2000000 samples at 10000 samples/s; at most 1048576 are kept"},
        // The pretrigger's samples are held until their mean is known: a
        // pretrigger of days would be terabytes asked of the allocator.
        {{"--srs", "--srs-start", "mean", "--pretrigger", "1e9", "hs.txt"}, 1,
         "--pretrigger: 1e+09 s is 10000000000000 samples at 10000 samples/s; at most 1048576 are held"},
        {{"--srs", "--srs-start", "mean", "--pretrigger", "105", "hs.txt"}, 1,
         "--pretrigger: 105 s is 1050000 samples at 10000 samples/s; at most 1048576 are held"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.says);
        tempdir d;
        write_file(d / "hs.txt", pulse_record());
        std::string nan = pulse_record();
        const std::size_t at = nan.find("0.005000 ");
        nan.replace(at, nan.find('\n', at) - at, "0.005000 nan");
        write_file(d / "nan.txt", nan);
        write_file(d / "above.txt", "100\n6000\n");
        write_file(d / "nyquist.txt", "100\n5000\n");
        write_file(d / "bad.txt", "# hertz\n100\n90\n");
        write_file(d / "typo.txt", "20 10\n80 +6 dB/oc\n1000 100\n");
        const std::vector<std::string> before = list_files(d.path());
        const cli_result r = run_cli(d.path(), c.a);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(starts_with(r.err, "spectrel: ")) << r.err;
        EXPECT_EQ(count_lines(r.err), c.status == 2 && contains(r.err, "Try ") ? 2u : 1u) << r.err;
        EXPECT_EQ(list_files(d.path()), before);
    }
}

// Slices and stretches: a record of two pulses, the second half the first
// and after a gap. Split at the gap, each stretch starts from rest and the
// spectrum keeps the larger: the first pulse's alone. From a start after
// the gap, the second pulse's: half the first's.
TEST(CliSrs, StretchesAndSlicesEachFromRest)
{
    tempdir d;
    write_file(d / "one.txt", pulse_record());
    const std::vector<float> a = half_sine();
    std::string two;
    char l[96];
    for (int k = 0; k < 2 * count; ++k) {
        const double t = k / fs + (k >= count ? 0.05 : 0.0);
        const float v = a[static_cast<std::size_t>(k % count)] * (k >= count ? 0.5f : 1.0f);
        std::snprintf(l, sizeof l, "%.6f %.9g\n", t, v);
        two += l;
    }
    write_file(d / "two.txt", two);
    const args band = {"--srs", "--srs-band", "20:1000", "--srs-octave", "3", "-q"};
    const auto run_on = [&](args extra, const std::string& in) {
        args x = band;
        x.insert(x.end(), extra.begin(), extra.end());
        x.push_back(in);
        const cli_result r = run_cli(d.path(), x);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_csv(read_file(d / (in.substr(0, in.size() - 4) + ".srs.csv")));
    };
    const srs_csv one = run_on({}, "one.txt");
    const srs_csv split = run_on({"--at-gaps", "split"}, "two.txt");
    EXPECT_EQ(split.one("stretches"), "2");
    ASSERT_EQ(split.rows.size(), one.rows.size());
    for (std::size_t k = 0; k < one.rows.size(); ++k) EXPECT_EQ(split.number(k, "maximax"), one.number(k, "maximax"));
    const srs_csv late = run_on({"--start", "0.25"}, "two.txt");
    ASSERT_EQ(late.rows.size(), one.rows.size());
    for (std::size_t k = 0; k < one.rows.size(); ++k) {
        const double want = 0.5 * one.number(k, "maximax");
        EXPECT_NEAR(late.number(k, "maximax"), want, 1e-12 * want) << k;
        // Its peaks come at the second pulse's times.
        EXPECT_GE(late.number(k, "positive_time"), 0.25) << k;
    }
}
