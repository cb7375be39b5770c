// Small writers for the command line's machine-readable output: numbers in
// shortest round-trip form, and JSON strings of any bytes.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace spectrel::cli {

// The shortest text that reads back as the same double ("null" for a value
// that is not finite, which JSON cannot hold).
inline std::string shortest(double v)
{
    if (!std::isfinite(v)) return "null";
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// A JSON string holding the bytes of s. Valid UTF-8 passes as it is;
// quotes, backslashes and control characters are escaped; a byte that is
// not part of valid UTF-8 (file names are any bytes) becomes \u00XX, the
// code point of that byte, so nothing is lost or made invalid.
inline std::string json_string(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string o = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            switch (c) {
            case '\n': o += "\\n"; break;
            case '\t': o += "\\t"; break;
            case '\r': o += "\\r"; break;
            default:
                o += "\\u00";
                o += hex[c >> 4];
                o += hex[c & 15];
            }
            ++i;
            continue;
        }
        if (c < 0x80) {
            o += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length of a valid UTF-8 sequence starting here, or 0.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        }
        if (len && i + len <= n) {
            for (std::size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xc0) != 0x80) {
                    len = 0;
                    break;
                }
                cp = (cp << 6) | (p[i + k] & 0x3fu);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not
            // valid.
            if (len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) len = 0;
            if (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) len = 0;
        } else {
            len = 0;
        }
        if (len) {
            o.append(s, i, len);
            i += len;
        } else {
            o += "\\u00";
            o += hex[c >> 4];
            o += hex[c & 15];
            ++i;
        }
    }
    o += '"';
    return o;
}

}  // namespace spectrel::cli
