// Input: choosing and opening the two files (files), the segment-size
// advisor's scan of the record (advise), and the reading of half-overlapping
// segments with their statistics (read2, read3, holddat).
#include "console.h"
#include "outfile.h"
#include "pairs.h"
#include "state.h"

#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace spectrel {

namespace {

// Reads a file name into filename[index]. A name longer than 259 characters
// is refused and asked for again with the retry prompt.
void read_name(int index, const char* retry)
{
    for (;;) {
        const long len = console::read_word(filename[index], namecap);
        if (len < 0) console::input_ended();
        if (len < namecap) return;
        std::printf("\n Error: file name longer than 259 characters. \n");
        std::printf("%s\n", retry);
    }
}

// Opens the input for reading. Only a readable regular file will do: a
// folder, a device or a pipe counts as a failed open (and is not opened at
// all, since opening a pipe could wait for ever).
std::FILE* open_input(const char* name)
{
    struct stat st {};
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    // The record reader has a buffer of its own: read straight into it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// The three sums of a reader call and the statistics they give.
struct sums {
    double s1 = 0.0, s2 = 0.0, s4 = 0.0;

    void add(float value)
    {
        const double x = value;
        const double x2 = x * x;
        s1 += x;
        s2 += x2;
        s4 += x2 * x2;
    }

    void statistics(std::int32_t count) const
    {
        const double nn = count;
        ave = s1 / nn;
        grms = std::sqrt(s2 / nn);
        std_dev = std::sqrt(grms * grms - ave * ave);
        // Fourth powers of the values as read; only the standard deviation
        // in the denominator is taken about the mean.
        const double sd2 = std_dev * std_dev;
        kurt = s4 / (sd2 * sd2 * nn);
    }
};

void print_statistics()
{
    std::printf("\n\n  ave= %9.4g G    std dev = %9.4g G   rms= %9.4g G", ave, std_dev, grms);
    std::printf("\n kurtosis= %9.4g", kurt);
    std::printf("\n");
}

}  // namespace

void files()
{
    std::printf("\n The input file must have two columns:  time(sec) & amplitude ");
    std::printf("\n Enter input filename\n");

    static const char in_retry[] = "\n Please enter the input filename: ";
    static const char out_retry[] = "\n Please enter the output filename: ";

    read_name(1, in_retry);
    pFile[1] = open_input(filename[1]);
    while (!pFile[1]) {
        std::printf("\n Failed to open file: %s \n", filename[1]);
        std::printf("%s\n", in_retry);
        read_name(1, in_retry);
        pFile[1] = open_input(filename[1]);
    }
    std::printf(" File: %s opened. \n", filename[1]);

    std::printf("\n Enter output filename\n");
    read_name(2, out_retry);
    for (;;) {
        const outfile::opened r = outfile::open(filename[2], pFile[1]);
        if (r == outfile::opened::ok) break;
        if (r == outfile::opened::same_as_input)
            // Opening it for writing would destroy the record.
            std::printf("\n Error: the output file must not be the input file. \n");
        else
            std::printf("\n Failed to open file: %s \n", filename[2]);
        std::printf("%s\n", out_retry);
        read_name(2, out_retry);
    }

    std::printf(" File: %s opened. \n", filename[1]);
    std::printf(" File: %s opened. \n", filename[2]);
}

void advise()
{
    // The scan needs only the count and the first and last time; the
    // amplitudes are checked to be numbers and dropped.
    double t_first = 0.0;
    double t_last = 0.0;
    double t = 0.0;
    pairs::start(pFile[1]);
    (void)pairs::read_time(t_first);   // counted whatever it converts
    i = 2;
    while (i <= 99999998) {
        if (pairs::read_time(t) == 0) break;
        t_last = t;
        ++i;
    }
    const std::int32_t N = i - 1;
    nrecord = N;

    if (N < 2) {
        // No span, no step and no segment can come of it.
        std::printf("\n Error: the input file holds fewer than two (time, amplitude) pairs. \n");
        console::finish(2);
    }

    const double T = t_last - t_first;
    const double h = T / N;   // by N, not N - 1: the record's own convention
    const double r = 1.0 / h;
    std::printf("\n time %lf to %lf sec", t_first, t_last);
    std::printf("\n dur = %11.4f sec\tns = %ld samples", T, static_cast<long>(N));

    const auto p = static_cast<std::int32_t>(std::log(static_cast<double>(N)) / 0.6931471805599453);
    std::int32_t L = std::int32_t{1} << p;
    std::int32_t S = 1;
    while (L > 65536) {
        L = L / 2;
        S = S * 2;
    }
    const double U = L * h;
    std::printf("\n dt = %11.6f sec\tsr = %11.3f samples/sec ", h, r);

    df = 1.0 / U;
    std::int32_t D = 2;
    double E = 1.0 / std::sqrt(df * T);
    std::int32_t choice = 1;
    static const char row[] = "\n %ld\t%10.3f\t%ld\t   %ld\t   %ld\t%10.4f  %10.4f";
    std::printf("\n");
    std::printf("\n Choice\t    DF\t      Samples\tSegments  Dof\t Duration\tStd");
    std::printf("\n       \t    (Hz)      per seg  \t\t\t\t        Error");
    std::printf(row, static_cast<long>(choice), df, static_cast<long>(L), static_cast<long>(S),
                static_cast<long>(D), U, E);
    for (;;) {
        df = df + df;
        E = 1.0 / std::sqrt(df * T);
        L = L / 2;
        S = N / L;
        const double R = static_cast<double>(S * L) * h;
        D = 2 * S;
        if (L <= 4) break;
        choice = choice + 1;
        std::printf(row, static_cast<long>(choice), df, static_cast<long>(L), static_cast<long>(S),
                    static_cast<long>(D), R, E);
    }
    std::printf("\n");
}

void read2()
{
    if (pairs::read(time1, y[0].re) == 0) std::printf("\n fscanf error ");
    sums s;
    s.add(y[0].re);

    double t = 0.0;
    i = 1;
    while (i < nsegment) {
        if (pairs::read(t, y[i].re) == 0) break;
        s.add(y[i].re);
        ++i;
        if (i == nsegment) time = t;
    }
    ns = i;
    if (ns < nsegment) {
        iflag = flag_end;
        return;
    }

    const std::int32_t N = ns;
    dt = (time - time1) / (N - 1);
    sr = 1.0 / dt;
    dur = time - time1;
    // The frequency step is the reciprocal of the span from the first to the
    // last time stamp of the segment, 1/((N-1) dt), not 1/(N dt).
    df = 1.0 / dur;
    s.statistics(N);

    std::printf("\n samples= %ld ", static_cast<long>(N));
    std::printf("\n dt = %10.5g sec  sr= %12.6e samples/sec", dt, sr);
    std::printf("\n\n time span= %12.6g sec to %12.6g sec", time1, time);
    print_statistics();
    std::printf("\n delta f= %14.4g ", df);
}

void read3()
{
    // Only the first nsegment pairs of y ever carry data; the rest stay zero.
    for (i = 0; i < nsegment; ++i) y[i].im = 0.0f;
    for (i = 0; i < nhs; ++i) y[i].re = hold[i];
    for (i = nhs; i < nsegment; ++i) y[i].re = 0.0f;

    double t = 0.0;
    i = 0;
    while (nhs + i < nsegment) {
        if (pairs::read(t, y[nhs + i].re) == 0) break;
        ++i;
    }
    ns = i;
    if (ns < nhs) {
        iflag = flag_end;
        std::printf("\n   ns=%ld  nhs=%ld ", static_cast<long>(ns), static_cast<long>(nhs));
        return;
    }
    if (ns <= 1) {
        std::printf("\n  ns error:  ns=%ld", static_cast<long>(ns));
        console::finish(1);
    }

    // The statistics of a later segment are those of its retained first
    // half, and its mean is what mean removal takes off the whole segment.
    sums s;
    for (i = 0; i < ns; ++i) s.add(y[i].re);
    s.statistics(ns);
    print_statistics();
}

void holddat()
{
    for (i = 0; i < nhs; ++i) hold[i] = y[nhs + i].re;
}

}  // namespace spectrel
