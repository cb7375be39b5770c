// The command line's run over its inputs: each input opened, analysed by the
// engine with this front end's observer (outputs named and opened, the
// statistics kept aside, the progress line, each PSD put in place), then
// reported; the exit status from all of them.
#include "cli/cli.h"

#include "cli/json.h"
#include "cli/naming.h"
#include "cli/options.h"
#include "cli/policy.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/spectrogram.h"
#include "engine/analysis.h"
#include "platform/console.h"
#include "platform/infile.h"
#include "platform/outfile.h"
#include "platform/terminal.h"
#include "version.h"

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

// The input of a run: a file by name, or standard input for "-".
struct input_file {
    std::FILE* f = nullptr;
    bool standard = false;
    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file()
    {
        if (f && !standard) std::fclose(f);
    }
    // The name the output layer compares outputs with (none for standard
    // input: it is compared by what it is open on).
    const char* name_for_outputs(const std::string& name) const { return standard ? nullptr : name.c_str(); }
};

bool open_input(const std::string& name, input_file& in)
{
    if (name != "-") {
        in.f = infile::open(name.c_str());
        return in.f != nullptr;
    }
    in.standard = true;
    in.f = stdin;
    terminal::stdin_for_record();
    return true;
}

// The scratch files of the statistics, one per channel, closed with the run.
struct scratch_files {
    std::FILE* f[max_channels] = {};
    scratch_files() = default;
    scratch_files(const scratch_files&) = delete;
    scratch_files& operator=(const scratch_files&) = delete;
    ~scratch_files()
    {
        for (std::FILE* x : f)
            if (x) std::fclose(x);
    }
};

// An output put in place by this run, and the input it is of.
struct written_output {
    std::string name;
    std::string input;
};

// What follows an output's name when it cannot be opened: the refusals the
// output layer tells apart, else `otherwise`.
std::string refusal(outfile::opened why, const char* same_as_input, const char* otherwise)
{
    switch (why) {
    case outfile::opened::same_as_input:
        return same_as_input;
    case outfile::opened::foreign_link:
        return ": goes through another user's symbolic link in a sticky folder, which is not followed";
    case outfile::opened::ok:
    case outfile::opened::failed:
        break;
    }
    return otherwise;
}

// Copies the statistics rows, kept in a scratch file while the record is
// read, to their file through the output layer.
bool copy_stats(std::FILE* scratch, const std::string& name, std::FILE* in, const char* in_name)
{
    if (outfile::open(name.c_str(), in, in_name) != outfile::opened::ok) return false;
    std::rewind(scratch);
    char b[1 << 14];
    std::size_t got;
    while ((got = std::fread(b, 1, sizeof b, scratch)) > 0) outfile::write(b, got);
    if (std::ferror(scratch)) {
        outfile::abandon();
        return false;
    }
    return outfile::commit();
}

// The command line's part in one analysis.
class batch final : public observer {
public:
    // written: the outputs put in place by the inputs before this one (this
    // input's are added as they are put in place); stdout_used: whether the
    // run writes to standard output (a summary, JSON or the PSD).
    batch(const options& o, const std::vector<breakpoint>& profile, input_report& r, input_file& in,
          progress_line* shower, std::vector<written_output>& written, bool stdout_used)
        : o_(o), profile_(profile), r_(r), in_(in), in_name_(in.name_for_outputs(r.input)), shower_(shower),
          written_(written), stdout_used_(stdout_used)
    {
    }

    // The weighting the run's PSDs get (its spectrograms' too).
    void weigh(const weighting& w) { w_ = w; }

    void table_header(const std::string& line) override { r_.header = line; }
    void table_units(const std::string& line) override { units_ = line; }

