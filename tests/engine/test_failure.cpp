// The failure value's texts: every kind has its words, the templates fill
// from the failure's figures and the context a front end passes, and the
// command line's texts (its context: the input's name, column labels, the
// options' hints) are the ones it has always printed.
#include "engine/analysis.h"
#include "engine/failure.h"
#include "engine/pipeline.h"
#include "engine/source/columns.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace spectrel;

namespace {

std::vector<fault> all_kinds()
{
    std::vector<fault> k;
    for (int q = 0; q < static_cast<int>(fault::kinds); ++q) k.push_back(static_cast<fault>(q));
    return k;
}

// A failure with every figure set, so that a template that takes a figure
// shows it.
failure full(fault kind)
{
    failure f;
    f.kind = kind;
    f.sample = 12;
    f.line = 34;
    f.detail = 1;
    f.extra = 3;
    f.x = 0.0125;
    f.y = 0.01;
    f.quote[0] = 'x';
    f.quote_size = 1;
    f.offset = 5;
    f.text = "the reader's words";
    return f;
}

// The context the command line gives a table of three channels with a
// header, columns asked by number and by name.
struct cli_context {
    column_choice asked;
    failure_context c;
    explicit cli_context(bool several)
    {
        asked.count = 3;
        asked.number[0] = 1;
        asked.number[1] = 0;
        asked.name[1] = "acc z";
        asked.number[2] = 7;
        c.input = several ? "t.csv" : "rec.txt";
        c.segment = 1024;
        c.channels = several ? std::vector<std::string>{"column 2", "column 5", "column 7"}
                             : std::vector<std::string>{"column 0"};
        c.asked = &asked;
        c.columns = several ? std::vector<int>{1, 2, 5, 7} : std::vector<int>{1, 2};
        c.header = several ? "time,\"acc \"\"x\"\"\",acc\\y,z" : "";
        c.scaling = "--integrate 0";
        c.hints = true;
    }
};

failure at(fault kind, std::int64_t sample, std::int64_t line)
{
    failure f;
    f.kind = kind;
    f.sample = sample;
    f.line = line;
    return f;
}

failure with(fault kind, std::int64_t detail, std::int64_t extra = 0)
{
    failure f;
    f.kind = kind;
    f.detail = detail;
    f.extra = extra;
    return f;
}

failure step(std::int64_t sample, std::int64_t line, double x, double y)
{
    failure f = at(fault::uneven_step, sample, line);
    f.x = x;
    f.y = y;
    return f;
}

failure at_line(failure f, std::int64_t line)
{
    f.line = line;
    return f;
}

failure quoting(const std::string& q, std::int64_t sample, std::int64_t line)
{
    failure f = at(fault::stray_text, sample, line);
    for (std::size_t k = 0; k < q.size(); ++k) f.quote[k] = q[k];
    f.quote_size = q.size();
    return f;
}

failure told_at(std::int64_t offset, const char* text)
{
    failure f = fail_text(text);
    f.offset = offset;
    return f;
}

}  // namespace

// Every kind has its words in the table, in the table's place for it, by a
// name of its own; none has a word the templates do not know, and every
// part in brackets closes.
TEST(FailureWords, EveryKindHasItsWords)
{
    std::set<std::string> names;
    cli_context cli(true);
    for (const fault k : all_kinds()) {
        const fault_words& w = words_of(k);
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.kind, k);
        EXPECT_TRUE(names.insert(w.name).second) << "a second kind named " << w.name;
        if (k == fault::none) {
            EXPECT_EQ(failure_text(failure{}), "");
            continue;
        }
        EXPECT_STRNE(w.text, "");
        for (const failure_context& c : {failure_context{}, cli.c}) {
            const std::string text = failure_text(full(k), c);
            EXPECT_EQ(text.find("{?"), std::string::npos) << text;
            EXPECT_EQ(text.find('{'), std::string::npos) << text;
            EXPECT_EQ(text.find('['), std::string::npos) << text;
            EXPECT_FALSE(text.empty());
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(fault::kinds));
}

