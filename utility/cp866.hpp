// Code page 866, the Cyrillic DOS code page in which the program speaks.
// Texts are written in the source as UTF-8 and turned into code page 866
// bytes at compile time; a character the code page lacks does not compile.
#pragma once

#include <cstddef>
#include <string_view>

namespace cp866 {

// Upper half of the code page: the character of byte 0x80 + i.
inline constexpr char32_t kHigh[128] = {
    // 0x80: А..Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0: а..п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0: box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

consteval char Encode(char32_t c) {
    if (c < 0x80) return char(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return char(0x80 + i);
    throw "character not in code page 866";
}

template <std::size_t Capacity>
struct Text {
    char bytes[Capacity]{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {bytes, size}; }
};

// UTF-8 literal -> code page 866 bytes, at compile time.
template <std::size_t Capacity, std::size_t N>
consteval Text<Capacity> FromUtf8(const char (&utf8)[N]) {
    Text<Capacity> t;
    for (std::size_t i = 0; i + 1 < N;) {
        const unsigned c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = char32_t((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = char32_t((c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F));
            i += 3;
        } else {
            throw "not a character of code page 866";
        }
        if (t.size == Capacity) throw "text longer than its capacity";
        t.bytes[t.size++] = Encode(cp);
    }
    return t;
}

template <std::size_t N>
consteval Text<N> FromUtf8(const char (&utf8)[N]) {
    return FromUtf8<N, N>(utf8);
}

// Appends the UTF-8 form of one code page 866 byte to out (1 to 3 bytes);
// returns the count.
inline std::size_t ToUtf8(unsigned char b, char* out) {
    const char32_t c = b < 0x80 ? char32_t(b) : kHigh[b - 0x80];
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | c >> 12);
    out[1] = char(0x80 | (c >> 6 & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

}  // namespace cp866
