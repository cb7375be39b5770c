// The command line's printers, each run on a report value built here: the
// bytes of the summary, the JSON, the csv files, the table and the
// statistics rows, and that they show the report's figures as they are,
// computing none of their own.
#include "cli/report.h"
#include "version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace spectrel;
using namespace spectrel::cli;

namespace {

// Marks a figure the report holds as undefined. The tests below expect it as an empty csv field,
// as null in the JSON and as the word "undefined" in the summary, so it must stay distinct from 0,
// which is printed as 0.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// One channel of four lines, 125 Hz apart, figures chosen by hand (none of
// them what the engine would derive from the others).
input_report small_report()
{
    // Each test takes a fresh copy and changes only the fields it is about. A new field that the
    // printers show needs a value here too if its default would not do for the exact texts
    // compared below.
    input_report r;
    r.input = "rec.txt";
    r.rec.samples = 1000;
    r.rec.t_first = 0.0;
    r.rec.t_last = 0.999;
    r.p = make_plan(8, mean_removal::remove, window_kind::hann);
    r.sample_rate = 1000.0;
    r.dt = 0.001;
    // The confidence is held twice, as 90 here and as 0.9 in ask. The summary shows it as "90 %"
    // while the JSON and the csv show 0.9, so a test that changes one has to change the other with
    // it.
    r.confidence_pct = 90.0;
    r.ask.confidence = 0.9;
    r.unit_known = true;
    r.unit = "g";
    r.psd_unit = "g^2/Hz";
    channel_report c;
    c.label = "0";
    c.output = "rec.psd";
    c.done = true;
    c.sum.df = 125.0;
    c.sum.nave = 249;
    c.sum.nlines = 4;
    // The peak contradicts the lines on purpose: the line at 250 Hz holds 4 and the highest is 8
    // at 375 Hz. A printer that searched the lines itself would print 8 at 375 Hz and fail, where
    // the report says 2 at 250 Hz.
    c.sum.peak = 2.0;
    c.sum.peak_freq = 250.0;
    c.sum.rms = 1.5;
    c.lines = {1.0, 2.0, 4.0, 8.0};
    // The first value is the degrees of freedom, the last two are the factors that turn a line's
    // PSD into its bounds. The line at 125 Hz holds 2, so its csv row ends in 2 x 0.9 = 1.8 and 2
    // x 1.1 = 2.2.
    c.rep.line = {400.0, 0.9, 0.9, 1.1};
    // DC has its own degrees of freedom and factors. Its PSD is 1, so its row shows 200, 0.8 and
    // 1.3, and a printer that used the other lines' figures would show 400, 0.9 and 1.1.
    c.rep.edge = {200.0, 0.9, 0.8, 1.3};
    c.rep.nlines = 4;
    // Fewer than the 10 intervals the test of stationarity takes, so the summary says "not tested"
    // and the JSON gives null for the statistic, the bounds and the verdict.
    c.rep.trend.intervals = 4;
    r.ch.push_back(c);
    return r;
}

// The string starts empty, so the result is exactly what one call of the printer writes and can be
// compared whole.
std::string summary_of(const input_report& r)
{
    std::string s;
    print_summary(r, s);
    return s;
}

std::string json_of(const input_report& r)
{
    std::string s;
    print_json(r, s);
    return s;
}

// Prints the first channel only, because a csv file belongs to one channel. The report must hold
// at least one.
std::string csv_of(const input_report& r)
{
    std::string s;
    print_csv(r, r.ch[0], s);
    return s;
}

// Finds a part anywhere in the text. The callers put "\n" at the start or end of a part where it
// must begin or end a line, so that a longer line holding the same words does not pass for it.
bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Printers, SummaryOfOneChannel)
{
    // The whole text is compared, so a line added, dropped or moved fails as much as a wrong
    // figure. The bounds are given once as factors of the PSD, and DC's own factors do not appear.
    EXPECT_EQ(summary_of(small_report()),
              "rec.txt\n"
              "  record    1000 samples, 0 to 0.999 s, dt 0.001 s (1000 samples/s)\n"
              "  segments  8 samples, df 125 Hz, 249 averages, mean removed, Hann window\n"
              "  dof       400; 90 % bounds of each line: 0.9 to 1.1 times its PSD\n"
              "  peak      250 Hz, 2 g^2/Hz\n"
              "  rms       1.5 g\n"
              "  stationary not tested: 4 intervals, the test takes 10\n"
              "  output    rec.psd\n");
}