// The command line's texts, byte for byte as it has printed them: with the
// input's name and line, its column labels when there are several, the
// columns as asked and the header's names, and the options that help.
TEST(FailureWords, TheCommandLinesTexts)
{
    struct text_case {
        bool several;
        failure f;
        const char* want;
    };
    const text_case cases[] = {
        {false, with(fault::too_few, 0), "rec.txt: the record holds fewer than two (time, amplitude) samples"},
        {false, at(fault::time_not_finite, 123456789012, 77),
         "rec.txt:77: the time of sample 123456789012 is not a finite number"},
        {false, at(fault::time_not_finite, 1, 0), "rec.txt: the time of sample 1 is not a finite number"},
        {false, at(fault::time_backwards, 3, 4), "rec.txt:4: the time of sample 3 is earlier than the time before it"},
        {false, with(fault::no_advance, 0), "rec.txt: the time stamps do not advance"},
        {false, with(fault::first_segment_flat, 0), "rec.txt: the time stamps of the first segment do not advance"},
        {false, at_line(with(fault::amplitude_not_finite, 0), 77),
         "rec.txt:77: the amplitude of sample 0 is not a finite number"},
        {true, at_line(with(fault::amplitude_not_finite, 2), 77),
         "t.csv:77: the amplitude of sample 0 in column 7 is not a finite number"},
        {false, at(fault::too_long, 5, 6), "rec.txt:6: a number of sample 5 is too long to read"},
        {false, with(fault::read_error, 0), "rec.txt: could not read the file"},
        {false, at(fault::bad_line, 0, 77), "rec.txt:77: the line does not hold columns 1 and 2 as numbers"},
        {true, at(fault::bad_line, 0, 77), "t.csv:77: the line does not hold columns 1, 2, 5 and 7 as numbers"},
        {false, with(fault::ns_error, 1),
         "rec.txt: two samples per segment leave a half segment of one sample; choose -n 4 or more"},
        {false, with(fault::first_segment_short, 0), "rec.txt: the record ended before the first segment was full"},
        {false, with(fault::longer_than_record, 2),
         "rec.txt: a segment of 1024 samples is longer than the record (2 samples)"},
        {false, with(fault::changed, 0), "rec.txt: the file changed while it was read"},
        {false, with(fault::overflow, 0),
         "rec.txt: the amplitudes are too large for the transform (the PSD would not be finite)"},
        {true, with(fault::overflow, 1),
         "t.csv: the amplitudes in column 5 are too large for the transform (the PSD would not be finite)"},
        {false, with(fault::too_small, 0),
         "rec.txt: the amplitudes are too small for the transform: in single precision its values would be below "
         "1.17549e-38, where digits are lost; scale the record up (e.g. write it in smaller units)"},
        {true, with(fault::too_small, 1),
         "t.csv: the amplitudes in column 5 are too small for the transform: in single precision its values would "
         "be below 1.17549e-38, where digits are lost; scale the record up (e.g. write it in smaller units)"},
        {false, quoting(std::string("a\"b\\c\0d\x7f\xff\te", 11), 123456789012, 77),
         "rec.txt:77: the line is not data: \"a\\\"b\\\\c\\x00d\\x7F\\xFF\\x09e\", after 123456789011 samples; "
         "--skip-text skips such lines, --stop-at-text ends the record at one"},
        {false, quoting("", 1, 0),
         "rec.txt: the line is not data: \"\", after 0 samples; --skip-text skips such lines, --stop-at-text ends "
         "the record at one"},
        {false, step(123456789012, 77, 0.0125, 1.0 / 3.0),
         "rec.txt:77: the time step 0.0125 s puts sample 123456789012 more than half an interval off the record's "
         "even grid (interval 0.333333 s): a gap, or times written with too few digits; --at-gaps split analyses "
         "the stretches between gaps, --allow-gaps joins them, --rate HZ takes the times from a rate"},
        {false, step(1, 0, 0.0, 0.01),
         "rec.txt: the time of sample 1 repeats the time before it: a repeated row, or times written with too few "
         "digits; give the sample rate with --rate HZ, or --allow-gaps to analyse anyway"},
        {false, step(9, 10, 0.01, 0.0),
         "rec.txt:10: the time of sample 9 repeats the time before it: a repeated row, or times written with too "
         "few digits; give the sample rate with --rate HZ, or --allow-gaps to analyse anyway"},
        {false, at_line(with(fault::field_count, 2, 3), 77), "rec.txt:77: the line has 2 fields, the record's rows 3"},
        {false, at_line(with(fault::field_count, 1, 1), 8), "rec.txt:8: the line has 1 field, the record's rows 1"},
        {false, at_line(with(fault::empty_field, 2), 77), "rec.txt:77: column 2 is empty"},
        {false, at_line(with(fault::no_such_column, 2, 3), 77),
         "rec.txt:77: there is no column 2: the table's rows have 3 fields"},
        {false, at_line(with(fault::no_such_column, 1, 1), 1),
         "rec.txt:1: there is no column 1: the table's rows have 1 field"},
        {true, with(fault::unknown_name, 1),
         "t.csv: no column is named 'acc z'; the header's names: \"time\", \"acc \\\"x\\\"\", \"acc\\\\y\", \"z\""},
        {true, with(fault::unknown_name, 2),
         "t.csv: no column is named 7; the header's names: \"time\", \"acc \\\"x\\\"\", \"acc\\\\y\", \"z\""},
        {false, with(fault::unknown_name, 1), "rec.txt: no column is named 'acc z'; the header's names: "},
        {true, with(fault::no_header, 1), "t.csv: the table has no header to find column 'acc z' in"},
        {true, with(fault::no_header, 0), "t.csv: the table has no header to find column 1 in"},
        {false, at_line(with(fault::wide_table, 2), 77),
         "rec.txt:77: the table's first row has 2 fields; choose the time and amplitude columns with -c T,A"},
        {false, at_line(with(fault::one_column, 1), 77),
         "rec.txt:77: the table has one column and no times: give its sample rate with --rate HZ"},
        {false, at(fault::decimal_commas, 0, 77),
         "rec.txt:77: the numbers seem to be written with decimal commas; --decimal-comma reads them (or write "
         "them with decimal points, e.g. with tr , .)"},
        {false, at(fault::line_too_long, 0, 77), "rec.txt:77: the line is longer than 64 KiB"},
        {true, with(fault::same_column, 1, 3), "t.csv: column 'acc z' is column 3, asked for already"},
        {false, with(fault::no_whole_stretch, 2, 3),
         "rec.txt: gaps split the record into 2 even stretches, and none holds a segment of 1024 samples (the "
         "longest: 3); choose a smaller -n"},
        {false, with(fault::scaled_too_large, 0),
         "rec.txt: --integrate 0 makes the PSD too large: its lines would not be finite numbers"},
        {true, with(fault::scaled_too_large, 2),
         "t.csv: --integrate 0 makes the PSD of column 7 too large: its lines would not be finite numbers"},
        {true, with(fault::scaled_too_small, 1, 3),
         "t.csv: --integrate 0 makes the PSD of column 5 too small: 3 of its lines would be 0 or below "
         "2.22507e-308, where digits are lost"},
        {false, told_at(0, "the reader's words: 100%"), "rec.txt: byte 0: the reader's words: 100%"},
        {false, told_at(-1, "the reader's words"), "rec.txt: the reader's words"},
        {false, told_at(-1, ""), "rec.txt: "},
    };
    for (const text_case& cs : cases) {
        SCOPED_TRACE(cs.want);
        const cli_context cli(cs.several);
        EXPECT_EQ(failure_text(cs.f, cli.c), cs.want);
    }
}

