// The names of a run's outputs: the PSD file next to its input, the
// {col} field of a name given for several channels, and each channel's
// label from a table's header.
#pragma once

#include <string>
#include <vector>

namespace spectrel::cli {

// The field that stands for a channel's label in a name given with -o or
// --stats.
extern const char col_field[];

// Whether the name holds {col}.
bool has_col(const std::string& name);

// INPUT without its extension, in INPUT's folder.
std::string stem_of(const std::string& in);

// INPUT with its extension replaced by .psd, in INPUT's folder.
std::string default_output(const std::string& in);

// name with every {col} replaced by label.
std::string with_col(const std::string& name, const std::string& label);

// A header name made fit for a part of a file name (empty when nothing is
// left of it).
std::string file_label(std::string name);

// Each channel's label: the header's name for its column when there is one,
// else the column's number; when two labels would be the same (ignoring
// ASCII case), every channel is labelled by its number.
std::vector<std::string> labels_of(const std::vector<int>& cols, const std::string& header);
// The same from each channel's name as its record gives it (names[k] for
// cols[k]; empty: none), whatever the record's kind.
std::vector<std::string> labels_of(const std::vector<int>& cols, const std::vector<std::string>& names);

// A text read from a record (a unit, a name), fit to print: control bytes
// as \xHH.
std::string printable(const std::string& text);

}  // namespace spectrel::cli