    // A record of frames has its channels from its header: one channel of
    // the report each, named by the record (a universal file's channel
    // names) or by number.
    bool opened(const record_handle& h) override
    {
        if (!h.frames) return true;
        if (o_.columns) {
            r_.error = r_.input + ": a " + kind_name(h.kind) +
                       " has channels, not columns: choose them with --pick K,... (not -c)";
            return false;
        }
        if (o_.rate > 0.0 && h.kind != record_kind::raw) {
            r_.error = r_.input + ": a " + kind_name(h.kind) +
                       " gives its own sample rate; --rate is for tables and raw records";
            return false;
        }
        frames_ = true;
        r_.channels_of_frames = true;
        r_.ch.clear();
        for (int k = 0; k < h.channels; ++k) {
            channel c;
            c.column = h.number[k];
            c.label = h.name[k].empty() ? std::to_string(c.column) : h.name[k];
            r_.ch.push_back(c);
        }
        // A universal file names its ordinate's unit ("NONE" where it has
        // none).
        std::vector<std::string> units;
        for (int k = 0; k < h.channels; ++k) units.push_back(h.unit[k] == "NONE" ? std::string() : h.unit[k]);
        take_unit(units);
        r_.several = h.channels > 1;
        if (r_.several && !o_.table) {
            const char* which = o_.have_output && (o_.output == "-" || !has_col(o_.output)) ? "--output"
                                : !o_.stats.empty() && !has_col(o_.stats)                  ? "--stats"
                                : !o_.octave_file.empty() && !has_col(o_.octave_file)      ? "--octave-file"
                                                                                            : nullptr;
            if (which) {
                r_.error = r_.input + ": " + which + ": the record has " + std::to_string(h.channels) +
                           " channels: the name must hold {col} (or choose one with --pick K)";
                return false;
            }
        }
        return true;
    }

    // The channels' columns as the table's first row settled them, and
    // their labels.
    void table_columns(int, const int* acols, int n) override
    {
        const std::vector<int> cols(acols, acols + n);
        const std::vector<std::string> labels = labels_of(cols, r_.header);
        for (std::size_t k = 0; k < r_.ch.size() && k < cols.size(); ++k) {
            if (o_.columns) r_.ch[k].column = cols[k];
            r_.ch[k].label = labels[k];
        }
        // The unit from the units line under the header, when --unit
        // gives none and every channel's column has the same one.
        if (o_.unit.empty() && !units_.empty() && n > 0) {
            const std::vector<std::string> units = header_fields(units_);
            std::vector<std::string> ours;
            for (int k = 0; k < n; ++k) {
                const auto q = static_cast<std::size_t>(acols[k] - 1);
                ours.push_back(q < units.size() ? units[q] : std::string());
            }
            take_unit(ours);
        }
    }

    // The unit every channel's has, when --unit gives none: brackets
    // around it dropped; none when they differ, one has none, or it holds
    // what a report cannot show.
    void take_unit(const std::vector<std::string>& units)
    {
        if (!o_.unit.empty() || units.empty()) return;
        std::string u = units[0];
        for (const std::string& uk : units)
            if (uk != u) return;
        if (u.size() > 2 && ((u.front() == '[' && u.back() == ']') || (u.front() == '(' && u.back() == ')')))
            u = u.substr(1, u.size() - 2);
        if (u.empty() || u.find_first_of("\r\n\t\"") != std::string::npos) return;
        r_.unit = u;
        o_.unit = u;
    }

    bool counted(const record_figures& fig, plan& p) override
    {
        if (o_.table) return false;
        p = plan_after_count(o_, fig, r_.dof_short);
        return true;
    }

