// What a library call leaves on its stack: every routine on every engine
// runs on a thread whose stack is a zeroed buffer of ours, and afterwards
// that buffer may hold no round key and nothing derived from the table.
// (Run natively only: sanitizers and memcheck keep stacks their own way.)
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "kernel_test_util.hpp"

using namespace testutil;

namespace {

constexpr std::size_t kStack = 1 << 18;

struct OwnStack {
    std::uint8_t* base = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kStack));
    ~OwnStack() { std::free(base); }

    // Filled with a pattern that no key or table makes, so that the
    // deepest byte a call wrote (a wipe writes zeros) shows how much stack
    // it took.
    static constexpr std::uint8_t kUntouched = 0xA5;

    void Run(std::function<void()> fn) {
        std::fill(base, base + kStack, kUntouched);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, base, kStack);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, [](void* f) -> void* {
            (*static_cast<std::function<void()>*>(f))();
            return nullptr;
        }, &fn), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
    }

    // Bytes from the deepest one written to the top.
    std::size_t Used() const {
        return std::size_t(base + kStack - std::find_if(base, base + kStack, [](std::uint8_t b) { return b != kUntouched; }));
    }

    bool Holds(const void* needle, std::size_t n) const {
        const auto* p = static_cast<const std::uint8_t*>(needle);
        return std::search(base, base + kStack, p, p + n) != base + kStack;
    }
};

TEST(StackWipe, NoRoundKeyOrDerivedTableOutlivesACall) {
    Rng rng(12);
    OwnStack stack;
    for (int kind = 0; kind < 2; ++kind) {
        Bytes table;
        if (kind == 0) {
            Bytes compact = rng.Fill(128);
            for (auto& x : compact) x &= 15;
            table = Expand(compact);
        } else {
            table = rng.Fill(1024);
        }
        const Words schedule = rng.FillWords(300);
        // What the engines derive: the folded rows, the chain table's, and
        // the byte-sliced engine's shuffle rows and round keys.
        auto* folded = new blockcore::RoundTable;
        blockcore::FoldTable(table.data(), *folded);
        auto* simd = new blockcore::SimdTable;
        const bool nibbles = blockcore::PrepareSimd(schedule.data(), 32, table.data(), *simd);
        auto* wide = new blockcore::WideTable;
        blockcore::FoldWideTable(table.data(), *wide);
        // The AVX2 engine's rows for any table.
        auto* byRows = new blockcore::SimdTable;
        blockcore::PrepareSimdRows(schedule.data(), 32, table.data(), *byRows);
        // The AVX-512 engine's table, which it spills when its batches
        // take more registers than there are.
        auto* permute = new blockcore::PermuteTable;
        blockcore::PreparePermute(table.data(), *permute);
        const bool permuted = blockcore::PermuteAvailable();
        // What the thread itself takes of its stack, the call aside.
        stack.Run([] {});
        const std::size_t idle = stack.Used();
        for (const Routine& r : kRoutines)
            for (const Path& p : PathsFor(table.data()))
                for (auto [blocks, rounds] : {std::pair{Word(2), r.rounds}, {Word(64), r.rounds},
                                              {Word(300), r.rounds}, {Word(40), Word(300)}}) {
                    SCOPED_TRACE(std::string(r.name) + " " + p.name + " blocks " + std::to_string(blocks) +
                                 " rounds " + std::to_string(rounds) + " table kind " + std::to_string(kind));
                    Bytes data = rng.Fill(8 * blocks);
                    Words state = rng.FillWords(2);
                    stack.Run([&] {
                        r.call(schedule.data(), state.data(), table.data(), data.data(), blocks, rounds, p);
                    });
                    for (Word i = 0; i < rounds; ++i)
                        EXPECT_FALSE(stack.Holds(&schedule[i], 4)) << "round key " << i;
                    for (int j = 0; j < 4; ++j)
                        EXPECT_FALSE(stack.Holds(folded->t[j], 32)) << "folded row " << j;
                    if (nibbles) {
                        EXPECT_FALSE(stack.Holds(simd->a[1], 16) || stack.Holds(simd->b[1], 16)) << "shuffle rows";
                        EXPECT_FALSE(stack.Holds(simd->keys, 4 * sizeof simd->keys[0])) << "SIMD round keys";
                        EXPECT_FALSE(stack.Holds(wide->mid + 300, 32) || stack.Holds(wide->high + 300, 32))
                            << "wide tables";
                    }
                    for (int j = 0; j < 4; ++j)
                        EXPECT_FALSE(stack.Holds(byRows->rows[j][5], 16)) << "AVX2 rows of byte table " << j;
                    if (permuted) {
                        for (int j = 0; j < 4; ++j)
                            EXPECT_FALSE(stack.Holds(permute->t[j] + 64, 32)) << "AVX-512 byte table " << j;
                    }
                    EXPECT_LE(stack.Used() - idle, std::size_t(48 * 1024)) << "the stack a call takes, as documented";
                }
        delete folded;
        delete simd;
        delete wide;
        delete permute;
        delete byRows;
    }
}

}  // namespace
