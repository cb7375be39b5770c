// Output names and channel labels.
#include "cli/naming.h"

#include "engine/source/columns.h"

namespace spectrel::cli {

const char col_field[] = "{col}";

bool has_col(const std::string& s)
{
    return s.find(col_field) != std::string::npos;
}

// INPUT without its extension, in INPUT's folder.
std::string stem_of(const std::string& in)
{
    std::size_t base = in.find_last_of('/');
#ifdef _WIN32
    const std::size_t bs = in.find_last_of('\\');
    if (bs != std::string::npos && (base == std::string::npos || bs > base)) base = bs;
#endif
    base = base == std::string::npos ? 0 : base + 1;
    const std::size_t dot = in.find_last_of('.');
    // A leading dot names a hidden file; it is not an extension.
    if (dot != std::string::npos && dot > base) return in.substr(0, dot);
    return in;
}

// INPUT with its extension replaced by .psd, in INPUT's folder.
std::string default_output(const std::string& in)
{
    return stem_of(in) + ".psd";
}

// name with every {col} replaced by label.
std::string with_col(const std::string& name, const std::string& label)
{
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t q = name.find(col_field, at);
        if (q == std::string::npos) break;
        out.append(name, at, q - at);
        out += label;
        at = q + sizeof col_field - 1;
    }
    out.append(name, at, std::string::npos);
    return out;
}

// A header name made fit for a part of a file name: one pair of enclosing
// quotes dropped; every byte but ASCII letters and digits, '.', '-', '+',
// '_' and the bytes of non-ASCII characters becomes '_' (so no '/', '\',
// blank, control character or shell character is left); runs of '_' made
// one; '_' and '.' taken off both ends; at most 64 bytes (cut at a
// character's start). Empty when nothing is left.
std::string file_label(std::string name)
{
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                          c == '-' || c == '+' || c >= 0x80;
        if (keep)
            out += ch;
        else if (out.empty() || out.back() != '_')
            out += '_';
    }
    std::size_t b = 0;
    std::size_t e = out.size();
    while (b < e && (out[b] == '_' || out[b] == '.')) ++b;
    while (e > b && (out[e - 1] == '_' || out[e - 1] == '.')) --e;
    out = out.substr(b, e - b);
    if (out.size() > 64) {
        std::size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}


// A text read from a record, fit to print: every control byte (and DEL)
// written as \xHH, so that none reaches the terminal.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::vector<std::string> labels_of(const std::vector<int>& cols, const std::string& header)
{
    const std::vector<std::string> fields = header_fields(header);
    std::vector<std::string> names;
    for (int col : cols)
        names.push_back(!header.empty() && col >= 1 && static_cast<std::size_t>(col) <= fields.size()
                            ? fields[static_cast<std::size_t>(col) - 1]
                            : std::string());
    return labels_of(cols, names);
}

// Each channel's label: its name from the record (file_label) when it has
// one, else its number; when two labels would be the same (ignoring ASCII
// case, as some file systems do), every channel is labelled by its number.
std::vector<std::string> labels_of(const std::vector<int>& cols, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const std::string l = k < names.size() ? file_label(names[k]) : std::string();
        out.push_back(l.empty() ? std::to_string(cols[k]) : l);
    }
    for (std::size_t a = 0; a < out.size(); ++a)
        for (std::size_t b = a + 1; b < out.size(); ++b)
            if (same_ignoring_ascii_case(out[a], out[b])) {
                for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::to_string(cols[k]);
                return out;
            }
    return out;
}

}  // namespace spectrel::cli
