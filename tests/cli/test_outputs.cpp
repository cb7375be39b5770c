// The outputs of a run, planned once: every name from the options and the
// channels' labels, and every refusal (an output that is an input, the
// profile, another output, one an earlier input wrote, the pairs' columns,
// a name without {col} for several channels), in a folder of the test's.
#include "cli/outputs.h"

#include "cli/report.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace spectrel;
using namespace spectrel::cli;
using testsupport::tempdir;
using testsupport::write_file;

namespace {

// The report of input `name` before its run: its channels by column
// number and label (none: one channel of a record of pairs, its amplitudes
// the record's column 2), each numbered as the record numbers it.
input_report channels_of(const std::string& name, const std::vector<std::pair<int, std::string>>& cols)
{
    input_report r;
    r.input = name;
    if (cols.empty()) {
        channel_report c;
        c.label = "0";
        c.number = 2;
        r.ch.push_back(c);
    }
    for (const auto& [col, label] : cols) {
        channel_report c;
        c.column = c.number = col;
        c.label = label;
        r.ch.push_back(c);
    }
    r.several = r.ch.size() > 1;
    return r;
}

struct planned {
    input_report r;
    std::string refusal;
};

planned plan_of(input_report r, const options& o, const std::vector<written_output>& written = {})
{
    output_context cx;
    cx.written = &written;
    const std::string why = text_of(plan_outputs(r, o, cx));
    return {r, why};
}

options with_columns(std::vector<int> acols)
{
    options o;
    o.columns = true;
    o.acols = std::move(acols);
    return o;
}

}  // namespace

// The names: next to the input by default (its stem, the label of each of
// several channels), {col} replaced, a label "-" a file, "-o -" standard
// output, the octave bands' and spectrograms' names, the pairs' files.
TEST(Outputs, Names)
{
    tempdir d;
    const std::string in = d / "rec.txt";
    {
        const planned p = plan_of(channels_of(in, {}), options{});
        ASSERT_EQ(p.refusal, "");
        EXPECT_EQ(p.r.ch[0].output, d / "rec.psd");
        EXPECT_EQ(p.r.ch[0].stats, "");
        EXPECT_EQ(p.r.ch[0].octave_output, "");
    }
    {
        options o;
        o.csv = true;
        o.octave = 3;
        o.stats = d / "s.csv";
        const planned p = plan_of(channels_of(in, {}), o);
        ASSERT_EQ(p.refusal, "");
        EXPECT_EQ(p.r.ch[0].output, d / "rec.psd.csv");
        EXPECT_EQ(p.r.ch[0].octave_output, d / "rec.oct3.csv");
        EXPECT_EQ(p.r.ch[0].stats, d / "s.csv");
    }
    {
        options o = with_columns({2, 3});
        o.spectrogram = d / "g.{col}.npy";
        o.octave = 6;
        o.octave_file = d / "o.{col}.csv";
        o.conv = convention::standard;
        o.cross = {{"x", "3"}};
        const planned p = plan_of(channels_of(in, {{2, "x"}, {3, "-"}}), o);
        ASSERT_EQ(p.refusal, "");
        EXPECT_EQ(p.r.ch[0].output, d / "rec.x.psd");
        EXPECT_EQ(p.r.ch[1].output, d / "rec.-.psd");
        EXPECT_EQ(p.r.ch[0].spectrogram, d / "g.x.npy");
        EXPECT_EQ(p.r.ch[1].octave_output, d / "o.-.csv");
        ASSERT_EQ(p.r.cross.size(), 1u);
        EXPECT_EQ(p.r.cross[0].a, 0);
        EXPECT_EQ(p.r.cross[0].b, 1);
        EXPECT_EQ(p.r.cross[0].output, d / "rec.x--.cross.csv");
    }
    {
        options o = with_columns({2});
        o.have_output = true;
        o.output = "{col}";
        const planned made = plan_of(channels_of(in, {{2, "-"}}), o);
        EXPECT_EQ(made.r.ch[0].output, "./-");
        o.output = "-";
        o.columns = false;
        const planned asked = plan_of(channels_of(in, {}), o);
        EXPECT_EQ(asked.refusal, "");
        EXPECT_EQ(asked.r.ch[0].output, "-");
    }
}

// Standard input's files of a pair and of each channel's shock response
// spectrum go beside the output, whose {col} stands for the pair's or the
// channel's label (never a literal "{col}" in a name).
TEST(Outputs, StandardInputsFilesBesideTheOutput)
{
    tempdir d;
    struct c {
        std::string output;
        std::string cross;
        std::string srs_zero;
    };
    const std::vector<c> cases = {
        {d / "z.{col}.psd", d / "z.zero-a.cross.csv", d / "z.zero.srs.csv"},
        {d / "z.psd.{col}", d / "z.psd.zero-a.cross.csv", d / "z.psd.zero.srs.csv"},
        {d / "{col}.psd", d / "zero-a.cross.csv", d / "zero.srs.csv"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.output);
        options o = with_columns({2, 3});
        o.have_output = true;
        o.output = k.output;
        o.conv = convention::standard;
        o.cross = {{"zero", "a"}};
        o.srs = true;
        const planned p = plan_of(channels_of("-", {{2, "zero"}, {3, "a"}}), o);
        ASSERT_EQ(p.refusal, "");
        ASSERT_EQ(p.r.cross.size(), 1u);
        EXPECT_EQ(p.r.cross[0].output, k.cross);
        EXPECT_EQ(p.r.ch[0].srs_output, k.srs_zero);
    }
}

