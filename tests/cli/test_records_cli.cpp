// Records as loggers and spreadsheets write them, run through the command
// line: each fault of a record (text inside the data, a gap, a repeated or
// rounded time, decimal commas, an empty field, a second header, a row of
// another width) ends the run with status 1 and one message naming its line,
// the same read in two passes, in one pass and from a pipe; and the forms a
// record may take (a quoted header, a byte-order mark, columns by name, a
// footer with --stop-at-text, gaps with --allow-gaps, times from --rate) give
// the PSD of the same numbers written plainly.
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using args = std::vector<std::string>;

// The amplitude depends on the row's number alone, not on its time. Records that write their times
// differently, or hold a slice of another, therefore have the same amplitudes in the same rows.
double wave(int q)
{
    return 2.0 * std::sin(0.3 * q) + 0.25 * std::cos(1.1 * q);
}

// count rows "time SEP amplitude" from row `from`, times k*step written
// with `decimals` decimals.
std::string rows(int from, int count, double step, const char* sep = " ", int decimals = 6)
{
    std::string s;
    char t[64];
    char l[160];
    // The times count from row 0, not from the first row asked for, so pieces join into one
    // record: rows(0, 200, 0.01) + rows(200, 200, 0.01) is even, and starting the second piece at
    // 210 leaves a gap while starting it at 199 repeats a row.
    for (int k = from; k < from + count; ++k) {
        std::snprintf(t, sizeof t, "%.*f", decimals, k * step);
        std::snprintf(l, sizeof l, "%s%s%.6e\n", t, sep, wave(k));
        s += l;
    }
    return s;
}

bool contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// Puts the arguments on one line for the trace of a failed check, so that the message shows which
// run it was.
std::string joined(const args& a)
{
    std::string s;
    for (const auto& x : a) s += (s.empty() ? "" : " ") + x;
    return s;
}

// Splits at each newline. A newline at the end starts no further line, so "a\nb\n" and "a\nb" both
// give two lines, an empty line inside the text is kept as "", and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t e = text.find('\n', at);
        out.push_back(text.substr(at, e == std::string::npos ? std::string::npos : e - at));
        if (e == std::string::npos) break;
        at = e + 1;
    }
    return out;
}

// True when the file can be opened for reading. The tests use it to show that a failed run left no
// output.
bool file_exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Ends the messages on a repeated time. Splitting is not offered there, unlike in the hint below,
// which goes with a step that leaves the even grid.
const std::string rate_hint = "give the sample rate with --rate HZ, or --allow-gaps to analyse anyway";
const std::string grid_hint =
    "--at-gaps split analyses the stretches between gaps, --allow-gaps joins them, --rate HZ takes the times "
    "from a rate";

}  // namespace

