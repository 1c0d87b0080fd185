// The serial modes' table engines (chain.cpp, bextr.cpp, wide.cpp), the
// parts they share: the rounds of gammaLE and imito, where each block
// waits for the one before it and only the latency of a round counts,
// each laid out for the shortest path from one N1 to the next.  The
// lookup of byte 0 starts before the addition (see ChainTable) and is
// folded into N2 while the others are on their way.  Not constant time.
#pragma once

#include "code_entries.hpp"
#include "table.hpp"

namespace blockcore {

// An empty statement that the compiler must assume reads and changes v: v
// stays in a register as computed, and no expression is reassociated
// across it.
template <class T>
inline void Pin(T& v) {
    asm("" : "+r"(v));
}

// Bytes 1 to 3 of the sum N1 + K by shifts and masks; byte 2 takes two
// instructions.
struct ShiftBytes {
    using Sum = Word;
    static Sum Add(Word n1, Word k) { return n1 + k; }
    template <unsigned Start>
    static Word Byte(Sum x) {
        return x >> Start & 0xFF;
    }
};

// The rounds of the serial modes, where each block waits for the one
// before it and only the latency of a round counts: each is laid out for
// the shortest path from one N1 to the next.  The lookup of byte 0 starts
// before the addition (see ChainTable) and is folded into N2 while the
// others are on their way.

// Four lookups; then two XORs in parallel and one more.  Bytes says how
// bytes 1 to 3 of the sum are taken out.
template <class Bytes>
struct ByteRound {
    using Table = ChainTable;

    // N2 XOR the substitution of n1 + k, rotated.
    static Word Round(const ChainTable& table, Word n1, Word n2, Word k) {
        const Word* t0 = table.t0 + (k & 0xFF);
        Pin(t0);  // else the two indices are added on the chain
        Word low = n2 ^ t0[n1 & 0xFF];
        Pin(low);
        const auto x = Bytes::Add(n1, k);
        Word a = low ^ table.t1[Bytes::template Byte<8>(x)];
        Word b = table.t2[Bytes::template Byte<16>(x)] ^ table.t3[Bytes::template Byte<24>(x)];
        Pin(a);
        Pin(b);
        return a ^ b;
    }
};

// The engine of the serial modes over one of the rounds above.
template <class Rounds, class Form = ByteRound<ShiftBytes>>
struct ChainEngine {
    const typename Form::Table& table;
    const Word* schedule;
    Rounds rounds;

    Word Round(Word n1, Word n2, Word k) const { return Form::Round(table, n1, n2, k); }

    Pair Part(Pair p, Word first, Word count) const {
        for (Word i = first; i < first + count; i += 2) {
            p.n2 = Round(p.n1, p.n2, LoadWord(schedule, i));
            p.n1 = Round(p.n2, p.n1, LoadWord(schedule, i + 1));
        }
        return p;
    }

    Pair Cycle(Word n1, Word n2) const {
        const Word r = rounds;
        Word i = 0;
        for (; i + 2 <= r; i += 2) {
            n2 = Round(n1, n2, LoadWord(schedule, i));
            n1 = Round(n2, n1, LoadWord(schedule, i + 1));
        }
        if (i < r) {
            const Word n = Round(n1, n2, LoadWord(schedule, i));
            n2 = n1;
            n1 = n;
        }
        return {n1, n2};
    }
};


// The entries of a chain engine over Round, whose tables the context holds.
template <class Round>
struct ChainForm {
    template <class Rounds>
    static ChainEngine<Rounds, Round> Code(const ContextBase& c, const Word* schedule, Rounds rounds) {
        return {StateOf<typename Round::Table>(c), schedule, rounds};
    }
};

static_assert(sizeof(ChainTable) <= kSerialStateBytes);

inline void PrepareChainTable(ContextBase& c, const NibbleTable*) { FoldChainTable(c.table, StateOf<ChainTable>(c)); }
inline void WipeChainTable(ContextBase& c) { Wipe(&StateOf<ChainTable>(c), sizeof(ChainTable)); }

}  // namespace blockcore