    // Every output's name is tried now, so that a name that cannot be
    // written fails before the analysis. The statistics are kept aside
    // until the PSDs are in place. With one channel its PSD file stays open
    // through the analysis; with several, each is opened at the end, one
    // after another, and so is each statistics file: an output that is
    // opened later is only checked now, since a FIFO opened and closed
    // would give its reader an end of data.
    bool ready(const plan&) override
    {
        const int K = static_cast<int>(r_.ch.size());
        for (int k = 0; k < K; ++k) {
            channel& c = r_.ch[static_cast<std::size_t>(k)];
            if (!o_.stats.empty()) c.stats = o_.columns || frames_ ? with_col(o_.stats, c.label) : o_.stats;
            c.output = o_.have_output ? o_.output
                       : r_.several   ? stem_of(r_.input) + "." + c.label + (o_.csv ? ".psd.csv" : ".psd")
                                      : o_.csv       ? stem_of(r_.input) + ".psd.csv"
                                                     : default_output(r_.input);
            if (o_.columns || frames_) c.output = with_col(c.output, c.label);
            // A name made from a column's label is a file, even "-": only
            // "-o -" as given means standard output.
            const bool asked_stdout = o_.have_output && o_.output == "-";
            if (c.output == "-" && !asked_stdout) c.output = "./-";
            if (!o_.spectrogram.empty()) {
                c.spectrogram = o_.columns || frames_ || r_.several ? with_col(o_.spectrogram, c.label) : o_.spectrogram;
                if (c.spectrogram == "-") c.spectrogram = "./-";
            }
            if (octave_file_wanted(o_)) {
                const std::string oct = ".oct" + std::to_string(o_.octave) + ".csv";
                c.octave_output = !o_.octave_file.empty() ? with_col(o_.octave_file, c.label)
                                  : r_.several            ? stem_of(r_.input) + "." + c.label + oct
                                                          : stem_of(r_.input) + oct;
                if (c.octave_output == "-") c.octave_output = "./-";
            }
        }
        if (!cross_named()) return false;
        // No output may replace the profile, nor a file written at the end
        // an input of the run (as the PSD file may not, below).
        std::vector<std::pair<const std::string*, const char*>> later;
        for (const channel& c : r_.ch) {
            later.emplace_back(&c.octave_output, "the octave band file");
            later.emplace_back(&c.spectrogram, "the spectrogram");
        }
        for (const cross_result& x : r_.cross) later.emplace_back(&x.output, "the cross-spectrum file");
        for (const channel& c : r_.ch) {
            for (const auto& [name, what] : {std::pair<const std::string&, const char*>{c.output, "the output"},
                                             {c.stats, "the statistics file"}}) {
                if (name.empty() || name == "-") continue;
                if (!o_.profile.empty() && (infile::same_file(name.c_str(), o_.profile.c_str()) ||
                                            outfile::same_output(name.c_str(), o_.profile.c_str()))) {
                    r_.error = name + ": " + what + " would replace the profile " + o_.profile;
                    return false;
                }
            }
        }
        for (const auto& [name_of, what] : later) {
            const std::string& name = *name_of;
            if (name.empty()) continue;
            if (!o_.profile.empty() && (infile::same_file(name.c_str(), o_.profile.c_str()) ||
                                        outfile::same_output(name.c_str(), o_.profile.c_str()))) {
                r_.error = name + ": " + what + " would replace the profile " + o_.profile;
                return false;
            }
            for (const auto& other : o_.inputs) {
                if (other != "-" && (infile::same_file(name.c_str(), other.c_str()) ||
                                     outfile::same_output(name.c_str(), other.c_str()))) {
                    r_.error = name + ": " + what + " would replace the input " + other;
                    return false;
                }
            }
            // Only checked: a FIFO opened now would give its reader an end
            // of data before the file is written.
            const auto oo = outfile::check(name.c_str(), in_.f, in_name_);
            if (oo != outfile::opened::ok) {
                r_.error = name + (oo == outfile::opened::same_as_input ? ": " + std::string(what) +
                                                                             " would replace the input"
                                                                       : ": cannot write " + std::string(what) +
                                                                             " here");
                return false;
            }
        }
        for (int k = 0; k < K; ++k) {
            if (r_.ch[static_cast<std::size_t>(k)].spectrogram.empty()) continue;
            if (!grams_[k].start()) {
                r_.error = r_.ch[static_cast<std::size_t>(k)].spectrogram +
                           ": cannot make a scratch file for the spectrogram";
                return false;
            }
        }
        for (int k = 0; k < K; ++k) {
            channel& c = r_.ch[static_cast<std::size_t>(k)];
            if (o_.stats.empty()) continue;
            const auto so = outfile::check(c.stats.c_str(), in_.f, in_name_);
            if (so != outfile::opened::ok) {
                r_.error = c.stats + refusal(so, ": the statistics file would replace the input",
                                             ": cannot write the statistics file here");
                return false;
            }
            scratch_.f[k] = std::tmpfile();
            if (!scratch_.f[k]) {
                r_.error = c.stats + ": cannot make a scratch file for the statistics";
                return false;
            }
            std::fputs(stats_header, scratch_.f[k]);
        }
        if (!outputs_apart()) return false;
        for (int k = 0; k < K; ++k) {
            channel& c = r_.ch[static_cast<std::size_t>(k)];
            if (c.output == "-") {
                outfile::open_stdout();
                continue;
            }
            for (const auto& other : o_.inputs) {
                // An input that does not exist yet would be this output.
                if (other != "-" && (infile::same_file(c.output.c_str(), other.c_str()) ||
                                     outfile::same_output(c.output.c_str(), other.c_str()))) {
                    r_.error = c.output + ": the output would replace the input " + other;
                    outfile::abandon();
                    return false;
                }
            }
            const auto op = r_.several ? outfile::check(c.output.c_str(), in_.f, in_name_)
                                       : outfile::open(c.output.c_str(), in_.f, in_name_);
            if (op != outfile::opened::ok) {
                r_.error = c.output +
                           refusal(op, ": the output would replace the input", ": cannot write the output file here");
                outfile::abandon();
                return false;
            }
        }
        return true;
    }