TEST(CliRecords, EachFaultOfARecordIsNamedWithItsLine)
{
    // One faulty record with the message it must give. The content is a std::string because one of
    // the records holds a NUL.
    struct c {
        const char* what;
        const char* name;
        std::string content;
        args a;
        std::string err;   // after "spectrel: NAME"
    };
    const std::string csv_head = "time,accel\n";
    const std::vector<c> cases = {
        {"a line of text inside the data", "r.txt", rows(0, 300, 0.01) + "logger restart\n" + rows(300, 300, 0.01),
         {}, ":301: the line is not data: \"logger restart\", after 300 samples; --skip-text skips such lines, --stop-at-text ends the record at one"},
        // Over 4 MiB: counted in two halves at once, the text in the second.
        {"text in the second half of a long record", "r.txt",
         rows(0, 150000, 0.001) + "logger restart\n" + rows(150000, 60000, 0.001), {},
         ":150001: the line is not data: \"logger restart\", after 150000 samples; --skip-text skips such lines, --stop-at-text ends the record at one"},
        // The whole line quoted, every byte of it (a NUL as \x00), and the
        // hint of decimal commas on any line of pairs, not only the first.
        {"a NUL in a line", "r.txt", rows(0, 300, 0.01) + std::string("3.000000 1.5\0\n", 14) + rows(301, 300, 0.01),
         {}, ":301: the line is not data: \"3.000000 1.5\\x00\", after 300 samples; --skip-text skips such lines, --stop-at-text ends the record at one"},
        {"a number cut after its e", "r.txt", rows(0, 300, 0.01) + "3.000000 1.0e\n" + rows(301, 300, 0.01), {},
         ":301: the line is not data: \"3.000000 1.0e\", after 300 samples; --skip-text skips such lines, --stop-at-text ends the record at one"},
        {"decimal commas on a late line of pairs", "r.txt", rows(0, 300, 0.01) + ",5 2,5\n" + rows(301, 300, 0.01),
         {}, ":301: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"a footer", "r.txt", rows(0, 300, 0.01) + "# end\nsamples: 300\n", {},
         ":302: the line is not data: \"samples: 300\", after 300 samples; --skip-text skips such lines, --stop-at-text ends the record at one"},
        {"a gap of 0.1 s", "r.txt", rows(0, 200, 0.01) + rows(210, 200, 0.01), {},
         ":201: the time step 0.11 s puts sample 201 more than half an interval off the record's even grid "
         "(interval 0.01 s): a gap, or times written with too few digits; " + grid_hint},
        {"a repeated row", "r.txt", rows(0, 200, 0.01) + rows(199, 201, 0.01), {},
         ":201: the time of sample 201 repeats the time before it: a repeated row, or times written with too few "
         "digits; " + rate_hint},
        {"times rounded to 4 decimals at 25.6 kHz", "r.txt", rows(0, 400, 1.0 / 25600, " ", 4), {},
         ":2: the time of sample 2 repeats the time before it: a repeated row, or times written with too few "
         "digits; " + rate_hint},
        {"decimal commas", "r.csv", "time;accel\n0,000;1,5\n0,010;2,5\n", {},
         ":2: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"decimal commas with -c", "r.csv", "time;accel\n0,000;1,5\n0,010;2,5\n", {"-c", "1,2"},
         ":2: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"decimal commas after the first row", "r.csv", "time;accel\n0;1\n0,01;2\n", {"-c", "1,2"},
         ":3: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"decimal commas between tabs", "r.tsv", "0,000\t1,5\n0,010\t2,5\n", {},
         ":1: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"decimal commas between blanks", "r.txt", "0,000 1,5\n0,010 -2,5\n", {"-c", "1,2"},
         ":1: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write them with decimal points, e.g. with tr , .)"},
        {"an empty field in the first row", "r.csv", csv_head + "0.00,\n" + rows(1, 300, 0.01, ","), {},
         ":2: column 2 is empty"},
        {"an empty field later", "r.csv", csv_head + rows(0, 100, 0.01, ",") + "1.00,\n" + rows(101, 200, 0.01, ","),
         {}, ":102: column 2 is empty"},
        {"a header after the data began", "r.csv", csv_head + rows(0, 100, 0.01, ",") + csv_head +
         rows(100, 200, 0.01, ","), {}, ":102: the line is not data: \"time,accel\", after 100 samples; "
         "--skip-text skips such lines, --stop-at-text ends the record at one"},
        {"a row with a field more", "r.csv", csv_head + rows(0, 100, 0.01, ",") + "1.00,1,2\n", {},
         ":102: the line has 3 fields, the record's rows 2"},
        {"a line with one number", "r.txt", rows(0, 100, 0.01) + "1.00\n" + rows(101, 100, 0.01), {},
         ":101: the line has 1 field, the record's rows 2"},
        {"a line with two pairs", "r.txt", rows(0, 100, 0.01) + "1.00 1 1.01 2\n", {},
         ":101: the line has 4 fields, the record's rows 2"},
        {"four columns without -c", "r.txt", "0 1 2 3\n0.01 1 2 3\n", {},
         ":1: the table's first row has 4 fields; choose the time and amplitude columns with -c T,A"},
        {"one column without a rate", "r.txt", "1.5\n2.5\n", {},
         ":1: the table has one column and no times: give its sample rate with --rate HZ"},
        {"a column past the last", "r.csv", "a,b,c,d\n0,1,2,3\n0.01,1,2,3\n", {"-c", "1,5"},
         ":2: there is no column 5: the table's rows have 4 fields"},
        {"a name not in the header", "r.csv", "\"Time, s\",\"Accel X, g\"\n0,1\n0.01,2\n", {"-c", "\"time, s\",x"},
         ": no column is named 'x'; the header's names: \"Time, s\", \"Accel X, g\""},
        {"a name for a column asked by number", "r.csv", "t,a\n0,1\n0.01,2\n", {"-c", "1,t"},
         ": column 't' is column 1, asked for already"},
        {"two names for one column", "r.csv", "t,a\n0,1\n0.01,2\n", {"-c", "a,A"},
         ": column 'A' is column 2, asked for already"},
        {"a name and no header", "r.csv", "0,1\n0.01,2\n", {"-c", "t,2"},
         ": the table has no header to find column 't' in"},
        {"a line longer than the reader takes", "r.csv", csv_head + "0,1\n0.01," + std::string(300000, '1') + "\n",
         {}, ":3: the line is longer than 64 KiB"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // A directory of its own for each case, so that the list of files checked below holds
        // nothing left by another.
        tempdir d;
        // Written for the run from a pipe as well, though that run does not read it, so that the
        // same list of files is expected of all three.
        write_file(d / cs.name, cs.content);
        // Two passes (the segment from the count), one pass, and a pipe.
        for (int way = 0; way < 3; ++way) {
            // Way 0 gives no segment size, so the record has to be counted before it is analysed.
            // Way 1 gives one and needs a single pass. Way 2 does the same from standard input.
            // The message must not depend on which pass meets the fault.
            args a = cs.a;
            if (way > 0) a.insert(a.end(), {"-n", "8"});
            a.insert(a.end(), {"-o", "out.psd", way == 2 ? "-" : cs.name});
            SCOPED_TRACE(joined(a));
            const cli_result r = run_cli(d.path(), a, way == 2 ? cs.content : "");
            EXPECT_EQ(r.status, 1);
            // The whole error output is compared, so a second message or a warning fails too. From
            // a pipe the record is called "-", and the line number stays the same.
            EXPECT_EQ(r.err, "spectrel: " + std::string(way == 2 ? "-" : cs.name) + cs.err + "\n");
            EXPECT_EQ(r.out, "");
            // Only the input may remain. This catches a partly written out.psd and also any
            // temporary file, whatever its name.
            EXPECT_EQ(list_files(d.path()), std::vector<std::string>{cs.name});
        }
    }
}

TEST(CliRecords, TheFormsOfARecordGiveThePsdOfItsPlainNumbers)
{
    // 600 rows, 0 to 5.99 s at 100 samples a second. Each case below holds these same numbers in
    // another form, so its PSD can be compared with this one's.
    const std::string plain = rows(0, 600, 0.01);
    const std::string csv = rows(0, 600, 0.01, ",");
    // Text with decimal commas, as spreadsheets write it in many countries.
    const auto commas = [](std::string s) {
        // Changes every point in the text, so it is applied to the rows alone and a header is
        // added afterwards. The rows must be separated by something other than a comma, or the
        // fields could not be told apart again.
        for (char& ch : s)
            if (ch == '.') ch = ',';
        return s;
    };
    // One way of writing the record, with the options it needs. An empty note means that no line
    // of the summary is checked beyond the count and the times.
    struct c {
        const char* what;
        const char* name;
        std::string content;
        args a;
        std::string note;   // a line the summary must hold
    };
    const std::vector<c> cases = {
        {"comments and blank lines", "r.txt", "# logger 4\n\n" + rows(0, 300, 0.01) + "# half way\n\n" +
         rows(300, 300, 0.01), {}, ""},
        {"a CSV with a header, no -c", "r.csv", "time,accel\n" + csv, {}, ""},
        {"a tab-separated table with CR LF", "r.tsv",
         [] {
             // Each line feed becomes CR LF, in the header as in the rows, so a carriage return
             // left on the last field would show up as a fault.
             std::string s = "t\ta\r\n";
             for (char ch : rows(0, 600, 0.01, "\t")) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return s;
         }(),
         {}, ""},
        {"a quoted header, columns by name", "r.csv",
         "\"Time, s\",\"Accel X, g\",\"Accel Y, g\"\n" + [] {
             std::string s;
             for (int k = 0; k < 600; ++k) {
                 char l[96];
                 // The column in the middle is a constant 7. Taking it instead of the third would
                 // give another PSD, so the case shows that the name found the right column,
                 // although it is asked for in lower case and holds a comma.
                 std::snprintf(l, sizeof l, "%.6f,7,%.6e\n", k * 0.01, wave(k));
                 s += l;
             }
             return s;
         }(),
         {"-c", "\"Time, s\",\"accel y, g\""}, ""},
        {"a byte-order mark", "r.csv", "\xEF\xBB\xBFtime,accel\n" + csv, {}, ""},
        {"stray lines with --skip-text", "r.txt", rows(0, 300, 0.01) + "logger restart\n" + rows(300, 200, 0.01) +
         "pause 1\n" + rows(500, 100, 0.01), {"--skip-text"},
         "  note      2 lines are not data, skipped (the first at line 301)\n"},
        {"stray rows of a table with --skip-text", "r.csv",
         "time,accel\n" + rows(0, 300, 0.01, ",") + "restart,-\n" + rows(300, 300, 0.01, ","), {"--skip-text", "-c", "1,2"},
         "  note      1 line is not data, skipped (the first at line 302)\n"},
        {"a header of names, then units", "r.csv", "time,accel\ns,m/s^2\n" + csv, {"-c", "time,accel"},
         "  rms       "},
        {"a footer with --stop-at-text", "r.txt", plain + "End of record\nchecksum 1234\n\n", {"--stop-at-text"},
         "  note      the data end at line 601, which is not data: 3 lines left unread\n"},
        {"decimal commas between semicolons, a header", "r.csv", "time;accel\n" + commas(rows(0, 600, 0.01, ";")),
         {"--decimal-comma"}, ""},
        {"decimal commas between tabs, as pairs", "r.tsv", commas(rows(0, 600, 0.01, "\t")), {"--decimal-comma"}, ""},
        {"decimal commas between blanks, columns by number", "r.txt", commas(plain), {"--decimal-comma", "-c", "1,2"},
         ""},
        {"decimal commas, a quoted header's commas kept", "r.csv",
         "\"Time, s\";\"Accel, g\"\n" + commas(rows(0, 600, 0.01, ";")),
         {"--decimal-comma", "-c", "\"Time, s\",\"Accel, g\""}, ""},
        {"decimal commas and a comment", "r.csv", "# 1,5 kHz\n" + commas(rows(0, 300, 0.01, ";")) + "# a,b\n" +
         commas(rows(300, 300, 0.01, ";")), {"--decimal-comma"}, ""},
        {"times from --rate over a time column", "r.txt",
         [] {
             std::string s;
             for (int k = 0; k < 600; ++k) {
                 char l[96];
                 // Every seventh row is written 0.04 s late, so the times even run backwards: row
                 // 3 says 0.07 and row 4 says 0.04. The run can only succeed, and match the plain
                 // record, if --rate replaces these times.
                 std::snprintf(l, sizeof l, "%.2f %.6e\n", k * 0.01 + (k % 7 == 3 ? 0.04 : 0.0), wave(k));
                 s += l;
             }
             return s;
         }(),
         {"--rate", "100"}, ""},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        tempdir d;
        write_file(d / "plain.txt", plain);
        write_file(d / cs.name, cs.content);
        // The empty string leaves the choice of the segment to the program, which needs the count
        // first, and 64 fixes it. Each form is thus read in both ways.
        for (const char* n : {"", "64"}) {
            args ref = {"-q", "-o", "ref.psd", "plain.txt"};
            args a = cs.a;
            if (*n) {
                // The reference gets the same segment as the case. Without that the two files
                // would differ for a reason that has nothing to do with the form of the record.
                ref.insert(ref.begin(), {"-n", n});
                a.insert(a.end(), {"-n", n});
            }
            a.insert(a.end(), {"-o", "out.psd", cs.name});
            SCOPED_TRACE(joined(a));
            // The reference has to succeed before anything is compared, as its file is the measure
            // for the check at the end of the loop.
            ASSERT_EQ(run_cli(d.path(), ref).status, 0);
            const cli_result r = run_cli(d.path(), a);
            EXPECT_EQ(r.status, 0) << r.err;
            // Skipped or unread lines are told in the summary, on standard output. A run that
            // succeeds must leave the error output empty.
            EXPECT_EQ(r.err, "");
            // Checked beside the PSD because it shows that all 600 rows were taken, from the first
            // to the last, whatever stood between them.
            EXPECT_TRUE(contains(r.out, "  record    600 samples, 0 to 5.99 s")) << r.out;
            if (!cs.note.empty()) {
                EXPECT_TRUE(contains(r.out, cs.note)) << r.out;
            }
            // Compared byte for byte and not within a tolerance: the numbers read are the same, so
            // the results must be the same to the last digit.
            EXPECT_EQ(read_file(d / "out.psd"), read_file(d / "ref.psd"));
        }
    }
}

// A slice gives the PSD of the same rows cut by hand; gaps split give the
// average of the stretches' spectra, each stretch analysed on its own.
TEST(CliRecords, SlicesAndStretchesEqualThePiecesCutByHand)
{
    tempdir d;
    write_file(d / "long.txt", rows(0, 1200, 0.01));
    // Rows 200 to 799, cut by hand, at 2.00 to 7.99 s. The times keep their place in the long
    // record, as they do in the slice.
    write_file(d / "piece.txt", rows(200, 600, 0.01));
    for (const char* n : {"", "64"}) {
        // The start lies between row 199 at 1.99 s and row 200 at 2.00 s, so 200 samples are
        // passed over. The end falls on row 799 itself, which belongs to the slice: 799 - 200 + 1
        // gives the 600 samples expected.
        args a = {"--start", "1.995", "--end", "7.99", "-o", "slice.psd", "long.txt"};
        args b = {"-q", "-o", "piece.psd", "piece.txt"};
        if (*n) {
            a.insert(a.begin(), {"-n", n});
            b.insert(b.begin(), {"-n", n});
        }
        SCOPED_TRACE(joined(a));
        const cli_result r = run_cli(d.path(), a);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(run_cli(d.path(), b).status, 0);
        EXPECT_EQ(read_file(d / "slice.psd"), read_file(d / "piece.psd"));
        EXPECT_TRUE(contains(r.out, "  record    600 samples, 2 to 7.99 s")) << r.out;
        EXPECT_TRUE(contains(r.out, "  slice     1.995 s to 7.99 s of the record's time (200 samples before it passed "
                                    "over)\n"))
            << r.out;
    }
    const cli_result j = run_cli(d.path(), {"--json", "--end", "3", "-n", "64", "-o", "s.psd", "long.txt"});
    // A limit that was not given is null in the JSON, not 0, so it can be told from a slice that
    // was asked to start at 0.
    EXPECT_TRUE(contains(j.out, ",\"slice\":{\"start\":null,\"end\":3,\"samples_before\":0}")) << j.out;
    // A start after the end is wrong whatever the record holds and gives status 2, while the
    // slices below, which only miss this record, give status 1.
    EXPECT_EQ(run_cli(d.path(), {"--start", "5", "--end", "4", "long.txt"}).status, 2);
    // Nothing in the slice: past the record's end or before its start, said
    // with the record's time there (in one pass and in two).
    struct outside {
        args a;
        std::string says;
    };
    // The record runs from 0 to 11.99 s, so 12 is the first step past its end. The negative limits
    // also show that a value starting with a dash is taken as the option's value and not as
    // another option.
    const std::vector<outside> outsides = {
        {{"--start", "100", "-n", "64"}, "the record ends at 11.99 s: the slice from --start 100 s is past its end"},
        {{"--start", "100", "--end", "200"}, "the record ends at 11.99 s: the slice from --start 100 s is past its end"},
        {{"--start", "12", "-n", "64"}, "the record ends at 11.99 s: the slice from --start 12 s is past its end"},
        {{"--end", "-0.5", "-n", "64"}, "the record starts at 0 s: the slice up to --end -0.5 s ends before it"},
        {{"--start", "-3", "--end", "-1"}, "the record starts at 0 s: the slice up to --end -1 s ends before it"},
    };
    for (const outside& k : outsides) {
        args a = k.a;
        a.insert(a.end(), {"-o", "e.psd", "long.txt"});
        SCOPED_TRACE(joined(a));
        const cli_result e = run_cli(d.path(), a);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "spectrel: long.txt: " + k.says + "\n");
        // A slice that holds no samples must not leave an empty or partial PSD behind.
        EXPECT_FALSE(file_exists(d / "e.psd"));
    }

    // Two stretches with a 0.5 s dropout between them.
    write_file(d / "gap.txt", rows(0, 600, 0.01) + rows(650, 600, 0.01));
    // The two stretches as records of their own, the second starting at 6.5 s. Their spectra,
    // analysed apart, are what the split run is measured against.
    write_file(d / "a.txt", rows(0, 600, 0.01));
    write_file(d / "b.txt", rows(650, 600, 0.01));
    // Shared by the split run and the runs of the pieces, so that their spectra differ only in
    // what was read.
    const args common = {"-n", "64", "--convention", "standard", "--format", "csv"};
    args g = common;
    g.insert(g.end(), {"--at-gaps", "split", "--json", "-o", "gap.csv", "gap.txt"});
    const cli_result split = run_cli(d.path(), g);
    ASSERT_EQ(split.status, 0) << split.err;
    // 17 segments of 64 with half overlap in each 600 samples, 24 left.
    EXPECT_TRUE(contains(split.out, "\"averages\":34,")) << split.out;
    // With a hop of 32 samples, 17 segments reach over 64 + 16 x 32 = 576 of the 600 samples. The
    // 24 left in each stretch make the 48 dropped, since no segment may reach across the gap.
    EXPECT_TRUE(contains(split.out, "\"stretches\":2,\"samples_dropped\":48")) << split.out;
    // The rate is that of the even steps. Taken over the whole record, gap included, it would be
    // 1199 steps in 12.49 s, about 96 samples a second.
    EXPECT_TRUE(contains(split.out, "\"sample_rate\":100,")) << split.out;
    std::vector<std::vector<double>> piece;
    for (const char* in : {"a.txt", "b.txt"}) {
        args p = common;
        p.insert(p.end(), {"-q", "-o", "p.csv", in});
        ASSERT_EQ(run_cli(d.path(), p).status, 0);
        std::vector<double> psd;
        // Lines starting with # belong to the csv's head and the one starting with f is the row of
        // column names. From each other line the number after the first comma is read, which is
        // the PSD, and strtod stops at the next comma.
        for (const std::string& l : lines_of(read_file(d / "p.csv")))
            if (!l.empty() && l[0] != '#' && l[0] != 'f') psd.push_back(std::strtod(l.c_str() + l.find(',') + 1, nullptr));
        piece.push_back(psd);
    }
    std::size_t k = 0;
    for (const std::string& l : lines_of(read_file(d / "gap.csv"))) {
        if (l.empty() || l[0] == '#' || l[0] == 'f') continue;
        // Stops the test before it reads past the spectrum of the first piece, should the split
        // run write more rows than that piece did.
        ASSERT_LT(k, piece[0].size());
        // A plain mean is right only because both stretches give the same number of segments. With
        // stretches of different lengths each spectrum would have to be weighted by its own
        // number.
        const double want = (piece[0][k] + piece[1][k]) / 2.0;   // 17 segments each
        // The tolerance is relative to the value. The split run averages 34 segments in one go
        // while the test averages two printed results, so the last digits may differ.
        EXPECT_NEAR(std::strtod(l.c_str() + l.find(',') + 1, nullptr), want, 1e-9 * want) << k;
        ++k;
    }
    // The loop alone would pass if the split run wrote too few rows, so the count is checked as
    // well.
    EXPECT_EQ(k, piece[0].size());
    // Without --at-gaps the run fails at the gap; a stretch shorter than a
    // segment everywhere is an error of its own.
    EXPECT_EQ(run_cli(d.path(), {"-n", "64", "-o", "x.psd", "gap.txt"}).status, 1);
    // The 1200 samples together would hold a segment of 1024, but neither stretch of 600 does. The
    // message gives the longest stretch, so the user knows how small -n has to be.
    const cli_result none = run_cli(d.path(), {"-n", "1024", "--at-gaps", "split", "-o", "x.psd", "gap.txt"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "gap.txt: gaps split the record into 2 even stretches, and none holds a segment "
                                   "of 1024 samples (the longest: 600); choose a smaller -n"))
        << none.err;
}