TEST(Printers, JsonOfOneChannel)
{
    // The object takes one line and ends in a newline, which is what lets several channels follow
    // one another, one object to a line. The order of the keys is pinned as well.
    EXPECT_EQ(json_of(small_report()),
              "{\"input\":\"rec.txt\",\"output\":\"rec.psd\",\"samples\":1000,\"time_first\":0,\"time_last\":0.999,"
              "\"dt\":0.001,\"sample_rate\":1000,\"n\":8,\"df\":125,\"averages\":249,\"mean_removal\":true,"
              "\"window\":\"hann\",\"peak_frequency\":250,\"peak_psd\":2,\"rms\":1.5,\"dof\":400,\"confidence\":0.9,"
              "\"convention\":\"classic\",\"stationarity\":{\"test\":\"reverse_arrangements\",\"intervals\":4,"
              "\"segments_per_interval\":1,\"alpha\":0.05,\"statistic\":null,\"bounds\":null,\"pass\":null},"
              "\"unit\":\"g\"}\n");
}

// The csv file's rows: each line's frequency, PSD, degrees of freedom and
// bounds (DC with its own), and the profile's level, empty outside its band.
TEST(Printers, CsvRowsAndTheProfilesColumn)
{
    // The same report is printed twice, first without and then with a profile and a max hold, to
    // show that the two extra columns appear only when there is something to put in them.
    input_report r = small_report();
    const std::string plain = csv_of(r);
    EXPECT_TRUE(holds(plain, "\n# dof: 400\n# confidence: 0.9\n# rms: 1.5\n")) << plain;
    EXPECT_TRUE(holds(plain, "\n# unit: \"g\" (psd in g^2/Hz)\n")) << plain;
    EXPECT_TRUE(holds(plain, "\nfrequency,psd,dof,lower,upper\n"
                             "0,1,200,0.8,1.3\n125,2,400,1.8,2.2\n250,4,400,3.6,4.4\n375,8,400,7.2,8.8\n"))
        << plain;
    // The last row is 18 characters long with its newline. Comparing the end of the text shows
    // that nothing follows the rows and that the last one has no extra empty fields.
    EXPECT_EQ(plain.substr(plain.size() - 18), "375,8,400,7.2,8.8\n");

    r.ask.profile_name = "p.txt";
    r.ch[0].rep.judged = true;
    // One level for each line, undefined at 0 and 375 Hz. Those two rows keep the field but leave
    // it empty, as in "1.3,,1.5", so that the max hold after it stays in its own column.
    r.ch[0].rep.profile_level = {nan_value, 1.5, 3.0, nan_value};
    r.ch[0].held = {1.5, 2.5, 4.5, 8.5};
    const std::string judged = csv_of(r);
    EXPECT_TRUE(holds(judged, "\n# profile: \"p.txt\"\n")) << judged;
    EXPECT_TRUE(holds(judged, "\nfrequency,psd,dof,lower,upper,profile,max_hold\n"
                              "0,1,200,0.8,1.3,,1.5\n125,2,400,1.8,2.2,1.5,2.5\n250,4,400,3.6,4.4,3,4.5\n"
                              "375,8,400,7.2,8.8,,8.5\n"))
        << judged;
}

