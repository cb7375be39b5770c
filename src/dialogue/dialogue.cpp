// The dialogue front end: it asks for the files and the answers, has the
// engine run the analysis, and prints the program's console texts at each of
// the run's events, byte for byte as users and their scripts know them. The
// engine computes; everything the console shows is printed here.
#include "dialogue/dialogue.h"

#include "engine/analysis.h"
#include "platform/console.h"
#include "platform/infile.h"
#include "platform/outfile.h"
#include "version.h"

#include <cstdint>
#include <cstdio>

namespace spectrel::dialogue {

namespace {

constexpr int namecap = 260;   // 259 characters and the terminating zero

// The run's storage, set up when the first run needs it (not at start-up,
// where it would touch memory in every process, the command line's too).
workspace& storage()
{
    static workspace ws;
    return ws;
}

char in_name[namecap];
char out_name[namecap];

// What a console word says as a whole number.
struct whole {
    bool ok = false;          // the word is an optional sign and digits
    bool fits = false;        // ... and its value fits in 32 bits
    bool positive = false;    // ... and it is above zero
    std::int32_t value = 0;   // the value when it fits
};

whole parse_whole(const char* w)
{
    whole r;
    const char* p = w;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '\0') return r;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return r;
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
    }
    r.ok = true;
    if (negative) v = -v;
    r.positive = v > 0;
    r.fits = v >= INT32_MIN && v <= INT32_MAX;
    if (r.fits) r.value = static_cast<std::int32_t>(v);
    return r;
}

// Reads one answer word; a word too long to be a number is kept short and
// then fails to parse.
whole read_answer()
{
    char word[64];
    const long len = console::read_word(word, sizeof word);
    if (len < 0) console::input_ended();
    if (len >= static_cast<long>(sizeof word)) {
        // Longer than any number the questions take: judge it by its start,
        // which tells whether it is all digits.
        whole r = parse_whole(word);
        r.fits = false;
        return r;
    }
    return parse_whole(word);
}

// A yes/no style answer: a word that is not a whole number counts as an
// answer that selects nothing.
std::int32_t read_choice()
{
    const whole w = read_answer();
    return w.ok && w.fits ? w.value : 0;
}

// Reads a file name. A name longer than 259 characters is refused and asked
// for again with the retry prompt.
void read_name(char* name, const char* retry)
{
    for (;;) {
        const long len = console::read_word(name, namecap);
        if (len < 0) console::input_ended();
        if (len < namecap) return;
        std::printf("\n Error: file name longer than 259 characters. \n");
        std::printf("%s\n", retry);
    }
}

// The console's text of each kind of failure (the engine's templates, see
// fault_words), indexed by kind. The checks of lines, columns and time steps
// are the command line's, and so are a gain and integrals of the PSD and a
// profile: the dialogue reads its records without them, and says of them
// what it says of a record it cannot read.
const char* const texts[] = {
    "",                                                                                     // none
    "\n Error: the input file holds fewer than two (time, amplitude) pairs. \n",            // too_few
    "\n Error: sample {sample} has a time that is not a finite number. \n",                 // time_not_finite
    "\n Error: the time of sample {sample} is earlier than the time before it. \n",         // time_backwards
    "\n Error: the time stamps do not advance. \n",                                         // no_advance
    "\n Error: the time stamps do not advance. \n",                                         // first_segment_flat
    "\n Error: sample {sample} has an amplitude that is not a finite number. \n",           // amplitude_not_finite
    "\n Error: sample {sample} has a number too long to read. \n",                          // too_long
    "\n Error: could not read the input file {input} \n",                                   // read_error
    "\n Error: could not read the input file {input} \n",                                   // bad_line
    // With two samples per segment a later segment's half is a single
    // sample: the run cannot go on, and it has failed.
    "\n  ns error:  ns={detail}",                                                           // ns_error
    // The count found enough samples, so the record changed between the
    // two passes.
    "\n Error: the input ended before the first segment was full. \n",                      // first_segment_short
    "\n Error: n is larger than the {detail} samples in the input file.",                    // longer_than_record
    "\n Error: the input file changed while it was read. \n",                               // changed
    "\n Error: the amplitudes are too large for the transform (the PSD would not be finite). \n",   // overflow
    "\n Error: the amplitudes are too small for the transform (digits would be lost). \n",         // too_small
    "\n Error: could not read the input file {input} \n",                                   // stray_text
    "\n Error: could not read the input file {input} \n",                                   // uneven_step
    "\n Error: could not read the input file {input} \n",                                   // field_count
    "\n Error: could not read the input file {input} \n",                                   // empty_field
    "\n Error: could not read the input file {input} \n",                                   // no_such_column
    "\n Error: could not read the input file {input} \n",                                   // unknown_name
    "\n Error: could not read the input file {input} \n",                                   // no_header
    "\n Error: could not read the input file {input} \n",                                   // wide_table
    "\n Error: could not read the input file {input} \n",                                   // one_column
    "\n Error: could not read the input file {input} \n",                                   // decimal_commas
    "\n Error: could not read the input file {input} \n",                                   // line_too_long
    "\n Error: could not read the input file {input} \n",                                   // same_column
    "\n Error: could not read the input file {input} \n",                                   // no_whole_stretch
    "\n Error: the amplitudes are too large for the transform (the PSD would not be finite). \n",   // scaled_too_large
    "\n Error: the amplitudes are too large for the transform (the PSD would not be finite). \n",   // scaled_too_small
    // A reader's own failure (a sound file's header, a universal file's).
    "\n Error: {input}: [byte {offset}: ]{text} \n",                                        // told
    "\n Error: could not read the input file {input} \n",                                   // bad_profile
    "\n Error: out of memory: the analysis could not have the memory it needs. \n",         // out_of_memory
};
static_assert(sizeof texts / sizeof texts[0] == static_cast<std::size_t>(fault::kinds),
              "every kind of failure has its console text");

