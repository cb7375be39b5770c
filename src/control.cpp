// Program control: the run from banner to key press. The driver owns the
// order of everything; every other function is a stage it calls, and the
// stages talk only through the analysis state.
#include "console.h"
#include "pairs.h"
#include "state.h"

#include <cstdio>
#include <cstring>

namespace spectrel {

namespace {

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

void ask_nsegment()
{
    do {
        std::printf("\n Enter samples per segment value from third column. \n ");
        const whole w = read_answer();
        if (w.ok && w.fits) {
            nsegment = w.value;
            n = nsegment;
            nhs = nsegment / 2;
        }
        ich = 0;
        for (std::int32_t p = 1; p <= 16; ++p) {
            if ((std::int32_t{1} << p) == nsegment) {
                ich = 1;
                nstages = p;
            }
        }
        if (!w.ok || !w.fits || ich == 0) {
            std::printf("\n Error: illegal n value.  n must be 2^i, where i is an integer.");
            // A number above the 32-bit range is above the maximum too.
            if (w.ok && w.positive && (!w.fits || n > 65536))
                std::printf("\n maximum allowed value is %ld ", 65536L);
            iflag = flag_illegal;
        } else if (nsegment > nrecord) {
            std::printf("\n Error: n is larger than the %ld samples in the input file.",
                        static_cast<long>(nrecord));
            iflag = flag_illegal;
        } else {
            iflag = flag_ready;
        }
    } while (iflag != flag_ready);
}

}  // namespace

void run()
{
    console::init();
    iflag = flag_start;
    std::printf("\n spectrel  ver 3.3 \n October 23, 2012\n");

    // y, ww, mag and hold start the run cleared: they are static storage,
    // zero when the process starts, and a process makes one run. Writing the
    // zeros again would only make the system hand over every page of the
    // 2.3 MB at once, most of which a small segment never touches.

    files();
    advise();

    std::rewind(pFile[1]);
    pairs::start(pFile[1]);
    iflag = flag_ready;

    ask_nsegment();

    std::printf("\n Mean removal? ");
    std::printf("\n 1=yes 2=no \n");
    imr = read_choice();
    std::printf("\n Enter window type ");
    std::printf("\n 1=rectangular  2=Hanning \n");
    ihw = read_choice();
    std::printf("\n");

    nave = 0;
    for (;;) {
        if (nave == 0) {
            read2();
            holddat();
            if (iflag > 899) {
                // The advisor counted enough samples, so the record changed
                // between the two passes.
                std::printf("\n Error: the input ended before the first segment was full. \n");
                console::finish(2);
            }
        } else {
            read3();
            holddat();
            if (iflag == flag_end) {
                std::printf("\n iflag=905 \n");
                break;
            }
        }
        std::printf("\n reference 1 \n");
        if (imr == 1) meanremove(nsegment);
        if (ihw == 2) hanning(nsegment);
        bitrev();
        for (i = 0; i < nsegment; ++i) ww[i] = cpair{0.0f, 0.0f};
        std::printf("\n call function ctfourier ");
        ctfourier();
        ++nave;
    }

    std::fclose(pFile[1]);
    pFile[1] = nullptr;
    std::printf("\n reference 2 \n");
    psd();

    std::printf("\n\n\n Output Filename:  %s \n", filename[2]);
    std::printf("\n Output File Format:   freq(Hz)  & PSD( unit^2/Hz) \n");
    std::printf("\n (The unit is the same as the input unit) \n");
    std::printf("\n\n\n Please call the output files into your own plotting program. \n");
    std::printf("\n Press any key to exit.");
    console::wait_key();
    console::finish(outerr ? 2 : 1);
}

}  // namespace spectrel
