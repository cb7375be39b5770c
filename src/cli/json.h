// Small writers for the command line's machine-readable output: numbers in
// shortest round-trip form, and JSON values of texts of any bytes.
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

// Whether s is valid UTF-8: no stray continuation bytes, no sequence cut
// short, no overlong form, no surrogate, nothing past U+10FFFF.
inline bool valid_utf8(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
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
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3fu);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) return false;
        i += len;
    }
    return true;
}

// The standard base64 of the bytes of s (RFC 4648, with padding).
inline std::string base64(const std::string& s)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::string o;
    o.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
        o += digits[v >> 18];
        o += digits[(v >> 12) & 63];
        o += digits[(v >> 6) & 63];
        o += digits[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t{p[i]} << 16;
        o += digits[v >> 18];
        o += digits[(v >> 12) & 63];
        o += "==";
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
        o += digits[v >> 18];
        o += digits[(v >> 12) & 63];
        o += digits[(v >> 6) & 63];
        o += '=';
    }
    return o;
}

// The JSON value of a text of any bytes (a file name, a column's name, a
// message that holds one). Valid UTF-8 is a JSON string, with quotes,
// backslashes and control characters escaped. Anything else is the object
// {"bytes":"BASE64"} of the raw bytes: no JSON string can stand for bytes
// that are not UTF-8 without being taken for some other, valid, name, so a
// reader tells the two forms apart by their type and gets the exact bytes
// back either way.
inline std::string json_text(const std::string& s)
{
    if (!valid_utf8(s)) return "{\"bytes\":\"" + base64(s) + "\"}";
    static const char hex[] = "0123456789abcdef";
    std::string o = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += ch;
        } else if (c == '\n') {
            o += "\\n";
        } else if (c == '\t') {
            o += "\\t";
        } else if (c == '\r') {
            o += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            o += "\\u00";
            o += hex[c >> 4];
            o += hex[c & 15];
        } else {
            o += ch;
        }
    }
    o += '"';
    return o;
}

}  // namespace spectrel::cli