    void segment_read(int ch, std::int32_t k, const segment& seg, const timing&) override
    {
        if (scratch_.f[ch]) stats_row(scratch_.f[ch], k, seg, o_.gain);
    }

    std::vector<channel_pair> cross_pairs() override
    {
        std::vector<channel_pair> v;
        for (const cross_result& x : r_.cross) v.push_back({x.a, x.b});
        return v;
    }

    bool wants_spectra() const override { return !o_.spectrogram.empty(); }
    void segment_spectrum(int ch, std::int32_t, double t, const cpair* X, std::int32_t nlines) override
    {
        grams_[ch].add(t, X, nlines);
    }

    void cross_done(int q, const cross_spectrum& cs) override
    {
        cross_result& x = r_.cross[static_cast<std::size_t>(q)];
        x.band_low = cs.band_low;
        x.band_high = cs.band_high;
        x.nd = cs.nd;
        x.mean_coherence = cs.mean_coherence;
        x.h1_peak = cs.h1_peak;
        x.h1_peak_freq = cs.h1_peak_freq;
        if (!r_.ch[static_cast<std::size_t>(x.a)].error.empty() || !r_.ch[static_cast<std::size_t>(x.b)].error.empty()) {
            x.error = x.output + ": not written, as a PSD of its pair was not";
            return;
        }
        bool ok = outfile::open(x.output.c_str(), in_.f, in_name_) == outfile::opened::ok;
        if (ok) {
            write_cross_csv(r_, x, cs, o_, outfile::write);
            ok = outfile::commit();
        }
        if (!ok) {
            x.error = x.output + ": could not write the cross-spectrum file";
            return;
        }
        x.done = true;
        written_.push_back({x.output, r_.input});
    }

    bool wants_progress() const override { return shower_ != nullptr; }
    void progress(int pass, int passes, std::int64_t offset, std::int64_t samples) override
    {
        shower_->update(pass, passes, offset, samples);
    }

    bool psd_open(int ch, const outcome& run) override
    {
        run_ = &run;
        r_.rec = run.rec;
        r_.tm = run.tm;
        r_.fs = run.fs;
        r_.p = run.p;
        r_.stretches = run.stretches;
        r_.lines_skipped = run.lines_skipped;
        if (ch == 0 && shower_) shower_->erase();
        channel& c = r_.ch[static_cast<std::size_t>(ch)];
        if (r_.several) {
            const auto op = outfile::open(c.output.c_str(), in_.f, in_name_);
            if (op != outfile::opened::ok) {
                c.error = c.output +
                          refusal(op, ": the output would replace the input", ": cannot write the output file here");
                return false;
            }
        }
        return true;
    }

    void psd_line(const char* text, std::size_t len) override
    {
        if (!o_.csv) outfile::write(text, len);
    }
    void psd_text(const char* text, std::size_t len) override
    {
        if (!o_.csv) outfile::write(text, len);
    }

