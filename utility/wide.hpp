// Names between the program, which keeps them as bytes, and Windows, which
// takes them as UTF-16.  Inside the program a name is UTF-8, and a Windows
// name that is not well-formed UTF-16 (an unpaired surrogate, which NTFS
// allows) is carried in the generalized form WTF-8 (a surrogate encoded
// as three bytes like any other code point): every Windows name has
// exactly one narrow form and comes back from it unchanged.  Nothing is
// ever mapped to a look-alike.
//
// Char is a 16-bit character type: wchar_t on Windows, char16_t in the
// tests elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wide {

// The narrow form of a UTF-16 name, one byte at a time to put: at most
// three bytes for each UTF-16 character.
template <class Char, class Put>
void NarrowEach(std::basic_string_view<Char> in, Put put) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = char16_t(in[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && char16_t(in[i + 1]) >= 0xDC00 &&
            char16_t(in[i + 1]) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(in[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            put(char(c));
        } else if (c < 0x800) {
            put(char(0xC0 | c >> 6));
            put(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put(char(0xE0 | c >> 12));
            put(char(0x80 | (c >> 6 & 0x3F)));
            put(char(0x80 | (c & 0x3F)));
        } else {
            put(char(0xF0 | c >> 18));
            put(char(0x80 | (c >> 12 & 0x3F)));
            put(char(0x80 | (c >> 6 & 0x3F)));
            put(char(0x80 | (c & 0x3F)));
        }
    }
}

// The narrow form of a UTF-16 name.
template <class Char>
std::string Narrow(std::basic_string_view<Char> in) {
    std::string out;
    out.reserve(in.size() * 3);
    NarrowEach(in, [&](char c) { out += c; });
    return out;
}

// The UTF-16 form of a narrow name, one character at a time to put, which
// returns false to stop; false when put stopped or the bytes are not UTF-8
// (or WTF-8): overlong forms, stray or missing continuation bytes, values
// past U+10FFFF, or a surrogate pair spelt as two surrogates (Narrow never
// writes one, so it would be a second spelling of one name).
template <class Char, class Put>
bool WidenEach(std::string_view in, Put put) {
    bool lastWasHigh = false;
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        std::size_t n;
        char32_t c, least;
        if (b < 0x80) {
            n = 1, c = b, least = 0;
        } else if (b >= 0xC0 && b < 0xE0) {
            n = 2, c = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            n = 3, c = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            n = 4, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + n > in.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = c << 6 | (t & 0x3F);
        }
        if (c < least || c > 0x10FFFF) return false;
        i += n;
        const bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
        if (low && lastWasHigh) return false;
        lastWasHigh = high;
        if (c >= 0x10000) {
            if (!put(Char(0xD800 + ((c - 0x10000) >> 10))) || !put(Char(0xDC00 + ((c - 0x10000) & 0x3FF))))
                return false;
        } else if (!put(Char(c))) {
            return false;
        }
    }
    return true;
}

// The UTF-16 form of a narrow name into a string.
template <class Char>
bool Widen(std::string_view in, std::basic_string<Char>& out) {
    out.clear();
    return WidenEach<Char>(in, [&](Char c) {
        out += c;
        return true;
    });
}

// The UTF-16 form of a narrow name into room for `room` characters, ended
// by a zero: its length, or -1 when it is no name or does not fit.  Takes
// no memory.
template <class Char>
std::ptrdiff_t WidenInto(std::string_view in, Char* out, std::size_t room) {
    std::size_t n = 0;
    const bool ok = room != 0 && WidenEach<Char>(in, [&](Char c) {
        if (n + 1 >= room) return false;
        out[n++] = c;
        return true;
    });
    if (!ok) return -1;
    out[n] = Char(0);
    return std::ptrdiff_t(n);
}

}  // namespace wide