// Raw binary samples given without --raw are read as text, and refused
// as such: a run, not a crash (a header of text before them once made the
// table's labels read outside its fields).
TEST(CliRecords, BinarySamplesWithoutRawAreRefused)
{
    tempdir d;
    std::string bin = "spectrel example: f32le, 1 channel, 5000 Hz";
    // Fills the header up to 64 bytes with NULs, so the text is followed by bytes that are neither
    // digits nor separators before the samples start.
    bin.resize(64, '\0');
    for (int k = 0; k < 20000; ++k) {
        const auto v = static_cast<float>(wave(k));
        char b[sizeof v];
        // Copies the bytes of the float as they lie in memory. The 20000 samples make 80000 bytes
        // in which a line feed turns up only by chance, so the lines a text reader sees have no
        // sensible length.
        std::memcpy(b, &v, sizeof v);
        bin.append(b, sizeof v);
    }
    write_file(d / "r.f32", bin);
    // With a given segment, with one chosen from the count, and with JSON output, since the three
    // take different ways through reading and printing.
    for (const args& a : {args{"-n", "1024", "-o", "x.psd", "r.f32"}, args{"-o", "x.psd", "r.f32"},
                          args{"--json", "-n", "1024", "-o", "x.psd", "r.f32"}}) {
        SCOPED_TRACE(joined(a));
        const cli_result r = run_cli(d.path(), a);
        EXPECT_EQ(r.status, 1) << r.err;
        // The first 16 characters are the program's name and the file's. Only these are checked,
        // as what follows depends on which bytes the reader stumbles over first.
        EXPECT_EQ(r.err.compare(0, 16, "spectrel: r.f32:"), 0) << r.err;
        EXPECT_FALSE(file_exists(d / "x.psd"));
    }
}