    void psd_done(int ch, const psd_summary& sum) override
    {
        channel& c = r_.ch[static_cast<std::size_t>(ch)];
        c.sum = sum;
        report_channel(c, o_, profile_, sum, r_.p, run_->trend[ch]);
        if (o_.csv) write_csv(r_, c, o_, sum, outfile::write);
        if (!outfile::commit()) {
            c.error = (c.output == "-" ? std::string("standard output") : c.output) + ": could not write the PSD";
            return;
        }
        if (c.output != "-") written_.push_back({c.output, r_.input});
        if (scratch_.f[ch]) {
            const bool ok = !std::ferror(scratch_.f[ch]) && copy_stats(scratch_.f[ch], c.stats, in_.f, in_name_);
            if (!ok)
                c.error = c.stats + ": could not write the statistics file";
            else
                written_.push_back({c.stats, r_.input});
        }
        if (!c.octave_output.empty()) {
            const std::string text = octave_csv(r_, c, o_);
            bool ok = outfile::open(c.octave_output.c_str(), in_.f, in_name_) == outfile::opened::ok;
            if (ok) {
                outfile::write(text.data(), text.size());
                ok = outfile::commit();
            }
            if (!ok) {
                if (c.error.empty()) c.error = c.octave_output + ": could not write the octave band file";
            } else {
                written_.push_back({c.octave_output, r_.input});
            }
        }
        if (!c.spectrogram.empty()) {
            if (!grams_[ch].write(c.spectrogram, *run_, w_, in_.f, in_name_)) {
                if (c.error.empty()) c.error = c.spectrogram + ": could not write the spectrogram";
            } else {
                written_.push_back({c.spectrogram, r_.input});
            }
        }
    }

private:
    // Whether this input's outputs (every channel's PSD file and statistics
    // file) are files apart: from one another, from the file standard
    // output goes to when the run writes there, and from the outputs that
    // earlier inputs of the run put in place. Else r_.error says which two
    // meet, and nothing is written.
    bool outputs_apart()
    {
        struct named {
            const std::string* name;
            std::string what;
        };
        std::vector<named> all;
        for (const channel& c : r_.ch) {
            const std::string of = r_.several ? " of column " + c.label : std::string();
            if (c.output != "-") all.push_back({&c.output, "the PSD file" + of});
            if (!c.stats.empty()) all.push_back({&c.stats, "the statistics file" + of});
            if (!c.octave_output.empty()) all.push_back({&c.octave_output, "the octave band file" + of});
            if (!c.spectrogram.empty()) all.push_back({&c.spectrogram, "the spectrogram" + of});
        }
        for (const cross_result& x : r_.cross) all.push_back({&x.output, "the cross-spectrum file"});
        for (std::size_t b = 0; b < all.size(); ++b) {
            const std::string& name = *all[b].name;
            for (std::size_t a = 0; a < b; ++a) {
                if (!outfile::same_output(all[a].name->c_str(), name.c_str())) continue;
                r_.error = name + ": " + all[b].what + " would replace " + all[a].what +
                           (*all[a].name != name ? " (" + *all[a].name + ")" : std::string());
                return false;
            }
            if (stdout_used_ && outfile::stdout_is(name.c_str())) {
                r_.error = name + ": " + all[b].what + " is the file standard output goes to";
                return false;
            }
            for (const written_output& w : written_) {
                if (!outfile::same_output(w.name.c_str(), name.c_str())) continue;
                r_.error = name + ": " + all[b].what + " of " + r_.input + " would replace the output of " +
                           w.input + " written in this run" + (w.name != name ? " (" + w.name + ")" : std::string());
                return false;
            }
        }
        return true;
    }

    options o_;   // the run's, with the unit of a table's units line when it gives none
    std::string units_;
    const std::vector<breakpoint>& profile_;
    input_report& r_;
    input_file& in_;
    const char* in_name_;
    progress_line* shower_;
    std::vector<written_output>& written_;
    bool stdout_used_;
    scratch_files scratch_;
    bool frames_ = false;   // a record of frames: its channels are named as columns are
    spectrogram_writer grams_[max_channels];
    const outcome* run_ = nullptr;   // the run whose PSDs are being handed out
    weighting w_;                    // the run's weighting (for the spectrograms)

    // The pairs of --cross as channels of this input, and their files'
    // names; false with r_.error when a column is not one analysed.
    bool cross_named()
    {
        r_.cross.clear();
        for (const auto& [a, b] : o_.cross) {
            cross_result x;
            for (const auto& [text, at] : {std::pair<const std::string&, int*>{a, &x.a}, {b, &x.b}}) {
                *at = channel_named(text);
                if (*at < 0) {
                    r_.error = "--cross " + a + "," + b + ": " + text + " is not " +
                               (frames_ ? "a channel read (--pick)" : "a column analysed (-c)");
                    return false;
                }
            }
            const std::string stem = stem_of(r_.input == "-" ? o_.output : r_.input);
            x.output = stem + "." + r_.ch[static_cast<std::size_t>(x.a)].label + "-" +
                       r_.ch[static_cast<std::size_t>(x.b)].label + ".cross.csv";
            r_.cross.push_back(x);
        }
        return true;
    }

    // The channel a --cross column names: by number (a record of pairs has
    // its amplitudes in column 2) or by label; -1 for none.
    int channel_named(const std::string& text) const
    {
        const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        for (std::size_t k = 0; k < r_.ch.size(); ++k) {
            const channel& c = r_.ch[k];
            if (number) {
                const int col = c.column == 0 && !frames_ ? 2 : c.column;
                if (std::to_string(col) == text) return static_cast<int>(k);
            } else if (c.label == text) {
                return static_cast<int>(k);
            }
        }
        return -1;
    }
};

