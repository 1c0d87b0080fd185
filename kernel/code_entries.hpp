// The descriptor's routines (engine.hpp) of an engine written as code of
// cycle.hpp's kind: Form::Code(c, schedule, rounds) gives the engine's code
// over the tables that c holds.  The utility's round counts are constants
// of the code (WithRounds).
#pragma once

#include "engine.hpp"
#include "fused.hpp"
#include "modes.hpp"

namespace blockcore {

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

}  // namespace blockcore