// A failed run ends with status 2 (the output file is dropped and an
// existing one keeps its bytes).
[[noreturn]] void fail(const failure& f)
{
    std::fputs(failure_text(f, in_name).c_str(), stdout);
    console::finish(2);
}

// files: the input until it opens, then the output.
std::FILE* files()
{
    std::printf("\n The input file must have two columns:  time(sec) & amplitude ");
    std::printf("\n Enter input filename\n");

    static const char in_retry[] = "\n Please enter the input filename: ";
    static const char out_retry[] = "\n Please enter the output filename: ";

    read_name(in_name, in_retry);
    std::FILE* in = infile::open(in_name);
    while (!in) {
        std::printf("\n Failed to open file: %s \n", in_name);
        std::printf("%s\n", in_retry);
        read_name(in_name, in_retry);
        in = infile::open(in_name);
    }
    std::printf(" File: %s opened. \n", in_name);

    std::printf("\n Enter output filename\n");
    read_name(out_name, out_retry);
    for (;;) {
        const outfile::opened r = outfile::open(out_name, in, in_name);
        if (r == outfile::opened::ok) break;
        if (r == outfile::opened::same_as_input)
            // Opening it for writing would destroy the record.
            std::printf("\n Error: the output file must not be the input file. \n");
        else
            std::printf("\n Failed to open file: %s \n", out_name);
        std::printf("%s\n", out_retry);
        read_name(out_name, out_retry);
    }

    std::printf(" File: %s opened. \n", in_name);
    std::printf(" File: %s opened. \n", out_name);
    return in;
}

// The advisor's figures and table.
void print_advice(const record_figures& fig)
{
    std::printf("\n time %lf to %lf sec", fig.t_first, fig.t_last);
    std::printf("\n dur = %11.4f sec\tns = %ld samples", fig.T, static_cast<long>(fig.N));
    std::printf("\n dt = %11.6f sec\tsr = %11.3f samples/sec ", fig.h, fig.r);
    static const char row[] = "\n %ld\t%10.3f\t%ld\t   %ld\t   %ld\t%10.4f  %10.4f";
    std::printf("\n");
    std::printf("\n Choice\t    DF\t      Samples\tSegments  Dof\t Duration\tStd");
    std::printf("\n       \t    (Hz)      per seg  \t\t\t\t        Error");
    for (int q = 0; q < fig.nrows; ++q) {
        const advice_row& w = fig.rows[q];
        std::printf(row, static_cast<long>(w.choice), w.df, static_cast<long>(w.L), static_cast<long>(w.S),
                    static_cast<long>(w.D), w.duration, w.E);
    }
    std::printf("\n");
}

// The samples-per-segment question, until a legal value is entered: a power
// of two from 2 to 65536, and no more than the record holds.
std::int32_t ask_nsegment(std::int32_t nrecord)
{
    std::int32_t nsegment = 0;
    for (;;) {
        std::printf("\n Enter samples per segment value from third column. \n ");
        const whole w = read_answer();
        if (w.ok && w.fits) nsegment = w.value;
        if (!w.ok || !w.fits || stages_of(nsegment) == 0) {
            std::printf("\n Error: illegal n value.  n must be 2^i, where i is an integer.");
            // A number above the 32-bit range is above the maximum too.
            if (w.ok && w.positive && (!w.fits || nsegment > 65536))
                std::printf("\n maximum allowed value is %ld ", 65536L);
        } else if (const failure f = fits(nsegment, nrecord)) {
            std::fputs(failure_text(f, in_name).c_str(), stdout);
        } else {
            return nsegment;
        }
    }
}

void print_statistics(const segment& seg)
{
    std::printf("\n\n  ave= %9.4g G    std dev = %9.4g G   rms= %9.4g G", seg.ave, seg.std_dev, seg.grms);
    std::printf("\n kurtosis= %9.4g", seg.kurt);
    std::printf("\n");
}

// The dialogue's part in the run: the questions once the record is counted,
// and the texts of each event.
class talk final : public observer {
public:
    // A sound or universal file of several channels: its first is analysed.
    bool opened(const record& h) override
    {
        if (h.channels_from_header() && h.file_channels() > 1)
            std::printf("\n The record has %d channels: channel %d is analysed. \n", h.file_channels(),
                        h.channel_number(0));
        return true;
    }