// One analysis of one input: its channels from one read (or, when the
// segment size is to come from the table, two).
input_report analyse_input(const std::string& name, const options& o, const std::vector<breakpoint>& profile,
                           bool on_terminal, std::vector<written_output>& written, bool stdout_used)
{
    input_report r;
    r.input = name;
    const int K = static_cast<int>(o.acols.size());
    r.several = K > 1;
    for (int k = 0; k < K; ++k) {
        channel c;
        c.column = o.columns ? o.acols[static_cast<std::size_t>(k)] : 0;
        c.label = std::to_string(c.column);
        r.ch.push_back(c);
    }

    input_file in;
    if (!open_input(name, in)) {
        r.error = name + ": cannot open: not a readable file";
        return r;
    }
    record_input src;
    src.f = in.f;
    src.name = in.name_for_outputs(name);
    src.once = in.standard;
    // Every line is data (or a comment), every time step even (when the
    // times are the record's own).
    src.checks.lines = true;
    src.checks.stop_at_text = o.stop_at_text;
    src.checks.even = o.rate <= 0.0;
    src.checks.allow_gaps = o.allow_gaps;
    src.checks.split_gaps = o.split_gaps;
    src.checks.skip_text = o.skip_text;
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
    src.nacols = K;
    src.rate = o.rate;
    src.raw = o.raw;
    src.layout = o.layout;
    src.npicks = static_cast<int>(o.picks.size());
    for (int k = 0; k < src.npicks; ++k) src.picks[k] = o.picks[static_cast<std::size_t>(k)];
    request rq;
    rq.p = plan_before(o);
    rq.max_hold = o.max_hold;
    // The gain and the integrals act on the PSD once scaled: multiplying
    // every amplitude by K multiplies every line by K^2, exactly so in
    // double precision, where the samples, single precision, would round
    // (and could overflow the transform). With neither, the lines are
    // untouched.
    rq.w.gain = o.gain;
    rq.w.integrals = o.integrate;
    // An integral's figures cover a band: the profile's, else the first
    // --band, else from --fmin (by default from the lowest line clear of
    // the DC leakage) to the top.
    if (!profile.empty()) {
        rq.w.band_low = profile.front().f;
        rq.w.band_high = profile.back().f;
    } else if (!o.bands.empty()) {
        rq.w.band_low = o.bands.front().low;
        rq.w.band_high = o.bands.front().high;
    } else if (o.fmin > 0.0) {
        rq.w.band_low = o.fmin;
    }

    const bool shown = on_terminal && !o.quiet;
    progress_line shower(name, in.standard ? -1 : infile::stamp_of(in.f).size);
    batch b(o, profile, r, in, shown ? &shower : nullptr, written, stdout_used);
    b.weigh(rq.w);
    const outcome out = analyse(src, rq, storage(), b);
    shower.erase();
    r.rec = out.rec;
    r.tm = out.tm;
    r.fs = out.fs;
    r.p = out.p;
    r.ended_at_text = out.ended_at_text;
    r.end_line = out.end_line;
    r.lines_unread = out.lines_unread;
    r.uneven = out.uneven;
    r.first_uneven_line = out.first_uneven_line;
    r.stretches = out.stretches;
    r.samples_dropped = out.samples_dropped;
    r.lines_skipped = out.lines_skipped;
    r.first_skipped_line = out.first_skipped_line;
    r.samples_before = out.samples_before;
    if (out.fail) {
        outfile::abandon();
        r.error = failure_text(out.fail, r, o);
    }
    return r;
}

// Whether everything written to the stream so far has reached it.
bool reached(std::FILE* to)
{
    return std::fflush(to) == 0 && !std::ferror(to);
}

// The status of a run that wrote only to standard output, once it is known
// whether that reached it.
int written_out(const char* what)
{
    if (reached(stdout)) return 0;
    std::fprintf(stderr, "spectrel: standard output: could not write the %s\n", what);
    return 1;
}

