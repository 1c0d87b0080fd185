// What a library call leaves on its stack: every routine on every engine
// runs on a thread whose stack is a zeroed buffer of ours, and afterwards
// that buffer may hold no round key and nothing derived from the table.
// (Run natively only: sanitizers and memcheck keep stacks their own way.)
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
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
        // What the engines derive: each engine of the list that runs
        // here, prepared on this table and schedule, and the 16-byte
        // pieces of its state that look like data (eight or more byte
        // values: not zeros, not a pointer).
        std::vector<std::pair<std::string, Bytes>> derived;
        for (const blockcore::Engine* e : blockcore::EngineList()) {
            if (!blockcore::Available(*e, table.data())) continue;
            auto context = std::make_unique<blockcore::SerialContext>();
            auto parallel = std::make_unique<blockcore::ParallelContext>();
            const std::uint8_t* state;
            std::size_t size;
            if (e->families & blockcore::kSerial) {
                *context = {};
                blockcore::Prepare(*context, schedule.data(), table.data(), 32, e);
                state = context->state;
                size = sizeof context->state;
            } else {
                *parallel = {};
                blockcore::Prepare(*parallel, schedule.data(), table.data(), 32, e);
                state = parallel->state;
                size = sizeof parallel->state;
            }
            int pieces = 0;
            for (std::size_t at = 0; at + 16 <= size && pieces < 64; at += 48) {
                Bytes piece(state + at, state + at + 16);
                Bytes values(piece);
                std::sort(values.begin(), values.end());
                if (std::unique(values.begin(), values.end()) - values.begin() < 8) continue;
                derived.push_back({std::string(e->name) + " state at " + std::to_string(at), piece});
                ++pieces;
            }
        }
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
                    for (const auto& [what, piece] : derived)
                        EXPECT_FALSE(stack.Holds(piece.data(), piece.size())) << what;
                    EXPECT_LE(stack.Used() - idle, std::size_t(48 * 1024)) << "the stack a call takes, as documented";
                }
    }
}

}  // namespace