// What the report holds is what is printed: a peak-to-peak, degrees of
// freedom, a unit or an integral's band that no printer derives itself.
TEST(Printers, ShowTheReportsFiguresAsTheyAre)
{
    // With an rms of 1.5, six times it would be 9. The report says 42, and 42 has to come out in
    // the summary, the JSON and the csv alike.
    input_report r = small_report();
    r.ask.integrate = 2;
    r.ch[0].peak_to_peak = 42.0;   // not 6 x rms
    r.ch[0].sum.banded = true;
    r.ch[0].sum.band_low = 125.0;
    r.ch[0].sum.band_high = 250.0;
    // Held without dashes. The JSON gives it as it is, while the summary writes it as the option
    // --fmin.
    r.integral_from = "fmin";
    r.unit = "g*s^2";
    r.psd_unit = "(g*s^2)^2/Hz";
    const std::string s = summary_of(r);
    EXPECT_TRUE(holds(s, "\n  p-p       42 g*s^2 (6 x rms: three sigma either way)\n")) << s;
    EXPECT_TRUE(holds(s, "\n  band      125 to 250 Hz: the integral's peak, rms and p-p (from --fmin to the top)\n"))
        << s;
    EXPECT_TRUE(holds(s, "\n  peak      250 Hz, 2 (g*s^2)^2/Hz\n")) << s;
    const std::string j = json_of(r);
    EXPECT_TRUE(holds(j, ",\"peak_to_peak\":42,\"integral_band\":{\"low\":125,\"high\":250,\"from\":\"fmin\"}")) << j;
    EXPECT_TRUE(holds(j, ",\"dof\":400,")) << j;
    const std::string c = csv_of(r);
    EXPECT_TRUE(holds(c, "\n# peak_to_peak: 42\n# integral_band: 125,250\n")) << c;

    // An integral's band without a line: no rms, no peak-to-peak.
    r.ch[0].rms_none = true;
    EXPECT_TRUE(holds(summary_of(r), "\n  rms       none (no line in the band)\n"));
    // The band's line also speaks of "p-p", so the part starts with a newline and two blanks to
    // match only a line of its own. The summary drops that line, while the JSON and the csv keep
    // the key with null.
    EXPECT_FALSE(holds(summary_of(r), "\n  p-p "));
    EXPECT_TRUE(holds(json_of(r), ",\"rms\":null,"));
    EXPECT_TRUE(holds(json_of(r), ",\"peak_to_peak\":null,"));
    EXPECT_TRUE(holds(csv_of(r), "\n# peak_to_peak: null\n"));

    // The text of the unit is still in the report, so null can only come from this flag.
    r.unit_known = false;
    EXPECT_TRUE(holds(json_of(r), ",\"unit\":null"));
}

// Several channels: a line of each in the summary (a failed one left out),
// one JSON object each, a failure's text in place of the figures.
TEST(Printers, SeveralChannelsAndFailures)
{
    input_report r = small_report();
    r.several = true;
    r.ch[0].label = "x";
    r.ch[0].column = 2;
    r.ch[0].output = "t.x.psd";
    // Copied after x was filled in, so y carries a full set of figures and is marked done. Only
    // its error tells the printers to leave the figures out.
    channel_report y = r.ch[0];
    y.label = "y";
    y.column = 3;
    y.output = "t.y.psd";
    y.error = fail_text("t.y.psd: could not write the PSD");
    r.ch.push_back(y);
    const std::string s = summary_of(r);
    EXPECT_TRUE(holds(s, "\n  column    x (2)\n  peak      250 Hz")) << s;
    // Column 3 is y, the channel that failed. Its number appears nowhere else in the summary, so
    // its absence shows that the whole block was left out.
    EXPECT_FALSE(holds(s, "(3)")) << s;
    const std::string j = json_of(r);
    EXPECT_TRUE(holds(j, "{\"input\":\"rec.txt\",\"column\":\"x\",\"column_number\":2,\"output\":\"t.x.psd\","
                         "\"samples\":1000,"))
        << j;
    // The error follows directly on the output's name and closes the object, so a reader finds no
    // figures beside a failure.
    EXPECT_TRUE(holds(j, "\n{\"input\":\"rec.txt\",\"column\":\"y\",\"column_number\":3,\"output\":\"t.y.psd\","
                         "\"error\":\"t.y.psd: could not write the PSD\"}\n"))
        << j;

    // Changes only the word in front of the label, from "column" to "channel". The label and the
    // number stay.
    r.channels_of_frames = true;
    EXPECT_TRUE(holds(summary_of(r), "\n  channel   x (2)\n"));

    // A failure of the whole input outranks what the channels hold: x loses its figures and y's
    // own error gives way to this one. There is still one object for each channel, so a reader
    // gets as many lines as columns asked for.
    r.error = fail_text("rec.txt: could not read the file");
    EXPECT_EQ(json_of(r),
              "{\"input\":\"rec.txt\",\"column\":\"x\",\"column_number\":2,\"output\":\"t.x.psd\","
              "\"error\":\"rec.txt: could not read the file\"}\n"
              "{\"input\":\"rec.txt\",\"column\":\"y\",\"column_number\":3,\"output\":\"t.y.psd\","
              "\"error\":\"rec.txt: could not read the file\"}\n");
}