// Times that wander around an even grid: one sample rate, the whole
// record's, in the summary, the JSON and the csv.
TEST(CliRecords, AJitteredRecordHasOneSampleRate)
{
    tempdir d;
    std::string text;
    // A fixed start value, and a sequence that relies on unsigned numbers wrapping round, so the
    // record is the same in every run where unsigned has the same width.
    unsigned x = 12345;
    char l[96];
    double first = 0.0;
    double last = 0.0;
    const int N = 5000;
    for (int k = 0; k < N; ++k) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits give a number from 0 up to but not including 1, so each time is moved by
        // at most 0.3 of a step. That stays under the half interval at which a sample counts as
        // off the grid, and neighbours remain at least about 0.4 of a step apart, so the times
        // keep rising.
        const double t = (k + 0.6 * ((x >> 8) / 16777216.0 - 0.5)) / 5000.0;
        std::snprintf(l, sizeof l, "%.9f %.6e\n", t, wave(k));
        text += l;
        // The first and last times are read back from the text, not taken from t, because the
        // program sees only the 9 decimals written. strtod stops at the blank before the
        // amplitude.
        if (k == 0) first = std::strtod(l, nullptr);
        last = std::strtod(l, nullptr);
    }
    write_file(d / "jit.txt", text);
    // 5000 samples span 4999 steps. Dividing by N instead would give a rate slightly off, and the
    // comparisons below are exact.
    const double fs = (N - 1) / (last - first);
    const cli_result j = run_cli(d.path(), {"--json", "-n", "256", "-o", "j.psd", "jit.txt"});
    ASSERT_EQ(j.status, 0) << j.err;
    char want[64];
    std::snprintf(want, sizeof want, "%.17g", fs);
    // The 14 characters skipped are the key with its quotes and colon. The values are compared for
    // equality, so the JSON has to print enough digits to read back to the very same double.
    EXPECT_EQ(std::strtod(j.out.substr(j.out.find("\"sample_rate\":") + 14).c_str(), nullptr), fs) << j.out;
    const cli_result c = run_cli(d.path(), {"--format", "csv", "-n", "256", "-q", "-o", "j.csv", "jit.txt"});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string csv = read_file(d / "j.csv");
    EXPECT_EQ(std::strtod(csv.substr(csv.find("# sample_rate: ") + 15).c_str(), nullptr), fs) << csv;
    const cli_result s = run_cli(d.path(), {"-n", "256", "-o", "j.psd", "jit.txt"});
    // The summary rounds to 6 significant digits, so here the text is compared and not the number.
    std::snprintf(want, sizeof want, "(%.6g samples/s)", fs);
    EXPECT_TRUE(contains(s.out, want)) << s.out;
}

