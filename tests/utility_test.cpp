// The arithmetic of the run and the loaders, where files would be too
// large or the values too many to show through the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blocked_io.hpp"
#include "settings.hpp"
#include "wide.hpp"
#include "write_behind.hpp"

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

    // Into fixed room, as the Windows program widens every name: the name
    // and its zero fit, or nothing is claimed.
    const std::string key = wide::Narrow(std::u16string_view(u"\u043a\U0001F511"));  // 3 UTF-16 characters
    char16_t room[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(wide::WidenInto(key, room, 4), 3);
    EXPECT_EQ(std::u16string_view(room, 4), std::u16string_view(u"\u043a\U0001F511\0", 4));
    EXPECT_EQ(wide::WidenInto(key, room, 3), -1);
    EXPECT_EQ(wide::WidenInto("\xff", room, 4), -1);
    EXPECT_EQ(wide::WidenInto("", room, 1), 0);
}

// The written file of BlockedFile, with each writer: a file that takes a
// limited count per call and may fail one call.
struct Sink {
    std::string bytes;
    int calls = 0;
    int failAt = -1;
    std::size_t most = 65536;
};

struct SinkOs {
    using Handle = Sink*;
    static void Wipe(void* p, std::size_t n) { std::memset(p, 0, n); }
    static void ClearRegisters() {}
    static std::int64_t ReadSome(Sink*, char*, std::size_t) { return 0; }
    static std::int64_t WriteSome(Sink* s, const char* from, std::size_t n) {
        if (s->calls++ == s->failAt) return -1;
        n = std::min(n, s->most);
        s->bytes.append(from, n);
        return std::int64_t(n);
    }
};

template <class Behind>
class WriteBehind : public ::testing::Test {};
using Writers = ::testing::Types<WriteInLine<SinkOs>, WriteInBackground<SinkOs>>;
TYPED_TEST_SUITE(WriteBehind, Writers);

std::vector<char> Pattern(std::size_t n) {
    std::vector<char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = char(i * 131 + (i >> 13));
    return v;
}

// Small writes gathered into blocks, with writes larger than a block
// between them: every byte reaches the file once and in order.
TYPED_TEST(WriteBehind, EveryByteInOrder) {
    const std::size_t sizes[] = {512, 1, 4096, 3 << 20, 700, 1 << 20, 8, (1 << 20) - 8};
    const std::vector<char> data = Pattern(16 << 20);
    Sink sink;
    BlockedFile<SinkOs, TypeParam> f(&sink, true);
    std::size_t at = 0;
    for (int i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(sizes[i % 8], data.size() - at);
        ASSERT_EQ(f.Write(data.data() + at, n), std::int64_t(n)) << "at " << at;
        at += n;
    }
    ASSERT_TRUE(f.Finish());
    EXPECT_TRUE(sink.bytes == std::string(data.begin(), data.end()));
}

// A block that fails to reach the file is reported by a later write or at
// the latest by Finish, wherever in the file it fails.
TYPED_TEST(WriteBehind, AFailedBlockIsReported) {
    const std::vector<char> data = Pattern(5 << 20);
    for (int failAt : {0, 1, 17, 40, 70}) {
        Sink sink;
        sink.failAt = failAt;
        BlockedFile<SinkOs, TypeParam> f(&sink, true);
        bool reported = false;
        for (std::size_t at = 0; at < data.size() && !reported; at += 512)
            reported = f.Write(data.data() + at, 512) < 0;
        if (!reported) reported = !f.Finish();
        EXPECT_TRUE(reported) << "failing call " << failAt;
        EXPECT_GT(sink.calls, failAt);
    }
}

}  // namespace
