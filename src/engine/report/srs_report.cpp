// The shock response spectrum's part of an input's report.
#include "engine/report/srs_report.h"

#include <cmath>
#include <cstdlib>

namespace spectrel {

namespace {

struct named_type {
    srs_type t;
    const char* name;
};

const named_type type_names[] = {
    {srs_type::absolute_acceleration, "absolute-acceleration"},
    {srs_type::pseudo_velocity, "pseudo-velocity"},
    {srs_type::relative_displacement, "relative-displacement"},
    {srs_type::relative_velocity, "relative-velocity"},
    {srs_type::pseudo_acceleration, "pseudo-acceleration"},
};

}  // namespace

const char* srs_type_name(srs_type t)
{
    for (const named_type& n : type_names)
        if (n.t == t) return n.name;
    return "";
}

bool srs_type_named(const std::string& name, srs_type& t)
{
    for (const named_type& n : type_names)
        if (name == n.name) {
            t = n.t;
            return true;
        }
    return false;
}

const char* srs_start_name(srs_start s)
{
    switch (s) {
    case srs_start::rest:
        return "rest";
    case srs_start::shift:
        return "shift";
    case srs_start::mean:
        return "mean";
    }
    return "";
}

failure read_frequencies(const std::string& text, std::vector<double>& fn)
{
    fn.clear();
    std::size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        l = l.substr(0, l.find('#'));
        const std::size_t b = l.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        const std::size_t e = l.find_last_not_of(" \t\r");
        const std::string word = l.substr(b, e + 1 - b);
        char* stop = nullptr;
        const double f = std::strtod(word.c_str(), &stop);
        if (*stop != '\0' || !std::isfinite(f) || !(f > 0.0))
            return fail_text("'" + word + "' is not a natural frequency (a positive number of hertz)",
                             fault::bad_profile, line);
        if (!fn.empty() && !(f > fn.back()))
            return fail_text("'" + word + "' is not above the frequency before it", fault::bad_profile, line);
        fn.push_back(f);
    }
    if (fn.empty()) return fail_text("the file lists no natural frequency", fault::bad_profile);
    return {};
}

void srs_highest(srs_channel& c)
{
    c.highest = 0.0;
    c.highest_frequency = c.lines.empty() ? 0.0 : c.lines.front().fn;
    for (const srs_line& l : c.lines) {
        const double m = maximax(l);
        if (m > c.highest) {
            c.highest = m;
            c.highest_frequency = l.fn;
        }
    }
}

}  // namespace spectrel