// A pair's cross-spectrum file: its rows as the report holds them, an
// error without a bound an empty field.
TEST(Printers, CrossCsvRows)
{
    input_report r = small_report();
    r.ch[0].label = "a";
    // The element pushed is one of the vector's own. push_back allows that even when it has to
    // move its storage. The copy differs from the first channel only in the label set on the next
    // line.
    r.ch.push_back(r.ch[0]);
    r.ch[1].label = "b";
    r.overlap_pct = 50.0;
    cross_report x;
    // The pair names its channels by their places in r.ch, and the labels "a" and "b" in the
    // file's head are looked up through them.
    x.a = 0;
    x.b = 1;
    x.df = 125.0;
    x.nd = 12.5;
    // The values stand in the order of the file's columns. The two undefined errors at the end
    // become two empty fields, so the row ends in "0,,", while the zeros before them are printed
    // as 0.
    x.rows.push_back({0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, nan_value, nan_value});
    x.rows.push_back({125.0, 2.0, -90.0, 0.5, 0.25, 180.0, 4.0, 45.0, 0.125, 0.0625});
    std::string s;
    print_cross_csv(r, x, s);
    EXPECT_TRUE(holds(s, "# input: \"rec.txt\"\n# column_a: \"a\"\n# column_b: \"b\"\n")) << s;
    EXPECT_TRUE(holds(s, "\n# df: 125\n# overlap_pct: 50\n")) << s;
    // The 249 averages are set only in the channels, the 12.5 independent ones only in the pair,
    // so the head draws on both.
    EXPECT_TRUE(holds(s, "\n# averages: 249\n# independent_averages: 12.5\n# unit: \"g\" (csd in g^2/Hz)\n")) << s;
    EXPECT_TRUE(holds(s, "h2_phase,coherence_error,h_error\n0,1,0,0,0,0,0,0,,\n125,2,-90,0.5,0.25,180,4,45,0.125,0.0625\n"))
        << s;
}