// Without a front end's context the text is the engine's words alone: no
// name (a line is said as one), no channel, the column by its place among
// those asked, no hint.
TEST(FailureWords, TheEnginesOwnWords)
{
    struct text_case {
        failure f;
        const char* want;
    };
    const text_case cases[] = {
        {at(fault::time_backwards, 3, 4), "line 4: the time of sample 3 is earlier than the time before it"},
        {at(fault::time_backwards, 3, 0), "the time of sample 3 is earlier than the time before it"},
        {with(fault::overflow, 1), "the amplitudes are too large for the transform (the PSD would not be finite)"},
        {with(fault::ns_error, 1), "two samples per segment leave a half segment of one sample"},
        {with(fault::longer_than_record, 40), "a segment is longer than the record (40 samples)"},
        {with(fault::unknown_name, 1), "no column is named (asked #2)"},
        {at(fault::bad_line, 0, 9), "line 9: the line does not hold its columns as numbers"},
        {with(fault::scaled_too_large, 0),
         "the gain and integrals asked makes the PSD too large: its lines would not be finite numbers"},
        {fail_no_memory(), "out of memory: the analysis could not have the memory it needs"},
    };
    for (const text_case& cs : cases) {
        SCOPED_TRACE(cs.want);
        EXPECT_EQ(failure_text(cs.f), cs.want);
    }
}

