// The command line's run over its inputs: each input opened and analysed by
// the engine with this front end's observer, a thin one (its outputs
// planned once the channels are named; the PSD lines, the statistics rows
// and the spectrogram frames fed to their sinks; what the engine hands out
// recorded), then its report built by the engine, its files and its
// summary or JSON printed from that report; the exit status from all of
// them.
#include "cli/cli.h"
#include "cli/embed.h"

#include "cli/build_info.h"
#include "cli/files.h"
#include "cli/naming.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/policy.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/request.h"
#include "cli/spectrogram.h"
#include "engine/analysis.h"
#include "engine/shock/srs_run.h"
#include "engine/spectral.h"
#include "platform/console.h"
#include "platform/infile.h"
#include "platform/outfile.h"
#include "platform/terminal.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace spectrel::cli {

namespace {

// The storage of a run, set up when the first run needs it (not at
// start-up, where it would touch memory in every process, the dialogue's
// too) and used by one input after another.
workspace& storage()
{
    static workspace ws;
    return ws;
}

// The input of a run: a file by name, or standard input for "-"; a FIFO
// by name (a named pipe, /dev/stdin on a pipe, <(...)) is read as standard
// input is, once, as it comes.
struct input_file {
    std::FILE* f = nullptr;
    bool standard = false;
    bool stream = false;   // a FIFO by name
    // Read once, as it comes (nothing to open again or compare at the end).
    bool once() const { return standard || stream; }
    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file()
    {
        if (f && !standard) std::fclose(f);
    }
    // The name the output layer compares outputs with (none for standard
    // input: it is compared by what it is open on).
    const char* name_for_outputs(const std::string& name) const { return once() ? nullptr : name.c_str(); }
};

bool open_input(const std::string& name, input_file& in)
{
    if (name != "-") {
        in.f = infile::open(name.c_str());
        if (!in.f) {
            in.f = infile::open_stream(name.c_str());
            in.stream = in.f != nullptr;
        }
        return in.f != nullptr;
    }
    in.standard = true;
    in.f = stdin;
    terminal::stdin_for_record();
    return true;
}

// A time as a message gives it: "5 s".
std::string seconds(double t)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9g s", t);
    return b;
}

// The command line's part in one analysis: it names the channels and plans
// their outputs, feeds the sinks, and records each PSD and cross-spectrum
// the engine hands out into the input's report. Without files (a run for
// the module) the outputs are named but neither checked nor written.
class batch final : public observer {
public:
    // written: the outputs put in place by the inputs before this one (this
    // input's are added as they are put in place); stdout_used: whether the
    // run writes to standard output (a summary, JSON or the PSD).
    batch(const options& o, input_report& r, input_file& in, sinks& to, progress_line* shower,
          std::vector<written_output>& written, bool stdout_used, const srs_run* srs, bool files)
        : o_(o), r_(r), in_(in), in_name_(in.name_for_outputs(r.input)), to_(to), shower_(shower),
          written_(written), stdout_used_(stdout_used), srs_(srs), files_(files)
    {
    }

    void table_header(const std::string& line) override { r_.header = line; }
    void table_units(const std::string& line) override { units_ = line; }

