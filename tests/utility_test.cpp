// The arithmetic of the run and the loaders, where files would be too
// large or the values too many to show through the program.
#include <gtest/gtest.h>

#include "settings.hpp"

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

}  // namespace
