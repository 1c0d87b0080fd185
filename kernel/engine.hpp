// What every engine is to the rest of the kernel: one constant descriptor,
// defined in the engine's own file and found through the list
// (engines.cpp).  An engine runs the cycle over many blocks on its own
// form of the table, prepared once into a context; every engine gives the
// literal cycle's results bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block.hpp"
#include "cpu.hpp"
#include "kernel.hpp"
#include "table.hpp"

namespace blockcore {

struct MacShadow;

// What an engine's table must be.
enum class Tables {
    Any,      // any 1024-byte table
    FourBit,  // the expansion of a table of 4-bit units (SplitNibbles)
};

// The families an engine serves, as bits.
constexpr unsigned kParallel = 1, kSerial = 2;
constexpr unsigned FamilyBit(Family f) { return f == Family::Parallel ? kParallel : kSerial; }

// What Auto knows when it chooses: the family, the call's block count
// (for a prepared context, kPreparedBlocks) and the table, whose kind is
// found at the first question and made public (public.hpp).
struct Choice {
    Family family;
    Word blocks;
    const std::uint8_t* table;

    bool FourBit();
    // The table's 4-bit units where FourBit said yes, for preparation.
    const NibbleTable* Nibbles() const { return fourBit == 1 ? &nibbles : nullptr; }

    Choice(Family f, Word n, const std::uint8_t* t) : family(f), blocks(n), table(t) {}
    ~Choice();
    Choice(const Choice&) = delete;
    Choice& operator=(const Choice&) = delete;

private:
    int fourBit = -1;
    NibbleTable nibbles;
};

// A prepared context is taken for long runs of blocks.
constexpr Word kPreparedBlocks = 2048;
// Below this many blocks a per-call preparation costs more than the
// faster engines save.
constexpr Word kFewBlocks = 4;

// The rule for a MAC in a parallel engine's shadow: blocks(c, p, count,
// shadow) calls shadow->Step() at least once for each of the count blocks,
// every call before the engine stores anything over the blocks at p (the
// MAC may be reading them, and must take the plaintext).  Step takes at
// most one block of the MAC; an engine that cannot interleave calls it
// count times before it starts.  kernel_fused_test holds every engine to
// this, long schedules included.
struct Engine {
    const char* name;  // one word: the same in tests, benchmarks and docs
    unsigned families = 0;  // kParallel, kSerial
    bool constantTime;
    std::uint32_t cpu;   // CpuFeature bits it needs
    Tables tables;
    const char* needs;  // the same in words, for a test that must skip it
    // Whether Auto takes it, given that it can run: the block count and
    // the table may decide (null: always).
    bool (*autoTakes)(Choice& choice) = nullptr;
    // The engine's form of the table and the schedule, in c.state; nibbles
    // are given to an engine of Tables::FourBit.
    void (*prepare)(ContextBase& c, const NibbleTable* nibbles);
    // Wipes what prepare derived.
    void (*wipe)(ContextBase& c);
    // Scratch: how far below its routine's frame the engine's run writes
    // (its frames, what the compiler spills of the table and the key),
    // wiped by the routine after the run.  The stack scan test holds it on
    // every build it runs on.
    std::size_t scratchBytes = 0;
    // Parallel: each of count blocks at p replaced by its cycle output
    // (N2, N1); shadow may be null.
    void (*blocks)(const ContextBase& c, std::uint8_t* p, std::size_t count, MacShadow* shadow) = nullptr;
    // Serial: the two modes, and the cycle of one block for a MAC in a
    // parallel engine's shadow (not for one that takes whole runs).
    void (*gammaLE)(const ContextBase& c, Word* state, std::uint8_t* data, Word blocks) = nullptr;
    void (*imito)(const ContextBase& c, Word* state, const std::uint8_t* data, Word blocks) = nullptr;
    Pair (*cycle)(const ContextBase& c, Word n1, Word n2) = nullptr;
    // Serial, where it has it: gammaLE of c (32 rounds) with imito of the
    // input on mac (16 rounds), prepared by the same engine on the same
    // table, in one loop.
    void (*gammaLEImito)(const ContextBase& c, const ContextBase& mac, Word* state, Word* macState,
                         std::uint8_t* data, Word blocks) = nullptr;
    // Serial: a MAC in a parallel engine's shadow takes whole runs through
    // imito rather than a block a step.
    bool wholeRuns = false;
    // A faster SplitNibbles (table.hpp) on the CPUs the engine runs on,
    // where it has one: the check of all 1024 bytes is most of what a
    // per-call preparation costs.
    bool (*splitNibbles)(const std::uint8_t* expanded, NibbleTable& out) = nullptr;
};

// One step of a MAC in a parallel engine's shadow (fused.hpp), for the
// engines that take it through a call.
void StepShadow(MacShadow& shadow);

// The list, in Auto's order of preference (engines.cpp).
std::span<const Engine* const> EngineList();

// The engine Auto takes for the choice.
const Engine& AutoEngine(Choice& choice);

// Whether the engine can run here, on this table, for this family.
bool Runs(const Engine& e, Family family, Choice& choice);

// The engine's state in a context.
template <class T>
inline T& StateOf(ContextBase& c) {
    return *reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(&c) + sizeof(ContextBase));
}
template <class T>
inline const T& StateOf(const ContextBase& c) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(&c) + sizeof(ContextBase));
}

// Hands fn the round count as a compile-time constant where it is one of
// the utility's (32 or 16), else as it is: the table engines unroll their
// rounds for the first.
template <class Fn>
inline decltype(auto) WithRounds(Word rounds, Fn&& fn) {
    if (rounds == 32) return fn(Fixed<32>{});
    if (rounds == 16) return fn(Fixed<16>{});
    return fn(rounds);
}

// What the engines without a wipe of their own prepared: nothing.
inline void WipeNothing(ContextBase&) {}

}  // namespace blockcore