    // A record of frames has its channels from its header: one channel of
    // the report each, named by the record (a universal file's channel
    // names) or by number.
    bool opened(const record& h) override
    {
        samples_ = h.samples();
        if (!h.channels_from_header()) {
            if (!o_.picks.empty()) {
                r_.error = fail_text(r_.input + ": --pick chooses the channels of a sound, raw or universal file; choose the "
                                     "columns of a " + h.kind_name() + " with -c T,A,...");
                return false;
            }
            for (std::size_t k = 0; k < r_.ch.size() && k < static_cast<std::size_t>(h.channels()); ++k)
                r_.ch[k].number = h.channel_number(static_cast<int>(k));
            return true;
        }
        if (o_.columns) {
            r_.error = fail_text(r_.input + ": a " + h.kind_name() +
                                 " has channels, not columns: choose them with --pick K,... (not -c)");
            return false;
        }
        if (o_.decimal_comma) {
            r_.error = fail_text(r_.input + ": --decimal-comma is for text records (pairs and tables), not a " +
                                 h.kind_name());
            return false;
        }
        if (o_.rate > 0.0 && !h.takes_rate()) {
            r_.error = fail_text(r_.input + ": a " + h.kind_name() +
                                 " gives its own sample rate; --rate is for tables and raw records");
            return false;
        }
        frames_ = true;
        r_.channels_of_frames = true;
        r_.ch.clear();
        // The names a record gives its channels (a universal file's) are
        // labels as a table's header names are: fit for a file name, or
        // the channels' numbers.
        std::vector<int> numbers;
        std::vector<std::string> names;
        for (int k = 0; k < h.channels(); ++k) {
            numbers.push_back(h.channel_number(k));
            names.push_back(h.channel_name(k));
        }
        const std::vector<std::string> labels = labels_of(numbers, names);
        for (int k = 0; k < h.channels(); ++k) {
            channel_report c;
            c.column = c.number = h.channel_number(k);
            c.label = labels[static_cast<std::size_t>(k)];
            // A universal file names its ordinate's unit ("NONE" where it
            // has none).
            c.unit = h.channel_unit(k) == "NONE" ? std::string() : printable(h.channel_unit(k));
            c.start = h.channel_start(k);
            r_.ch.push_back(c);
        }
        if (h.of_full_scale() && !o_.have_gain)
            scale_note_ = "the samples are fractions of full scale (the " + std::string(h.kind_name()) +
                          "'s integers over 2^(bits-1)), not of a unit: --gain G gives them in the sensor's "
                          "unit, G its full scale in that unit";
        // Channels that start at times of their own are not one record's
        // simultaneous samples: each PSD is its own, a slice of one time
        // axis would cut them at different instants.
        for (const channel_report& c : r_.ch) {
            if (c.start == r_.ch[0].start) continue;
            const std::string starts = r_.ch[0].label + " at " + seconds(r_.ch[0].start) + ", " + c.label + " at " +
                                       seconds(c.start);
            if (o_.have_start || o_.have_end) {
                r_.error = fail_text(r_.input + ": the channels read start at different times (" + starts +
                                     "): --start and --end slice one time axis; choose one channel with --pick");
                return false;
            }
            apart_ = "the channels are not simultaneous: they start at different times (" + starts +
                     "); each PSD is of its own channel, the record's times are " + r_.ch[0].label + "'s";
            break;
        }
        r_.several = h.channels() > 1;
        r_.error = col_refusal(o_, r_.input, h.channels());
        return !r_.error;
    }

    // The channels' columns as the table's first row settled them, their
    // labels, and their units from the units line under the header.
    void table_columns(int, const int* acols, int n) override
    {
        const std::vector<int> cols(acols, acols + n);
        const std::vector<std::string> labels = labels_of(cols, r_.header);
        for (std::size_t k = 0; k < r_.ch.size() && k < cols.size(); ++k) {
            if (o_.columns) r_.ch[k].column = r_.ch[k].number = cols[k];
            r_.ch[k].label = labels[k];
        }
        if (units_.empty()) return;
        const std::vector<std::string> units = header_fields(units_);
        for (std::size_t k = 0; k < r_.ch.size() && k < cols.size(); ++k) {
            const auto q = static_cast<std::size_t>(cols[k] - 1);
            r_.ch[k].unit = q < units.size() ? printable(units[q]) : std::string();
        }
    }

    bool counted(const record_figures& fig, plan& p) override
    {
        if (o_.table) return false;
        samples_ = fig.N;
        p = plan_after_count(o_, fig, r_.ask.dof_short);
        return true;
    }