// Both options let a run succeed on a record that would otherwise be refused, so the test checks
// that the output still says what was passed over, and how much of it.
TEST(CliRecords, GapsAllowedAreCountedAndFootersLeftUnreadAreTold)
{
    tempdir d;
    // Two gaps and a repeated row.
    write_file(d / "gaps.txt", rows(0, 200, 0.01) + rows(210, 200, 0.01) + rows(409, 200, 0.01) +
                                   rows(700, 100, 0.01));
    write_file(d / "foot.txt", rows(0, 300, 0.01) + "END\n1\n2");
    for (const char* n : {"", "64"}) {
        // The four pieces hold 200 + 200 + 200 + 100 = 700 samples, and each join is one uneven
        // step: 1.99 to 2.10 s, 4.09 s twice, and 6.08 to 7.00 s. The repeated time counts as
        // uneven like the gaps.
        args a = {"--json", "--allow-gaps", "-o", "g.psd", "gaps.txt"};
        if (*n) a.insert(a.begin(), {"-n", n});
        const cli_result g = run_cli(d.path(), a);
        EXPECT_EQ(g.status, 0) << g.err;
        EXPECT_TRUE(contains(g.out, "\"samples\":700,")) << g.out;
        EXPECT_TRUE(contains(g.out, ",\"uneven_steps\":3")) << g.out;
        // Takes out --json, which is the first argument, or the third when "-n 64" was put in
        // front of it.
        a.erase(a.begin() + (*n ? 2 : 0));   // the summary instead of JSON
        const cli_result s = run_cli(d.path(), a);
        EXPECT_TRUE(contains(s.out, "  note      3 time steps are not even (the first at line 201), analysed as if "
                                    "they were\n"))
            << s.out;

        // After END come two lines that look like numbers. They must be counted as unread and not
        // taken up as data again, and the last one counts although it has no newline: 3 in all,
        // beside 300 samples.
        args b = {"--json", "--stop-at-text", "-o", "f.psd", "foot.txt"};
        if (*n) b.insert(b.begin(), {"-n", n});
        const cli_result f = run_cli(d.path(), b);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_TRUE(contains(f.out, "\"samples\":300,")) << f.out;
        EXPECT_TRUE(contains(f.out, ",\"lines_unread\":3")) << f.out;
    }
    // From a pipe, the lines after the text are read to the end and counted.
    const cli_result p =
        run_cli(d.path(), {"--json", "--stop-at-text", "-n", "64", "-o", "p.psd", "-"}, read_file(d / "foot.txt"));
    // The lines unread must be the same 3 as from the file, although a pipe cannot be read a
    // second time to count them.
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(contains(p.out, ",\"lines_unread\":3")) << p.out;
}