// A pair's figures in the summary, the JSON and the csv head: a resonance
// found and the input's own band; a channel without power, every figure
// undefined (empty fields, null, "undefined") with a note naming it; a
// resonance at the band's edge.
TEST(Printers, CrossFiguresDefinedAndUndefined)
{
    input_report r = small_report();
    r.ch[0].label = "base";
    r.ch.push_back(r.ch[0]);
    r.ch[1].label = "resp";
    r.ch[1].output = "rec.resp.psd";
    cross_report x;
    x.a = 0;
    x.b = 1;
    x.done = true;
    x.output = "rec.base-resp.cross.csv";
    x.df = 125.0;
    x.nd = 12.5;
    // At 125 Hz a line, 125 to 375 Hz holds the lines at 125, 250 and 375 Hz, which is the 3 given
    // as band_lines below.
    x.band_low = 125.0;
    x.band_high = 375.0;
    x.mean_coherence = 0.875;
    x.h1_peak = 8.0;
    x.h1_peak_freq = 250.0;
    x.rule = cross_band_rule::input;
    x.band_lines = 3;
    x.coherence_floor = 0.25;
    x.significant_lines = 2;
    x.resonance = resonance_gap::none;
    x.fn = 250.0;
    x.half_power_low = 200.0;
    x.half_power_high = 300.0;
    // These figures agree with one another: 250 / (300 - 200) gives a Q of 2.5, and 1 / (2 x 2.5)
    // gives the damping ratio of 0.2.
    x.q_factor = 2.5;
    x.damping_ratio = 0.2;
    x.rows.push_back({0.0, 1.0, 0.0, 0.5, 1.0, 0.0, 2.0, 0.0, 0.5, 0.25});
    x.rows.push_back({125.0, 2.0, -90.0, 0.5, 0.25, 180.0, 4.0, 45.0, 0.125, 0.0625});
    r.cross.push_back(x);

    cross_report z = x;
    z.output = "rec.resp-base.cross.csv";
    // The pair turned round, so its first channel is "resp". The note on missing power and the
    // words on the band must name that channel and not "base".
    z.a = 1;
    z.b = 0;
    z.power_a = channel_power::zero;
    // Every figure that rests on the missing power is undefined together, which is the state the
    // printers have to expect. The counts of lines and the band's limits stay defined.
    z.mean_coherence = z.h1_peak = z.h1_peak_freq = nan_value;
    z.resonance = resonance_gap::no_peak;
    z.fn = z.half_power_low = z.half_power_high = z.q_factor = z.damping_ratio = nan_value;
    z.significant_lines = 0;
    z.band_lines = 4;
    z.band_low = 125.0;
    z.band_high = 500.0;
    z.rows.clear();
    z.rows.push_back({0.0, 0.0, nan_value, nan_value, nan_value, nan_value, nan_value, nan_value, nan_value,
                      nan_value});
    r.cross.push_back(z);

    cross_report e = x;
    e.output = "rec.base-resp2.cross.csv";
    e.rule = cross_band_rule::given;
    // The peak is still at 250 Hz, in the middle of the band, so the words about the band's edge
    // can come only from this field and not from a comparison made by the printer.
    e.resonance = resonance_gap::edge;
    e.fn = e.half_power_low = e.half_power_high = e.q_factor = e.damping_ratio = nan_value;
    // The band asked for belongs to the whole report, yet x and z must still be explained by their
    // own rule. The words are chosen by each pair's rule and not by whether a band was given.
    r.ask.bands.push_back({125.0, 375.0});
    r.cross.push_back(e);

    const std::string summary = summary_of(r);
    // One text spans all three pairs, so it also checks that they are printed in the order they
    // were added, with nothing between them. The names come from a and b, the file from output:
    // the third still says "resp" though its file is named resp2.
    EXPECT_TRUE(holds(summary,
                      "  cross     base to resp, in rec.base-resp.cross.csv\n"
                      "            mean coherence 0.875 over 125 to 375 Hz; |H1| peak 8 at 250 Hz\n"
                      "            lines     3, where base has its power (its PSD within 20 dB of its level, a "
                      "running median of 9 lines); 2 above coherence 0.25, chance's 95 % level\n"
                      "            resonance fn 250 Hz, Q 2.5, damping ratio 0.2 (half-power points 200 and 300 Hz)\n"
                      "  cross     resp to base, in rec.resp-base.cross.csv\n"
                      "            mean coherence undefined over 125 to 500 Hz; |H1| peak undefined\n"
                      "            lines     4, every line, resp having no band of its own; 0 above coherence 0.25, "
                      "chance's 95 % level\n"
                      "            resonance undefined: |H1| is undefined or 0 over the band\n"
                      "            note      resp has no power (every line 0): coherence, H1 and H2 are undefined at "
                      "every line\n"
                      "  cross     base to resp, in rec.base-resp2.cross.csv\n"
                      "            mean coherence 0.875 over 125 to 375 Hz; |H1| peak 8 at 250 Hz\n"
                      "            lines     3, the band of --band; 2 above coherence 0.25, chance's 95 % level\n"
                      "            resonance undefined: |H1|'s peak is at the band's edge\n"))
        << summary;

    const std::string json = json_of(r);
    // The half-power points are an array of two. Where nothing is wrong, the JSON still has both
    // keys for remarks, with null and an empty list.
    EXPECT_TRUE(holds(json, "\"h1_peak_frequency\":250,\"independent_averages\":12.5,\"band_rule\":\"input\","
                            "\"band_reason\":\"where base has its power (its PSD within 20 dB of its level, a "
                            "running median of 9 lines)\",\"band_lines\":3,\"coherence_floor\":0.25,"
                            "\"significant_lines\":2,\"fn\":250,\"q\":2.5,\"damping_ratio\":0.2,\"half_power\":[200,"
                            "300],\"resonance_note\":null,\"notes\":[]}"))
        << json;
    // An undefined pair of half-power points is a single null, not an array of two nulls.
    EXPECT_TRUE(holds(json, "\"mean_coherence\":null,\"h1_peak\":null,\"h1_peak_frequency\":null,"
                            "\"independent_averages\":12.5,\"band_rule\":\"input\",\"band_reason\":\"every line, resp "
                            "having no band of its own\",\"band_lines\":4,\"coherence_floor\":0.25,"
                            "\"significant_lines\":0,\"fn\":null,\"q\":null,\"damping_ratio\":null,\"half_power\":null,"
                            "\"resonance_note\":\"|H1| is undefined or 0 over the band\",\"notes\":[\"resp has no power "
                            "(every line 0): coherence, H1 and H2 are undefined at every line\"]}"))
        << json;
    EXPECT_TRUE(holds(json, "\"band_rule\":\"band\",\"band_reason\":\"the band of --band\"")) << json;

    std::string c;
    print_cross_csv(r, x, c);
    // The csv's head differs from the JSON here: with a resonance found and no notes, both remarks
    // are left out, and "# transfer" follows directly on the half-power points.
    EXPECT_TRUE(holds(c, "# h1_peak_frequency: 250\n# band_rule: input\n# band_reason: \"where base has its power "
                         "(its PSD within 20 dB of its level, a running median of 9 lines)\"\n"
                         "# band_lines: 3\n# coherence_floor: 0.25\n# significant_lines: 2\n# fn: 250\n# q: 2.5\n"
                         "# damping_ratio: 0.2\n# half_power: 200,300\n# transfer: "))
        << c;
    std::string u;
    print_cross_csv(r, z, u);
    EXPECT_TRUE(holds(u, "# mean_coherence: null\n# h1_peak: null\n# h1_peak_frequency: null\n")) << u;
    EXPECT_TRUE(holds(u, "# fn: null\n# q: null\n# damping_ratio: null\n# half_power: null\n"
                         "# resonance_note: \"|H1| is undefined or 0 over the band\"\n"
                         "# note: \"resp has no power (every line 0): coherence, H1 and H2 are undefined at every "
                         "line\"\n# transfer: "))
        << u;
    // The frequency and the cross-spectrum's 0 are printed, and the eight undefined values leave
    // eight commas. The row has the same number of fields as a full one.
    EXPECT_TRUE(holds(u, "h_error\n0,0,,,,,,,,\n")) << u;
}