    // Every output is named and checked now, so that a name that cannot be
    // written fails before the analysis; then the sinks are readied.
    bool ready(const plan& p) override
    {
        output_context cx;
        cx.in = in_.f;
        cx.in_name = in_name_;
        cx.frames = frames_;
        cx.stdout_used = stdout_used_;
        cx.written = &written_;
        cx.check = files_;
        r_.error = plan_outputs(r_, o_, cx);
        // The segments to come, when the record's length is known and all of
        // it is analysed (a slice has fewer): what the scratch files need.
        std::int64_t segments = -1;
        if (samples_ > 0 && !o_.have_start && !o_.have_end && p.nstep > 0)
            segments = samples_ < p.nsegment ? 0 : (samples_ - p.nsegment) / p.nstep + 1;
        if (!r_.error && files_) r_.error = ready_sinks(to_, r_, in_.f, in_name_, segments, spectrum_lines(p));
        return !r_.error;
    }

    void segment_read(int ch, std::int32_t k, const segment& seg, const timing&) override
    {
        std::FILE* f = to_.stats[ch];
        if (!f) return;
        row_.clear();
        print_stats_row(k, stats_of(seg, o_.gain), row_);
        std::fwrite(row_.data(), 1, row_.size(), f);
    }

    std::vector<channel_pair> cross_pairs() override
    {
        std::vector<channel_pair> v;
        for (const cross_report& x : r_.cross) v.push_back({x.a, x.b});
        return v;
    }

    bool wants_spectra() const override { return !o_.spectrogram.empty(); }
    void segment_spectrum(int ch, std::int32_t, double t, const cpair* X, std::int32_t nlines) override
    {
        to_.grams[ch].add(t, X, nlines);
    }

    bool wants_progress() const override { return shower_ != nullptr; }
    void progress(int pass, int passes, std::int64_t offset, std::int64_t samples) override
    {
        shower_->update(pass, passes, offset, samples);
    }

    // With several channels each PSD file is opened when its lines come (a
    // csv file when it is printed, after the run).
    bool psd_open(int ch, const outcome&) override
    {
        if (ch == 0 && shower_) shower_->erase();
        // The samples have all been told: a shock response spectrum that
        // failed fails the input before any PSD is written.
        if (ch == 0 && srs_ && srs_->fail()) r_.error = fail_text(r_.input + ": " + text_of(srs_->fail()));
        if (r_.error) return false;
        channel_report& c = r_.ch[static_cast<std::size_t>(ch)];
        if (!r_.several || o_.csv || !files_) return true;
        const auto op = outfile::open(c.output.c_str(), in_.f, in_name_);
        if (op == outfile::opened::ok) return true;
        c.error = output_refusal(c.output, op);
        return false;
    }

    void psd_line(const char* text, std::size_t len) override
    {
        if (!o_.csv && files_) outfile::write(text, len);
    }
    void psd_text(const char* text, std::size_t len) override
    {
        if (!o_.csv && files_) outfile::write(text, len);
    }

    void psd_done(int ch, const psd_summary& sum) override
    {
        channel_report& c = r_.ch[static_cast<std::size_t>(ch)];
        copy_psd(sum, c);
        if (o_.csv || !files_) return;
        if (!outfile::commit(psd_files_order)) {
            c.error = psd_not_written(c);
            return;
        }
        if (c.output != "-") written_.push_back({c.output, r_.input});
    }

    void cross_done(int q, const cross_spectrum& cs) override { copy_cross(cs, r_.cross[static_cast<std::size_t>(q)]); }

private:
    const options& o_;
    std::string units_;   // a table's units line

public:
    // The note on channels that are not simultaneous (empty: they are), and
    // on samples that are fractions of full scale, with no --gain.
    std::string apart_;
    std::string scale_note_;
    input_report& r_;
    input_file& in_;
    const char* in_name_;
    sinks& to_;
    progress_line* shower_;
    std::vector<written_output>& written_;
    bool stdout_used_;
    const srs_run* srs_;    // the shock response spectrum's banks (null: not asked)
    bool files_;            // the outputs are written (else only named)
    bool frames_ = false;   // a record of frames: its channels are named as columns are
    std::int64_t samples_ = -1;   // the record's samples per channel, when known before the segments
    std::string row_;       // a statistics row
};