// Each refusal's text, the first met in the order the checks are made.
TEST(Outputs, Refusals)
{
    tempdir d;
    const std::string in = d / "rec.txt";
    const std::string profile = d / "p.txt";
    write_file(in, "0 1\n1 2\n");
    write_file(profile, "10 1\n100 1\n");
    struct c {
        const char* name;
        options o;
        std::vector<std::pair<int, std::string>> cols;
        std::string refusal;
    };
    options output_is_input;
    output_is_input.inputs = {in};
    output_is_input.have_output = true;
    output_is_input.output = in;
    options stats_is_psd;
    stats_is_psd.stats = d / "rec.psd";
    options octave_is_profile;
    octave_is_profile.profile = profile;
    octave_is_profile.octave = 3;
    octave_is_profile.octave_file = profile;
    options stats_is_profile;
    stats_is_profile.profile = profile;
    stats_is_profile.stats = profile;
    options spectrogram_is_input = with_columns({2, 3});
    spectrogram_is_input.inputs = {in};
    spectrogram_is_input.spectrogram = in;
    options one_spectrogram = with_columns({2, 3});
    one_spectrogram.spectrogram = d / "g.csv";
    options cross_not_analysed = with_columns({2, 3});
    cross_not_analysed.conv = convention::standard;
    cross_not_analysed.cross = {{"2", "5"}};
    options no_folder;
    no_folder.have_output = true;
    no_folder.output = d / "none/x.psd";
    const c cases[] = {
        {"output is the input", output_is_input, {}, in + ": the output would replace the input " + in},
        {"stats is the PSD", stats_is_psd, {}, d / "rec.psd" + ": the statistics file would replace the PSD file"},
        {"octave file is the profile", octave_is_profile, {},
         profile + ": the octave band file would replace the profile " + profile},
        {"stats is the profile", stats_is_profile, {},
         profile + ": the statistics file would replace the profile " + profile},
        {"spectrogram is the input", spectrogram_is_input, {{2, "a"}, {3, "b"}},
         in + ": the spectrogram would replace the input " + in},
        {"one spectrogram for two columns", one_spectrogram, {{2, "a"}, {3, "b"}},
         d / "g.csv" + ": the spectrogram of column b would replace the spectrogram of column a: put {col} in the name"},
        {"cross of a column not analysed", cross_not_analysed, {{2, "a"}, {3, "b"}},
         "--cross 2,5: 5 is not a column analysed (-c)"},
        {"no such folder", no_folder, {}, d / "none/x.psd" + ": cannot write the output file: no folder " + d / "none"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(plan_of(channels_of(in, k.cols), k.o).refusal, k.refusal);
    }
}

// An output an earlier input of the run put in place is not replaced.
TEST(Outputs, AnEarlierInputsOutput)
{
    tempdir d;
    const std::string first = d / "rec.txt";
    const std::string second = d / "./rec.dat";
    options o;
    const std::vector<written_output> written = {{d / "rec.psd", first}};
    EXPECT_EQ(plan_of(channels_of(second, {}), o, written).refusal,
              d / "./rec.psd" + ": the PSD file of " + second + " would replace the output of " + first +
                  " written in this run (" + d / "rec.psd" + ")");
    EXPECT_EQ(plan_of(channels_of(second, {}), o).refusal, "");
}

// Several channels of a record of frames need {col} in every name given
// for one output per channel; one channel, or --table, does not.
TEST(Outputs, SeveralChannelsNeedCol)
{
    struct c {
        const char* name;
        bool have_output;
        const char* output;
        const char* stats;
        const char* octave_file;
        int channels;
        bool table;
        const char* refusal;
        const char* spectrogram = "";
    };
    const c cases[] = {
        {"defaults", false, "", "", "", 2, false, ""},
        {"spectrogram without", true, "{col}.psd", "", "", 2, false,
         "s.wav: --spectrogram: the record has 2 channels: the name must hold {col} (or choose one with --pick K)",
         "rec.sg.npy"},
        {"spectrogram with col", true, "{col}.psd", "", "", 2, false, "", "rec.{col}.npy"},
        {"output with col", true, "x.{col}.psd", "", "", 2, false, ""},
        {"output without", true, "x.psd", "", "", 2, false,
         "s.wav: --output: the record has 2 channels: the name must hold {col} (or choose one with --pick K)"},
        {"standard output", true, "-", "", "", 3, false,
         "s.wav: --output: the record has 3 channels: the name must hold {col} (or choose one with --pick K)"},
        {"stats without", false, "", "s.csv", "", 2, false,
         "s.wav: --stats: the record has 2 channels: the name must hold {col} (or choose one with --pick K)"},
        {"octave file without", true, "{col}.psd", "{col}.csv", "o.csv", 2, false,
         "s.wav: --octave-file: the record has 2 channels: the name must hold {col} (or choose one with --pick K)"},
        {"one channel", true, "x.psd", "s.csv", "o.csv", 1, false, ""},
        {"the table only", true, "x.psd", "", "", 2, true, ""},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        options o;
        o.have_output = k.have_output;
        o.output = k.output;
        o.stats = k.stats;
        o.octave_file = k.octave_file;
        o.spectrogram = k.spectrogram;
        o.table = k.table;
        EXPECT_EQ(text_of(col_refusal(o, "s.wav", k.channels)), k.refusal);
    }
}
