// The dialogue's console texts of the failures of a run: one for every
// kind, and each the fixed text the program prints.
#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace spectrel;

namespace {

failure of(fault kind)
{
    failure f;
    f.kind = kind;
    f.sample = 12;
    f.line = 34;
    f.detail = 3;
    f.extra = 5;
    f.text = "the reader's words";
    return f;
}

const std::string unreadable = "\n Error: could not read the input file rec.txt \n";
const std::string too_large =
    "\n Error: the amplitudes are too large for the transform (the PSD would not be finite). \n";

}  // namespace

// Every kind has a text, and each kind's text is the one the dialogue has
// always printed for it (the kinds of the command line's checks, of a gain,
// of a profile: the text of a record it cannot read, or of amplitudes too
// large).
TEST(DialogueTexts, EveryKindHasItsFixedText)
{
    const std::map<fault, std::string> want = {
        {fault::too_few, "\n Error: the input file holds fewer than two (time, amplitude) pairs. \n"},
        {fault::time_not_finite, "\n Error: sample 12 has a time that is not a finite number. \n"},
        {fault::time_backwards, "\n Error: the time of sample 12 is earlier than the time before it. \n"},
        {fault::no_advance, "\n Error: the time stamps do not advance. \n"},
        {fault::first_segment_flat, "\n Error: the time stamps do not advance. \n"},
        {fault::amplitude_not_finite, "\n Error: sample 12 has an amplitude that is not a finite number. \n"},
        {fault::too_long, "\n Error: sample 12 has a number too long to read. \n"},
        {fault::read_error, unreadable},
        {fault::bad_line, unreadable},
        {fault::ns_error, "\n  ns error:  ns=3"},
        {fault::first_segment_short, "\n Error: the input ended before the first segment was full. \n"},
        {fault::longer_than_record, "\n Error: n is larger than the 3 samples in the input file."},
        {fault::changed, "\n Error: the input file changed while it was read. \n"},
        {fault::overflow, too_large},
        {fault::too_small, "\n Error: the amplitudes are too small for the transform (digits would be lost). \n"},
        {fault::stray_text, unreadable},
        {fault::uneven_step, unreadable},
        {fault::field_count, unreadable},
        {fault::empty_field, unreadable},
        {fault::no_such_column, unreadable},
        {fault::unknown_name, unreadable},
        {fault::no_header, unreadable},
        {fault::wide_table, unreadable},
        {fault::one_column, unreadable},
        {fault::decimal_commas, unreadable},
        {fault::line_too_long, unreadable},
        {fault::same_column, unreadable},
        {fault::no_whole_stretch, unreadable},
        {fault::scaled_too_large, too_large},
        {fault::scaled_too_small, too_large},
        {fault::told, "\n Error: rec.txt: the reader's words \n"},
        {fault::bad_profile, unreadable},
        {fault::out_of_memory, "\n Error: out of memory: the analysis could not have the memory it needs. \n"},
    };
    for (int k = 1; k < static_cast<int>(fault::kinds); ++k) {
        const auto kind = static_cast<fault>(k);
        SCOPED_TRACE(words_of(kind).name);
        const auto w = want.find(kind);
        ASSERT_NE(w, want.end()) << "a kind without its text in this table";
        EXPECT_EQ(dialogue::failure_text(of(kind), "rec.txt"), w->second);
    }
    EXPECT_EQ(want.size() + 1, static_cast<std::size_t>(fault::kinds));
    EXPECT_EQ(dialogue::failure_text(failure{}, "rec.txt"), "");
}

// A reader's failure at a byte of the file says the byte; a number with
// every digit of 64 bits.
TEST(DialogueTexts, FiguresAsTheyArePrinted)
{
    failure f = of(fault::told);
    f.offset = 4096;
    EXPECT_EQ(dialogue::failure_text(f, "a b.wav"), "\n Error: a b.wav: byte 4096: the reader's words \n");
    f.offset = 0;
    EXPECT_EQ(dialogue::failure_text(f, "a b.wav"), "\n Error: a b.wav: byte 0: the reader's words \n");
    failure g = of(fault::time_backwards);
    g.sample = 123456789012;
    EXPECT_EQ(dialogue::failure_text(g, "rec.txt"),
              "\n Error: the time of sample 123456789012 is earlier than the time before it. \n");
}
