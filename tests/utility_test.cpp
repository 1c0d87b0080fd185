// The arithmetic of the run and the loaders, where files would be too
// large or the values too many to show through the program.
#include <gtest/gtest.h>

#include "settings.hpp"
#include "wide.hpp"

namespace {

TEST(BufferSize, CutToTheFileRoundedToBlocksCappedAt1MiB) {
    const std::int64_t GiB = std::int64_t(1) << 30;
    struct {
        std::uint32_t requested;
        std::int64_t length;
        std::uint32_t want;
    } cases[] = {
        {512, 1000, 512},       {512, 100, 104},          {5, 1000, 8},
        {0, 1000, 8},           {0, 1, 8},                {512, 1, 8},
        {1048576, 100, 104},    {4294967295u, 5 * GiB, 1048576},
        {4294967295u, 3, 8},    {2000000, 3 * GiB, 1048576},
        {1048575, 2 * GiB, 1048576},
        {4294967295u, 4294967295ll, 1048576},  // no wrap on adding 7
        {600, 2 * GiB + 11, 600},
    };
    for (auto& c : cases)
        EXPECT_EQ(EffectiveBufferSize(c.requested, c.length), c.want)
            << c.requested << " for " << c.length;
}

TEST(InvertMask, ReversesAndComplementsTheLowCountBits) {
    EXPECT_EQ(InvertMask(0, 4), 15u);
    EXPECT_EQ(InvertMask(1, 4), 7u);
    EXPECT_EQ(InvertMask(8, 4), 14u);
    EXPECT_EQ(InvertMask(15, 4), 0u);
    for (std::uint32_t m : {0u, 8u, 0xFFFFFFFFu, 0x12345678u}) EXPECT_EQ(InvertMask(m, 0), 0u);
    EXPECT_EQ(InvertMask(0x80000000u, 32), 0xFFFFFFFEu);
}

// Windows names to the program's narrow form and back: every UTF-16 name,
// well-formed or not, has one narrow form that gives it back; bytes that
// are no such form are refused, never mapped to a look-alike.
TEST(WideNames, EveryUtf16NameComesBackAndNothingElseIsTaken) {
    const std::u16string names[] = {
        u"plain.txt", u"Caf\u00e9.txt", u"\u043a\u043b\u044e\u0447.key", u"\u65e5\u672c\u8a9e",
        u"\uff0fslash", u"a\uff02 b\uff02.txt",
        u"\U0001F511.key",        // a surrogate pair
        u"lone\xD800high",        // unpaired surrogates, which NTFS allows
        u"lone\xDC00low",
        u"\xDC00\xD800reversed",  // a low before a high is two lone ones
        u"\xD800",
        u"",
    };
    for (const auto& name : names) {
        const std::string narrow = wide::Narrow(std::u16string_view(name));
        std::u16string back;
        ASSERT_TRUE(wide::Widen(narrow, back)) << narrow;
        EXPECT_EQ(back, name) << narrow;
    }
    EXPECT_EQ(wide::Narrow(std::u16string_view(u"Caf\u00e9")), "Caf\xc3\xa9");
    EXPECT_EQ(wide::Narrow(std::u16string_view(u"\U0001F511")), "\xf0\x9f\x94\x91");

    const char* refused[] = {
        "\xff", "\xc3", "\xc3(", "\x80", "\xc0\xaf",  // stray, short, overlong "/"
        "\xe0\x80\xaf", "\xf0\x80\x80\xaf",           // overlong "/" again
        "\xf4\x90\x80\x80",                          // past U+10FFFF
        "\xed\xa0\x80\xed\xb0\x80",                  // a pair spelt as two surrogates
    };
    for (const char* bytes : refused) {
        std::u16string out;
        EXPECT_FALSE(wide::Widen(bytes, out)) << bytes;
    }
}

}  // namespace