// A part in brackets is left out when a word in it has nothing to say, and
// kept whole otherwise; a figure's noun follows it.
TEST(FailureWords, TemplatesFill)
{
    failure f = with(fault::told, 1, 2);
    f.text = "a {word} and [brackets] of its own";
    failure_context c;
    EXPECT_EQ(fill("[byte {offset}: ]{text}", f, c), "a {word} and [brackets] of its own");
    f.offset = 0;
    EXPECT_EQ(fill("[byte {offset}: ]end", f, c), "byte 0: end");
    EXPECT_EQ(fill("{detail:field}, {extra:row}", f, c), "1 field, 2 rows");
    EXPECT_EQ(fill("in[ {input}]: x", f, c), "in: x");
    c.input = "a.txt";
    EXPECT_EQ(fill("in[ {input}]: x", f, c), "in a.txt: x");
    EXPECT_EQ(fill("{nothing}", f, c), "{?nothing}");
    c.channels = {"left", "right"};
    EXPECT_EQ(fill("the PSD[ of {channel}]", f, c), "the PSD of right");
    c.channels = {"left"};
    f.detail = 0;
    EXPECT_EQ(fill("the PSD[ of {channel}]", f, c), "the PSD");
}

// A source that knows more of its failure gives it whole, placed at the
// caller's sample and line; a bare kind is a failure of that kind alone.
TEST(FailureWords, FailuresOfAKindAndWhatIsKnownOfThem)
{
    failure known = quoting("logger restart", 0, 3);
    known.detail = 9;
    const failure f = fail_known(fault::stray_text, known, 41, 42);
    EXPECT_EQ(f.kind, fault::stray_text);
    EXPECT_EQ(f.sample, 41);
    EXPECT_EQ(f.line, 42);
    EXPECT_EQ(f.detail, 9);
    EXPECT_EQ(std::string(f.quote, f.quote_size), "logger restart");

    const failure bare = fail_known(fault::bad_line, known, 5, 6);
    EXPECT_EQ(bare.kind, fault::bad_line);
    EXPECT_EQ(bare.sample, 5);
    EXPECT_EQ(bare.line, 6);
    EXPECT_EQ(bare.detail, 0);
    EXPECT_EQ(bare.quote_size, 0u);

    // A front end's own refusal, whole and unshortened.
    const std::string name(300, 'n');
    const failure t = fail_text(name + ": could not write the PSD");
    EXPECT_EQ(t.kind, fault::told);
    EXPECT_EQ(failure_text(t), name + ": could not write the PSD");
    // A reader's printf-style words keep their first 199 bytes.
    EXPECT_EQ(fail_told(-1, "%s", name.c_str()).text, name.substr(0, 199));
}

namespace {

// An observer that has memory fail at one of the run's events: when the
// record is counted, when a segment is read, or when a PSD opens.
class failing_at final : public observer {
public:
    enum class when { never, counted, segment, psd };
    explicit failing_at(when w) : w_(w) {}
    plan choice = make_plan(16384, mean_removal::remove, window_kind::hann);
    int psds = 0;