// The octave bands' file names the column only among several; the table
// of segment sizes; a statistics row.
TEST(Printers, OctavesTableAndStatistics)
{
    input_report r = small_report();
    r.ask.octave = 3;
    // The fourth value, 1.5625, is the square of the rms of 1.25 and has no column. The row goes
    // from the upper edge straight to the rms.
    r.ch[0].rep.octaves.push_back({250.0, 222.7, 280.6, 1.5625, 1.25, 0.5});
    std::string one;
    print_octave_csv(r, r.ch[0], one);
    EXPECT_EQ(one, "# input: \"rec.txt\"\n# bands: 1/3 octave, IEC 61260-1 base 10\n# df: 125\n"
                   "# convention: classic\n# unit: \"g\" (rms in g, psd in g^2/Hz)\n"
                   "# program: spectrel " SPECTREL_VERSION "\ncenter,low,high,rms,psd\n250,222.7,280.6,1.25,0.5\n");
    r.several = true;
    r.ch[0].label = "x";
    std::string several;
    print_octave_csv(r, r.ch[0], several);
    EXPECT_TRUE(holds(several, "# input: \"rec.txt\"\n# column: \"x\"\n# bands:")) << several;

    // The table takes these figures and not those set by small_report: it shows dt 0.000999 and
    // 1001.001 samples/s, where the report itself has 0.001 and 1000.
    r.rec.fig.N = 1000;
    r.rec.fig.t_last = 0.999;
    r.rec.fig.h = 0.000999;
    r.rec.fig.r = 1001.001;
    r.rec.fig.nrows = 1;
    r.rec.fig.rows[0] = {1, 142.857, 8, 249, 498, 0.007, 0.0634};
    std::string table;
    print_table(r, table);
    EXPECT_EQ(table, "rec.txt\n"
                     "  record    1000 samples, 0 to 0.999 s, dt 0.000999 s, sr 1001.001 samples/s\n"
                     "       n     df (Hz)  segments       dof    duration  std error\n"
                     "       8     142.857       249       498      0.0070     0.0634\n");

    // The rows are added to the end of the text, so the header and both rows can be compared as
    // one file.
    std::string rows = stats_header;
    print_stats_row(3, {0.5, 2.0, 3.0, 3.25}, rows);
    // Each number is written with as few digits as read back to the same value. 0.1 stays 0.1,
    // where a fixed 17 digits would give 0.10000000000000001, while 0.30000000000000004 needs all
    // of its digits. The tiny mean must not be rounded to 0.
    print_stats_row(4, {-1e-300, 0.1, 0.30000000000000004, 3.0}, rows);
    EXPECT_EQ(rows, "segment,mean,std_dev,rms,kurtosis\n3,0.5,2,3,3.25\n4,-1e-300,0.1,0.30000000000000004,3\n");
}
