// The descriptor's routines (engine.hpp) of an engine written as code of
// cycle.hpp's kind: Form::Code(c, schedule, rounds) gives the engine's code
// over the tables that c holds.  The utility's round counts are constants
// of the code (WithRounds).
#pragma once

#include "engine.hpp"
#include "fused.hpp"
#include "modes.hpp"

namespace blockcore {

// The parallel modes on code's cycle a block at a time, the MAC's step for
// each block before the block is stored.
template <class Code, class Shadow>
void BlocksOneByOne(const Code& code, std::uint8_t* p, std::size_t count, Shadow& shadow) {
    for (; count; --count, p += kBlockBytes) {
        shadow.Step();
        const Pair r = code.Cycle(Load32(p), Load32(p + 4));
        Store32(p, r.n2);
        Store32(p + 4, r.n1);
    }
}

template <class Form>
struct CodeEntries {
    static void Blocks(const ContextBase& c, std::uint8_t* p, std::size_t count, MacShadow* shadow) {
        WithRounds(c.rounds, [&](auto r) {
            const auto e = Form::Code(c, c.schedule, r);
            if (shadow)
                e.Blocks(p, count, *shadow);
            else
                e.Blocks(p, count);
        });
    }
    static void GammaLE(const ContextBase& c, Word* s, std::uint8_t* d, Word n) {
        WithRounds(c.rounds, [&](auto r) { GammaLEWith(Form::Code(c, c.schedule, r), s, d, n); });
    }
    static void Imito(const ContextBase& c, Word* s, const std::uint8_t* d, Word n) {
        WithRounds(c.rounds, [&](auto r) { ImitoWith(Form::Code(c, c.schedule, r), s, d, n); });
    }
    static Pair Cycle(const ContextBase& c, Word n1, Word n2) {
        return WithRounds(c.rounds, [&](auto r) { return Form::Code(c, c.schedule, r).Cycle(n1, n2); });
    }
    // One copy of the tables for both chains (the caller has made sure
    // that the MAC's context holds the same): two of the larger ones would
    // not fit in the first-level cache together.
    static void GammaLEImito(const ContextBase& c, const ContextBase& mac, Word* s, Word* m, std::uint8_t* d,
                             Word n) {
        GammaLEImitoWith(Form::Code(c, c.schedule, Fixed<32>{}), Form::Code(c, mac.schedule, Fixed<16>{}), s, m, d,
                         n);
    }
};

// A table engine's descriptor: what its file says of it, with the
// families it serves and the routines of its code for them.
template <class Form, unsigned Families>
constexpr Engine WithCode(Engine e) {
    e.families = Families;
    if constexpr ((Families & kParallel) != 0) e.blocks = CodeEntries<Form>::Blocks;
    if constexpr ((Families & kSerial) != 0) {
        e.gammaLE = CodeEntries<Form>::GammaLE;
        e.imito = CodeEntries<Form>::Imito;
        e.cycle = CodeEntries<Form>::Cycle;
        e.gammaLEImito = CodeEntries<Form>::GammaLEImito;
    }
    return e;
}

// An entry whose run leaves secrets in its frames (spilled round keys,
// the engine's form of the table): run in a frame of its own, then the
// Scratch bytes below the caller's frame wiped, where that run's frames were.
template <std::size_t Scratch, auto Entry>
struct Wiped;
template <std::size_t Scratch, class... A, void (*Entry)(A...)>
struct Wiped<Scratch, Entry> {
    [[gnu::noinline]] static void Run(A... a) { Entry(a...); }
    static void Call(A... a) {
        Run(a...);
        WipeStackBelow(Scratch);
    }
};

// A descriptor like WithCode's, each routine wiped after its run.  The
// serial ones take a MAC in a parallel engine's shadow in whole runs: a
// wipe for each block would cost more than the block.
template <class Form, unsigned Families, std::size_t Scratch>
constexpr Engine WithWipedCode(Engine e) {
    using Code = CodeEntries<Form>;
    e.families = Families;
    e.scratchBytes = Scratch;
    if constexpr ((Families & kParallel) != 0) e.blocks = Wiped<Scratch, Code::Blocks>::Call;
    if constexpr ((Families & kSerial) != 0) {
        e.gammaLE = Wiped<Scratch, Code::GammaLE>::Call;
        e.imito = Wiped<Scratch, Code::Imito>::Call;
        e.gammaLEImito = Wiped<Scratch, Code::GammaLEImito>::Call;
        e.wholeRuns = true;
    }
    return e;
}

}  // namespace blockcore