// A table timed by --rate over 4 MiB, counted first: its times count from
// its first sample, so it is counted in one scan, and it gives the bytes of
// a run in one pass with the segment the count chose; the time column of a
// two-column table is not read.
TEST(CliRecords, ALongTableTimedByTheRate)
{
    tempdir d;
    std::string one;
    std::string two;
    char l[96];
    for (int k = 0; k < 320000; ++k) {
        std::snprintf(l, sizeof l, "%.6e\n", wave(k));
        one += l;
        // The column where the times would stand runs 0, 919, 838, 757 and so on, so any use of it
        // would end the run with a fault. The product is taken in long long because it passes 2.5
        // thousand million, more than a 32-bit int holds.
        std::snprintf(l, sizeof l, "%lld,%.6e\n", (k * 7919LL) % 1000, wave(k));
        two += l;
    }
    write_file(d / "one.txt", one);
    write_file(d / "two.csv", two);
    // Without -n, so the program counts the record and chooses the segment from the count. This
    // output is what the runs below must reproduce.
    const cli_result a =
        run_cli(d.path(), {"--json", "--rate", "2048", "--convention", "standard", "-o", "a.psd", "one.txt"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(contains(a.out, "\"samples\":320000,")) << a.out;
    EXPECT_TRUE(contains(a.out, "\"fs\":2048,")) << a.out;
    const std::size_t at = a.out.find("\"n\":");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the digits between the key, which is 4 characters long, and the next comma. The
    // size is taken from the output and not written here, so the test holds whatever segment the
    // count leads to.
    const std::string n = a.out.substr(at + 4, a.out.find(',', at) - at - 4);
    for (const char* in : {"one.txt", "two.csv"}) {
        SCOPED_TRACE(in);
        const cli_result b = run_cli(d.path(), {"-q", "-n", n, "--rate", "2048", "--convention", "standard", "-o",
                                                "b.psd", in});
        ASSERT_EQ(b.status, 0) << b.err;
        // Equal bytes show two things at once: that counting first changes nothing in the result,
        // and that the two-column table gives the same PSD as the bare amplitudes.
        EXPECT_EQ(read_file(d / "b.psd"), read_file(d / "a.psd"));
    }
}
