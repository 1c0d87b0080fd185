// The basic cycle of GOST 28147-89, the reference of every engine, and
// what an engine's code offers the modes (modes.hpp).  Every round ends with the exchange of N1 and N2, the last one
// included; the modes take the output block as (N2, N1).
#pragma once

#include "block.hpp"
#include "table.hpp"

namespace blockcore {

// The cycle exactly as the standard writes a round: add the round key,
// replace each byte through its byte table, rotate left by 11, add to N2
// and exchange.
template <class Rounds>
inline Pair BaseCycle(Word n1, Word n2, const Word* schedule, const std::uint8_t* table,
                      Rounds rounds) {
    for (Word i = 0; i < Word(rounds); ++i) {
        const Word t = n1 + LoadWord(schedule, i);
        const Word s = Word(table[t & 0xFF]) | Word(table[256 + (t >> 8 & 0xFF)]) << 8 |
                       Word(table[512 + (t >> 16 & 0xFF)]) << 16 |
                       Word(table[768 + (t >> 24)]) << 24;
        const Word n = Rotl11(s) ^ n2;
        n2 = n1;
        n1 = n;
    }
    return {n1, n2};
}

// Each engine's code runs a schedule over its own form of the table, made
// once beforehand, and offers what its family of modes needs:
//   Cycle(n1, n2)      the cycle of one block, (N1, N2) as returned: the
//                      serial modes;
//   Part(p, i, n)      n rounds (n even) from round i, N1 and N2 in place:
//                      a serial cycle in pieces, to be run alongside
//                      another chain;
//   Blocks(p, count, shadow)
//                      each 8-byte block at p replaced by its cycle output
//                      (N2, N1): the parallel modes.  Between pieces of its
//                      own work the engine calls shadow.Step(), at least
//                      once for each block and before the block is
//                      stored: a serial chain (a MAC) runs there in the
//                      shadow of the parallel work.

// The shadow of a parallel engine that runs nothing.
struct NoShadow {
    void Lead() {}
    void Step() {}
    void Feed(const std::uint8_t*, std::size_t) {}
    void Rest() {}
};

}  // namespace blockcore