// The record of a run of input in, as the options ask.
record_input record_input_of(const options& o, const input_file& in, const std::string& name)
{
    record_input src;
    src.f = in.f;
    src.name = in.name_for_outputs(name);
    src.once = in.once();
    // Every line is data (or a comment), every time step even (when the
    // times are the record's own).
    src.checks.lines = true;
    src.checks.stop_at_text = o.stop_at_text;
    src.checks.even = o.rate <= 0.0;
    src.checks.allow_gaps = o.allow_gaps;
    src.checks.split_gaps = o.split_gaps;
    src.checks.skip_text = o.skip_text;
    src.checks.decimal_comma = o.decimal_comma;
    src.checks.has_start = o.have_start;
    src.checks.start = o.start;
    src.checks.has_end = o.have_end;
    src.checks.end = o.end;
    // What the record is, open() finds from its first bytes: pairs of
    // numbers by lines are read as such (the fastest way); a sound file or a
    // universal file by its reader; any other text (a header, other
    // separators, more columns) as a table, and so is every record with -c
    // or --rate. Raw samples are read as such only when asked.
    src.detect = detection::all;
    src.table = o.columns || o.rate > 0.0;
    src.chosen = true;
    src.choice = o.choice;
    src.nacols = static_cast<int>(o.acols.size());
    src.rate = o.rate;
    src.raw = o.raw;
    src.layout = o.layout;
    src.npicks = static_cast<int>(o.picks.size());
    for (int k = 0; k < src.npicks; ++k) src.picks[k] = o.picks[static_cast<std::size_t>(k)];
    return src;
}

// The report of an input before its run: what is asked, and its channels
// as -c names them (a record of pairs: one, column 0).
input_report report_of(const std::string& name, const options& o, const std::vector<breakpoint>& profile)
{
    input_report r;
    r.input = name;
    r.ask = ask_of(o, profile);
    const int K = static_cast<int>(o.acols.size());
    r.several = K > 1;
    for (int k = 0; k < K; ++k) {
        channel_report c;
        c.column = o.columns ? o.acols[static_cast<std::size_t>(k)] : 0;
        c.label = std::to_string(c.column);
        r.ch.push_back(c);
    }
    return r;
}

// Where an input's run happens and what it leaves: the workspace, whether
// its files are written, and a record of frames held by the caller (null:
// the input is the file of its name).
struct run_place {
    workspace& ws;
    bool files = true;
    frame_source* frames = nullptr;
};

// Without files, a pair's figures are given as they would be written: when
// the run gave them and both PSDs went through.
void settle_unwritten(input_report& r)
{
    for (cross_report& x : r.cross)
        x.done = x.told && !r.ch[static_cast<std::size_t>(x.a)].error && !r.ch[static_cast<std::size_t>(x.b)].error;
}

// One analysis of one input: its channels from one read (or, when the
// segment size is to come from the table, two), its report, its files.
// Whether anything of the input's run failed: the input, a channel, or a
// pair's file.
bool failed_anywhere(const input_report& r)
{
    if (r.error) return true;
    for (const channel_report& c : r.ch)
        if (c.error) return true;
    for (const cross_report& x : r.cross)
        if (x.error) return true;
    return false;
}