    bool counted(const record_figures&, plan& p) override
    {
        if (w_ == when::counted) throw std::bad_alloc();
        p = choice;
        return true;
    }
    // The second: the first is with the transform thread meanwhile.
    void segment_read(int, std::int32_t k, const segment&, const timing&) override
    {
        if (w_ == when::segment && k == 2) throw std::bad_alloc();
    }
    bool psd_open(int, const outcome&) override
    {
        if (w_ == when::psd) throw std::bad_alloc();
        ++psds;
        return true;
    }

private:
    when w_;
};

workspace& memory_workspace()
{
    static auto ws = std::make_unique<workspace>();
    return *ws;
}

// 40000 samples: segments of 16384 go to the transform thread.
outcome run_failing(failing_at& obs, bool one_pass)
{
    std::FILE* f = testsupport::text_file(
        testsupport::record(40000, 0.001, [](int i) { return std::sin(0.37 * i) + 0.1 * std::cos(2.1 * i); }));
    record_input in;
    in.f = f;
    request rq;
    if (one_pass) rq.p = obs.choice;
    const outcome r = analyse(in, rq, memory_workspace(), obs);
    std::fclose(f);
    return r;
}

class throwing_task final : public side_task {
public:
    void run() override { throw std::bad_alloc(); }
};

}  // namespace

// Memory that fails anywhere in a run (the observer's events stand for any
// allocation of it) ends the run with an out_of_memory failure, not an
// exception; the workspace serves the next run as before.
TEST(OutOfMemory, ARunThatFindsNoMemoryFailsWithItsFailure)
{
    failing_at whole(failing_at::when::never);
    const outcome before = run_failing(whole, false);
    ASSERT_EQ(before.fail.kind, fault::none);
    ASSERT_EQ(whole.psds, 1);
    using w = failing_at::when;
    for (const w at : {w::counted, w::segment, w::psd}) {
        for (const bool one_pass : {false, true}) {
            if (at == w::counted && one_pass) continue;   // one pass counts nothing
            SCOPED_TRACE(::testing::Message() << static_cast<int>(at) << (one_pass ? " one pass" : " counted"));
            failing_at obs(at);
            const outcome r = run_failing(obs, one_pass);
            EXPECT_EQ(r.fail.kind, fault::out_of_memory);
            EXPECT_EQ(obs.psds, 0);
            EXPECT_EQ(failure_text(r.fail), "out of memory: the analysis could not have the memory it needs");
        }
        failing_at again(failing_at::when::never);
        const outcome after = run_failing(again, false);
        EXPECT_EQ(after.fail.kind, fault::none);
        EXPECT_EQ(again.psds, 1);
        EXPECT_EQ(after.rec.samples, before.rec.samples);
    }
}

// What a task run on the transform thread throws (the run's storage it was
// to make) comes back to the caller from the next submit, which hands
// nothing over; the thread goes on to serve the next run.
TEST(OutOfMemory, AFailedSideTaskThrowsFromTheNextSubmit)
{
    auto worker = std::make_unique<transformer>();
    auto tb = std::make_unique<tables>();
    make_tables(4, *tb);
    const plan p = make_plan(4, mean_removal::keep, window_kind::rect);
    accumulators acc;
    acc.setup(p, 1, accumulation{});
    worker->prepare(p, 1);
    std::vector<cpair> y(4, cpair{1.0f, 0.0f});
    cpair* rows[1] = {y.data()};
    const double ave[1] = {0.0};
    throwing_task task;
    worker->assist(task);
    EXPECT_THROW(worker->submit(p, *tb, 1, rows, ave, 1, 0.0, acc, nullptr), std::bad_alloc);
    worker->finish();
    EXPECT_EQ(acc.nave(), 0);
    // The error is told once: the next submit hands its segment over.
    worker->submit(p, *tb, 1, rows, ave, 1, 0.0, acc, nullptr);
    worker->finish();
    EXPECT_EQ(acc.nave(), 1);
    EXPECT_EQ(acc.power(0)[0], 1.0);
}