    bool counted(const record_figures& fig, plan& p) override
    {
        print_advice(fig);
        const std::int32_t nsegment = ask_nsegment(fig.N);
        std::printf("\n Mean removal? ");
        std::printf("\n 1=yes 2=no \n");
        const std::int32_t imr = read_choice();
        std::printf("\n Enter window type ");
        std::printf("\n 1=rectangular  2=Hanning \n");
        const std::int32_t ihw = read_choice();
        std::printf("\n");
        // The answers' codes stop here: 1 removes the mean, 2 is the Hann
        // window; any other answer selects neither.
        p = make_plan(nsegment, imr == 1 ? mean_removal::remove : mean_removal::keep,
                      ihw == 2 ? window_kind::hann : window_kind::rect);
        return true;
    }

    void no_first_value() override { std::printf("\n fscanf error "); }

    void segment_read(int, std::int32_t k, const segment& seg, const timing& tm) override
    {
        if (k == 1) {
            std::printf("\n samples= %ld ", static_cast<long>(seg.ns));
            std::printf("\n dt = %10.5g sec  sr= %12.6e samples/sec", tm.dt, tm.sr);
            std::printf("\n\n time span= %12.6g sec to %12.6g sec", tm.time1, tm.time);
            print_statistics(seg);
            std::printf("\n delta f= %14.4g ", tm.df);
        } else {
            print_statistics(seg);
        }
        // The conditioning and the transform that follow (on the engine's
        // transform thread) announce themselves: these progress lines are
        // part of the program's documented console output, in this order.
        const plan& p = p_;
        std::printf("\n reference 1 \n");
        if (p.mean == mean_removal::remove) std::printf("\n mean removal");
        if (p.window == window_kind::hann) std::printf("\n Hanning window ");
        std::printf("\n nm1= %ld  md2=%ld  ns=%ld ", static_cast<long>(p.nstages),
                    static_cast<long>(p.nsegment / 2), static_cast<long>(seg.ns));
        std::printf("\n call function ctfourier ");
        std::printf("\n m= %ld  nstages= %ld \n\n", static_cast<long>(p.nsegment), static_cast<long>(p.nstages));
        for (std::int32_t s = 2; s <= p.nstages; ++s)
            std::printf("\n i=%ld / %ld ", static_cast<long>(s), static_cast<long>(p.nstages));
        std::printf("\n m=%d ", static_cast<int>(p.nsegment));
    }

    bool ready(const plan& p) override
    {
        p_ = p;
        return true;
    }

    void end_of_data(int, const segment& seg, const plan& p) override
    {
        std::printf("\n   ns=%ld  nhs=%ld ", static_cast<long>(seg.ns), static_cast<long>(p.nhs));
        std::printf("\n iflag=905 \n");
    }

    bool psd_open(int, const outcome&) override
    {
        std::printf("\n reference 2 \n");
        return true;
    }

    void psd_line(const char* text, std::size_t len) override { outfile::write(text, len); }

    void psd_done(int, const psd_summary& sum) override
    {
        written = outfile::commit();
        if (!written) std::printf("\n Error: could not write the output file %s \n", out_name);

        std::printf("\n\n\n m= %ld", static_cast<long>(sum.m));
        std::printf("\n df = %10.3e ", sum.df);
        std::printf("\n nave = %ld ", static_cast<long>(sum.nave));
        std::printf("\n\n The peak is: %9.5g Hz  %8.4g G^2/Hz \n", sum.peak_freq, sum.peak);
        std::printf("\n overall rms = %10.3e ", sum.rms);
    }

    bool written = false;

private:
    plan p_;
};

}  // namespace

std::string failure_text(const failure& f, const std::string& input)
{
    const auto k = static_cast<std::size_t>(f.kind);
    if (k >= sizeof texts / sizeof texts[0]) return {};
    failure_context c;
    c.input = input;
    return fill(texts[k], f, c);
}

void run()
{
    console::init();
    std::printf("\n spectrel  ver " SPECTREL_VERSION " \n October 23, 2012\n");

    std::FILE* in = files();
    record_input input;
    input.f = in;
    input.name = in_name;   // a long record is counted in parts, each through a stream of its own
    // A sound file (or a universal file) is read as the record of its first
    // channel, at the rate its header gives; anything else as pairs.
    input.detect = detection::sound_only;
    input.picks[0] = 1;
    input.npicks = 1;
    talk t;
    const outcome r = analyse(input, request{}, storage(), t);
    if (r.fail) fail(r.fail);
    std::fclose(in);

    std::printf("\n\n\n Output Filename:  %s \n", out_name);
    std::printf("\n Output File Format:   freq(Hz)  & PSD( unit^2/Hz) \n");
    std::printf("\n (The unit is the same as the input unit) \n");
    std::printf("\n\n\n Please call the output files into your own plotting program. \n");
    std::printf("\n Press any key to exit.");
    console::wait_key();
    console::finish(t.written ? 1 : 2);
}

}  // namespace spectrel::dialogue