input_report analyse_input(const std::string& name, const options& o, const std::vector<breakpoint>& profile,
                           bool on_terminal, std::vector<written_output>& written, bool stdout_used,
                           const run_place& at)
{
    input_report r = report_of(name, o, profile);
    input_file in;
    if (!at.frames && !open_input(name, in)) {
        r.error = fail_text(name + ": cannot open: not a readable file");
        return r;
    }
    if (in.stream && !o.table && !o.one_pass) {
        r.error = fail_text(name + ": a pipe is read once, as it comes: give -n N (or --df HZ with --rate HZ)");
        return r;
    }
    const record_input src = record_input_of(o, in, name);
    request rq = request_of(o, profile);
    srs_run srs(o.srs_rq);
    if (o.srs) rq.in_order = &srs;
    const bool shown = on_terminal && !o.quiet;
    progress_line shower(name, in.once() || at.frames ? -1 : infile::stamp_of(in.f).size);
    sinks kept;
    batch b(o, r, in, kept, shown ? &shower : nullptr, written, stdout_used, o.srs ? &srs : nullptr, at.files);
    // Every file of this input is held back until all are written.
    if (at.files) outfile::stage();
    outcome out;
    if (at.frames) {
        record rec = record_of_frames(*at.frames, src, at.ws.readers);
        out = rec.fail() ? outcome{} : analyse_opened(rec, rq, at.ws, b);
        if (rec.fail()) out.fail = rec.fail();
        rec.finish();
    } else {
        out = analyse(src, rq, at.ws, b);
    }
    shower.erase();
    report_input(r, out);
    for (const std::string* note : {&b.scale_note_, &b.apart_})
        if (!note->empty())
            for (channel_report& c : r.ch)
                if (c.done) c.rep.notes.push_back(*note);
    if (o.srs) report_srs(r, srs);
    if (at.files && (out.fail || r.error)) outfile::abandon();
    if (out.fail) {
        r.error = fail_text(failure_text(out.fail, r, o));
    } else if (!r.error && !out.stopped) {
        if (at.files)
            write_files(o, r, in.f, in.name_for_outputs(name), kept, written, out, rq.w);
        else
            settle_unwritten(r);
    }
    return r;
}

// The input's outputs are one commit: put in place together once every one
// is written, else all dropped (those of `written` from `first` on are its).
// Its summary or JSON tells what is in place. Returns whether outputs were
// held back and dropped.
bool commit_input(input_report& r, std::vector<written_output>& written, std::size_t first)
{
    bool held_back = false;
    std::string failed;
    if (failed_anywhere(r)) {
        held_back = outfile::discard() > 0;
        written.resize(first);
    } else if (!outfile::publish(failed)) {
        r.error = fail_text(failed + ": could not put the output in place (renamed over its name); the outputs "
                                     "before it in the order are new, the others as they were");
        written.resize(first);
    }
    return held_back;
}

// The outputs of r, written, then not put in place as one failed.
failure none_written(const input_report& r)
{
    return fail_text(r.input + ": none of its outputs was written, as one could not be; every file stays as it was");
}

// Whether everything written to the stream so far has reached it.
bool reached(std::FILE* to)
{
    return std::fflush(to) == 0 && !std::ferror(to);
}

// Tells a failure on standard error, as the command line tells each one.
void put_failure(const failure& f)
{
    std::fprintf(stderr, "spectrel: %s\n", text_of(f).c_str());
}

// What went to a stream and did not reach it.
failure not_reached(std::FILE* to, const char* what)
{
    return fail_text(std::string(to == stdout ? "standard output" : "standard error") + ": could not write the " +
                     what);
}

// The status of a run that wrote only to standard output, once it is known
// whether that reached it.
int written_out(const char* what)
{
    if (reached(stdout)) return 0;
    put_failure(not_reached(stdout, what));
    return 1;
}

