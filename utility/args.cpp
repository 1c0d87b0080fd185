// The command line: switches, the function code and the file names.
#include <cstring>

#include "messages.hpp"
#include "settings.hpp"

// Filled in by the parsers below as each argument is read; a later switch overwrites what an
// earlier one set.
RunSettings settings;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// 99 is above every base used here, so one "less than base" test rejects both foreign characters
// and digits too large for the base.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The runtime's unsigned conversion with 32-bit results: blanks, a sign, in
// base 16 a "0x" prefix, then digits.  Past 0xFFFFFFFF the value sticks
// there (and a sign does not change it); "-" otherwise negates modulo 2^32.
// Valid only when the number ends at the end of the text and has a digit.
bool Convert(const char* text, std::size_t length, int base, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < length && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows. In "0x" alone the 0 is read as the
    // number, which then ends at the x, so the text is refused.
    if (base == 16 && i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < length && DigitValue(text[i + 2]) < 16)
        i += 2;
    const std::size_t first = i;
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < length && DigitValue(text[i]) < base; ++i) {
        v = v * unsigned(base) + unsigned(DigitValue(text[i]));
        // Clamping at each digit keeps the 64-bit sum from wrapping, however long the text: the
        // next step reaches at most 0xFFFFFFFF * 16 + 15.
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    if (i == first) return false;  // no digit: the number ends at the start
    // So "-1" gives 0xFFFFFFFF, and so does "-100000000" in base 16, by overflow.
    value = overflow ? 0xFFFFFFFFu : negative ? std::uint32_t(0u - std::uint32_t(v)) : std::uint32_t(v);
    return i == length;
}

// Splits by characters from the right: "123456789" gives word 0 = 0x23456789 and word 1 = 1. With
// 8 characters or fewer, word 1 is stored back as it was. Both words are converted before either
// is stored, so a bad value changes nothing.
int ParseSynchro(const char* value) {
    const std::size_t n = std::strlen(value);
    if (n == 0) return ShowMessage(kNoSynchro, value);
    std::uint32_t w0 = 0, w1 = blockcore::LoadWord(settings.synchro, 1);
    bool valid;
    if (n <= 8) {
        valid = Convert(value, n, 16, w0);
    } else {
        // The last 8 characters are word 0, all before them word 1.
        valid = Convert(value + n - 8, 8, 16, w0) && Convert(value, n - 8, 16, w1);
    }
    if (!valid) return ShowMessage(kBadSynchro, value);
    blockcore::StoreWord(settings.synchro, 0, w0);
    blockcore::StoreWord(settings.synchro, 1, w1);
    return 0;
}

// The file names are kept as pointers into the argument itself, which must therefore outlive the
// settings. For a lone "/" the letter is 0, value stays on the terminator instead of passing it,
// and the default case reports it.
int ParseSwitch(char* arg) {
    char letter = arg[1];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    const char* value = letter ? arg + 2 : arg + 1;
    switch (letter) {
        case 'C':
            if (!*value) return ShowMessage(kNoChtName, value);
            settings.chtFile = value;
            return 0;
        case 'D':
            settings.deleteSource = 1;
            return 0;
        case 'I':
            settings.macOn = 1;
            // Without a value the switch leaves macCompare alone; a value also sets the number to
            // compare with.
            if (*value) {
                std::uint32_t mac;
                if (!Convert(value, std::strlen(value), 16, mac)) return ShowMessage(kBadMac, value);
                settings.macExpected = mac;
                settings.macCompare = 1;
            }
            return 0;
        case 'K':
            if (!*value) return ShowMessage(kNoKeyName, value);
            settings.keyFile = value;
            return 0;
        case 'S':
            return ParseSynchro(value);
        case 'Z':
            if (!*value) {
                settings.bufferSize = kMaxBufferSize;
            } else {
                std::uint32_t size;
                if (!Convert(value, std::strlen(value), 10, size)) return ShowMessage(kBadBufferSize, value);
                settings.bufferSize = size;
            }
            return 0;
        default:
            return ShowMessage(kBadSwitch, arg);
    }
}

// Accepts e or d, alone or followed by g, b or s, in either case. A lone letter sets the same as
// one with g, both mode flags off: "DS" sets decrypt and simpleMode, "e" clears all three.
int ParseFunction(const char* code) {
    const std::size_t n = std::strlen(code);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char first = n ? lower(code[0]) : 0, second = n > 1 ? lower(code[1]) : 0;
    if (n == 0 || n > 2 || (first != 'e' && first != 'd') ||
        (n == 2 && second != 'g' && second != 'b' && second != 's'))
        return ShowMessage(kBadFunction, code);
    settings.decrypt = first == 'd';
    settings.simpleMode = second == 's';
    settings.feedback = second == 'b';
    return 0;
}

}  // namespace

// Switches may stand anywhere among the positional arguments, which are counted apart from them.
// The first nonzero status ends the parsing and is returned, with the settings made before it left
// in place. Too few positional arguments are not reported here.
int ParseArgs(int argc, char** argv) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        int status;
        if (arg[0] == '/') {
            status = ParseSwitch(arg);
        } else {
            switch (++positional) {
                case 1: status = ParseFunction(arg); break;
                case 2: settings.sourceFile = arg; status = 0; break;
                case 3: settings.resultFile = arg; status = 0; break;
                default: status = ShowMessage(kExtraArgument, arg);
            }
        }
        if (status) return status;
    }
    return 0;
}