// Reads the profile named by --profile into its breakpoints; else the
// failure (bad_profile) says why, at its line of the profile when it has one.
failure load_profile(const std::string& name, std::vector<breakpoint>& points)
{
    // A profile is a few lines; a file much larger is not one.
    constexpr std::size_t most = 1 << 20;
    std::FILE* f = infile::open(name.c_str());
    if (!f) return fail_text("cannot open the profile: not a readable file", fault::bad_profile);
    std::string text;
    char b[1 << 14];
    std::size_t got;
    while (text.size() <= most && (got = std::fread(b, 1, sizeof b, f)) > 0) text.append(b, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return fail_text("could not read the profile", fault::bad_profile);
    if (text.size() > most)
        return fail_text("the profile is larger than 1 MiB; it is not a profile", fault::bad_profile);
    const profile p = read_profile(text);
    if (p.fail) return p.fail;
    points = p.points;
    return {};
}

}  // namespace

int run(int argc, char** argv)
{
    terminal::hold_closed_streams();
    const parsed args = parse(argc, argv);
    switch (args.action) {
    case parsed::what::help:
        std::fputs(usage_text().c_str(), stdout);
        return written_out("help");
    case parsed::what::version:
        std::printf("spectrel " SPECTREL_VERSION "\n");
        return written_out("version");
    case parsed::what::usage_error:
        std::fprintf(stderr, "spectrel: %s\nTry 'spectrel --help' for more information.\n", args.error.c_str());
        return 2;
    case parsed::what::run:
        break;
    }
    const options& o = args.o;
    std::vector<breakpoint> profile;
    if (!o.profile.empty()) {
        if (const failure f = load_profile(o.profile, profile)) {
            failure_context named;
            named.input = o.profile;
            std::fprintf(stderr, "spectrel: %s\n", spectrel::failure_text(f, named).c_str());
            return 2;
        }
    }
    console::install_signal_handlers();
    const bool on_terminal = terminal::stderr_is_terminal();
    // With the PSD on standard output, the summary goes to standard error.
    const bool psd_out = o.have_output && o.output == "-";
    std::FILE* summary_to = psd_out ? stderr : stdout;
    const bool stdout_used = o.json || !o.quiet || psd_out;

    // Standard output appended to an input (spectrel r.txt >> r.txt) would
    // write into a record of the run: refused before anything is read.
    if (stdout_used) {
        for (const auto& name : o.inputs) {
            if (!outfile::stdout_is(name == "-" ? nullptr : name.c_str())) continue;
            if (name == "-")
                std::fprintf(stderr, "spectrel: standard input and standard output are one file; nothing was read "
                                     "or written\n");
            else
                std::fprintf(stderr, "spectrel: %s: standard output goes to this input file; nothing was read or "
                                     "written\n",
                             name.c_str());
            return 1;
        }
    }

    int status = 0;
    std::vector<written_output> written;
    // What went to standard output (or the summary's stream) and did not
    // reach it, said once.
    bool lost = false;
    const auto check = [&lost, &status](std::FILE* to, const char* what) {
        if (reached(to) || lost) return;
        lost = true;
        status = 1;
        std::fprintf(stderr, "spectrel: %s: could not write the %s\n",
                     to == stdout ? "standard output" : "standard error", what);
    };
    // Some PSD out of the profile's tolerance: status 3, when nothing else
    // went wrong.
    bool out_of_tol = false;
    for (const auto& name : o.inputs) {
        const input_report r = analyse_input(name, o, profile, on_terminal, written, stdout_used);
        bool all_done = r.error.empty();
        if (!r.error.empty()) std::fprintf(stderr, "spectrel: %s\n", r.error.c_str());
        for (const channel& c : r.ch) {
            if (r.error.empty() && !c.error.empty()) {
                std::fprintf(stderr, "spectrel: %s\n", c.error.c_str());
                all_done = false;
            }
        }
        if (!all_done) status = 1;
        if (r.error.empty())
            for (const channel& c : r.ch) out_of_tol = out_of_tol || out_of_tolerance(c);
        options oi = o;   // with the unit of the table's units line, when it gives none
        if (oi.unit.empty()) oi.unit = r.unit;
        if (o.json) {
            print_json(r, oi, stdout);
            check(stdout, "JSON");
        } else if (!o.quiet && r.error.empty() && (o.table || done_any(r))) {
            if (o.table)
                print_table(r, summary_to);
            else
                print_summary(r, oi, summary_to);
            check(summary_to, o.table ? "table" : "summary");
        }
    }
    return status == 0 && out_of_tol ? 3 : status;
}

}  // namespace spectrel::cli