// A small file read whole (a profile, a list of frequencies), `what` naming
// it in the failure: it cannot be opened or read, or is larger than 1 MiB,
// which such a file never is.
failure read_small_file(const std::string& name, const char* what, const char* too_large, std::string& text)
{
    constexpr std::size_t most = 1 << 20;
    std::FILE* f = infile::open(name.c_str());
    if (!f) return fail_text(std::string("cannot open the ") + what + ": not a readable file", fault::bad_profile);
    char b[1 << 14];
    std::size_t got;
    while (text.size() <= most && (got = std::fread(b, 1, sizeof b, f)) > 0) text.append(b, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return fail_text(std::string("could not read the ") + what, fault::bad_profile);
    if (text.size() > most) return fail_text(too_large, fault::bad_profile);
    return {};
}

// Reads the profile named by --profile (with `amplitude`, by --srs-profile)
// into its breakpoints; else the failure (bad_profile) says why, at its
// line of the profile when it has one.
failure load_profile(const std::string& name, std::vector<breakpoint>& points, bool amplitude)
{
    std::string text;
    if (failure f = read_small_file(name, "profile", "the profile is larger than 1 MiB; it is not a profile", text))
        return f;
    const profile p = amplitude ? read_amplitude_profile(text) : read_profile(text);
    if (p.fail) return p.fail;
    points = p.points;
    return {};
}

// Reads the natural frequencies named by --srs-frequencies; else the
// failure says why, at its line when it has one.
failure load_frequencies(const std::string& name, std::vector<double>& fn)
{
    std::string text;
    if (failure f = read_small_file(name, "natural frequencies",
                                    "the natural frequencies' file is larger than 1 MiB; it is not a list of them",
                                    text))
        return f;
    return read_frequencies(text, fn);
}

// Reads the files the options name beside the inputs, before any input:
// the profile into profile, the required spectrum and the natural
// frequencies into o; the text of the first that cannot be read, at its
// line when it has one (empty when all were).
std::string load_lists(options& o, std::vector<breakpoint>& profile)
{
    const auto named = [](const failure& f, const std::string& name) {
        failure_context c;
        c.input = name;
        return spectrel::failure_text(f, c);
    };
    if (!o.profile.empty())
        if (const failure f = load_profile(o.profile, profile, false)) return named(f, o.profile);
    if (!o.srs_profile.empty())
        if (const failure f = load_profile(o.srs_profile, o.srs_points, true)) return named(f, o.srs_profile);
    if (!o.srs_frequencies.empty())
        if (const failure f = load_frequencies(o.srs_frequencies, o.srs_rq.fn)) return named(f, o.srs_frequencies);
    return {};
}

// Answers what is not a run (help, the manual's option list, the version,
// a usage error) with its status.
int answer(const parsed& args)
{
    switch (args.action) {
    case parsed::what::help:
        std::fputs(usage_text().c_str(), stdout);
        return written_out("help");
    case parsed::what::version:
        std::fputs(version_text().c_str(), stdout);
        return written_out("version");
    case parsed::what::usage_error:
    case parsed::what::run:
        break;
    }
    std::fprintf(stderr, "spectrel: %s\nTry 'spectrel --help' for more information.\n", args.error.c_str());
    return 2;
}

// Standard output appended to an input (spectrel r.txt >> r.txt) would
// write into a record of the run: refused before anything is read.
failure stdout_into_input(const options& o)
{
    for (const auto& name : o.inputs) {
        if (!outfile::stdout_is(name == "-" ? nullptr : name.c_str())) continue;
        if (name == "-")
            return fail_text("standard input and standard output are one file; nothing was read or written");
        return fail_text(name + ": standard output goes to this input file; nothing was read or written");
    }
    return {};
}

// What the run tells of each input (its failures on standard error, its
// JSON, summary or table), and the status from all of them.
class teller {
public:
    teller(const options& o, std::FILE* summary_to) : o_(o), summary_to_(summary_to) {}

    // held_back: the input's outputs were written but not put in place, as
    // one of them failed.
    void tell(const input_report& r, bool held_back)
    {
        bool all_done = !r.error;
        if (r.error) put_failure(r.error);
        for (const channel_report& c : r.ch) {
            if (!r.error && c.error) {
                put_failure(c.error);
                all_done = false;
            }
        }
        // A pair's file that failed on its own (not for want of a PSD of its
        // pair, which is told above).
        for (const cross_report& x : r.cross) {
            if (r.error || !x.error) continue;
            all_done = false;
            if (!r.ch[static_cast<std::size_t>(x.a)].error && !r.ch[static_cast<std::size_t>(x.b)].error)
                put_failure(x.error);
        }
        if (held_back) put_failure(none_written(r));
        if (!all_done) status_ = 1;
        if (!r.error)
            for (const channel_report& c : r.ch) out_of_tol_ = out_of_tol_ || out_of_tolerance(c);
        if (!o_.table) add_overall(r, overall_);
        std::string text;
        if (o_.json) {
            print_json(r, text);
            put(stdout, text, "JSON");
        } else if (!o_.quiet && !r.error && (o_.table || done_any(r))) {
            if (o_.table)
                print_table(r, text);
            else
                print_summary(r, text);
            put(summary_to_, text, o_.table ? "table" : "summary");
        }
    }

    // With a check asked and more than one channel in the run, its overall
    // verdict ends the summary or the JSON.
    void finish()
    {
        if (!overall_.told()) return;
        std::string text;
        if (o_.json) {
            print_overall_json(overall_, text);
            put(stdout, text, "JSON");
        } else if (!o_.quiet) {
            print_overall(overall_, text);
            put(summary_to_, text, "summary");
        }
    }

    // Some PSD out of the profile's tolerance: status 3, when nothing else
    // went wrong.
    int status() const { return status_ == 0 && out_of_tol_ ? 3 : status_; }

private:
    // What went to standard output (or the summary's stream) and did not
    // reach it, said once.
    void put(std::FILE* to, const std::string& text, const char* what)
    {
        std::fwrite(text.data(), 1, text.size(), to);
        if (reached(to) || lost_) return;
        lost_ = true;
        status_ = 1;
        put_failure(not_reached(to, what));
    }

    const options& o_;
    std::FILE* summary_to_;
    int status_ = 0;
    bool lost_ = false;
    bool out_of_tol_ = false;
    overall_verdict overall_;
};

}  // namespace

int run(int argc, char** argv)
{
    terminal::hold_closed_streams();
    const parsed args = parse(argc, argv);
    if (args.action != parsed::what::run) return answer(args);
    const options& o = args.o;
    std::vector<breakpoint> profile;
    options with_list = args.o;
    if (const std::string why = load_lists(with_list, profile); !why.empty()) {
        std::fprintf(stderr, "spectrel: %s\n", why.c_str());
        return 2;
    }
    console::install_signal_handlers();
    const bool on_terminal = terminal::stderr_is_terminal();
    // With the PSD on standard output, the summary goes to standard error.
    const bool psd_out = o.have_output && o.output == "-";
    const bool stdout_used = o.json || !o.quiet || psd_out;
    if (stdout_used) {
        if (const failure f = stdout_into_input(o)) {
            put_failure(f);
            return 1;
        }
    }

    teller t(o, psd_out ? stderr : stdout);
    std::vector<written_output> written;
    for (const auto& name : o.inputs) {
        const std::size_t first = written.size();
        input_report r = analyse_input(name, with_list, profile, on_terminal, written, stdout_used, run_place{storage()});
        const bool held_back = commit_input(r, written, first);
        t.tell(r, held_back);
    }
    t.finish();
    return t.status();
}

parsed parse_words(const std::vector<std::string>& words, const std::string& input)
{
    std::vector<std::string> all;
    all.emplace_back("spectrel");
    all.insert(all.end(), words.begin(), words.end());
    all.emplace_back("--");
    all.push_back(input);
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse(static_cast<int>(all.size()), argv.data());
}

one_run run_one(const options& given_o, const std::string& name, frame_source* frames, bool files, workspace& ws)
{
    one_run res;
    options o = given_o;
    std::vector<breakpoint> profile;
    if (const std::string why = load_lists(o, profile); !why.empty()) {
        res.usage = why;
        res.status = 2;
        return res;
    }
    std::vector<written_output> written;
    res.report = analyse_input(name, o, profile, false, written, false, run_place{ws, files, frames});
    if (files) commit_input(res.report, written, 0);
    const input_report& r = res.report;
    print_json(r, res.json);
    bool failed = static_cast<bool>(r.error);
    for (const channel_report& c : r.ch) failed = failed || (!r.error && c.error);
    bool outside = false;
    if (!r.error)
        for (const channel_report& c : r.ch) outside = outside || out_of_tolerance(c);
    res.status = failed ? 1 : outside ? 3 : 0;
    return res;
}

}  // namespace spectrel::cli
