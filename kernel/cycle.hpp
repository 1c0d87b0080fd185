// The basic cycle of GOST 28147-89 and the engines that run it over many
// blocks.  Every round ends with the exchange of N1 and N2, the last one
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

// Each engine runs a schedule over its own form of the table, made once
// beforehand (table.hpp), and offers what its family of modes needs:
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

// The literal cycle on the byte tables; the reference every other engine
// must match bit for bit.
template <class Rounds>
struct PlainEngine {
    const std::uint8_t* table;
    const Word* schedule;
    Rounds rounds;

    Pair Cycle(Word n1, Word n2) const { return BaseCycle(n1, n2, schedule, table, rounds); }

    // An even number of exchanges leaves N1 and N2 in place.
    Pair Part(Pair p, Word first, Word count) const {
        return BaseCycle(p.n1, p.n2, schedule + first, table, count);
    }

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        for (; count; --count, p += kBlockBytes) {
            shadow.Step();
            const Pair r = Cycle(Load32(p), Load32(p + 4));
            Store32(p, r.n2);
            Store32(p + 4, r.n1);
        }
    }
};

// Scalar engine on the folded 32-bit tables.  Independent blocks go four
// at a time so that their lookups overlap.
template <class Rounds>
struct ScalarEngine {
    static constexpr std::size_t kLanes = 4;

    const RoundTable& folded;
    const Word* schedule;
    Rounds rounds;

    Word F(Word x) const {
        return folded.t[0][x & 0xFF] ^ folded.t[1][x >> 8 & 0xFF] ^ folded.t[2][x >> 16 & 0xFF] ^
               folded.t[3][x >> 24];
    }

    Pair Cycle(Word n1, Word n2) const {
        const Word r = rounds;
        Word i = 0;
        // Two rounds per step leave N1 and N2 in place; an odd count ends
        // with one more round and its exchange.
        for (; i + 2 <= r; i += 2) {
            n2 ^= F(n1 + LoadWord(schedule, i));
            n1 ^= F(n2 + LoadWord(schedule, i + 1));
        }
        if (i < r) {
            const Word n = n2 ^ F(n1 + LoadWord(schedule, i));
            n2 = n1;
            n1 = n;
        }
        return {n1, n2};
    }

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        const Word r = rounds;
        // The shadow's steps spread over the rounds, one for each of the
        // lanes' blocks, all before they are stored.
        const Word stepEvery = r / kLanes > 2 ? r / kLanes & ~Word(1) : 2;
        for (; count >= kLanes; count -= kLanes, p += kLanes * kBlockBytes) {
            Word a[kLanes], b[kLanes];
            for (std::size_t j = 0; j < kLanes; ++j) {
                a[j] = Load32(p + 8 * j);
                b[j] = Load32(p + 8 * j + 4);
            }
            Word i = 0, steps = 0;
            for (; i + 2 <= r; i += 2) {
                if (i % stepEvery == 0 && steps < kLanes) {
                    shadow.Step();
                    ++steps;
                }
                const Word k0 = LoadWord(schedule, i), k1 = LoadWord(schedule, i + 1);
                for (std::size_t j = 0; j < kLanes; ++j) b[j] ^= F(a[j] + k0);
                for (std::size_t j = 0; j < kLanes; ++j) a[j] ^= F(b[j] + k1);
            }
            if (i < r) {
                for (std::size_t j = 0; j < kLanes; ++j) {
                    const Word n = b[j] ^ F(a[j] + LoadWord(schedule, i));
                    b[j] = a[j];
                    a[j] = n;
                }
            }
            for (; steps < kLanes; ++steps) shadow.Step();
            for (std::size_t j = 0; j < kLanes; ++j) {
                Store32(p + 8 * j, b[j]);
                Store32(p + 8 * j + 4, a[j]);
            }
        }
        for (; count; --count, p += kBlockBytes) {
            shadow.Step();
            const Pair o = Cycle(Load32(p), Load32(p + 4));
            Store32(p, o.n2);
            Store32(p + 4, o.n1);
        }
    }
};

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

// Three lookups over 12-bit indices: the high one takes one shift, and the
// middle one, which takes a shift and a mask, comes last.  A round is a
// cycle shorter than four lookups where byte 2 takes two instructions.
struct WideRound {
    using Table = WideTable;

    static Word Round(const WideTable& table, Word n1, Word n2, Word k) {
        const Word* t0 = table.t0 + (k & 0xFF);
        Pin(t0);
        Word low = n2 ^ t0[n1 & 0xFF];
        Pin(low);
        const Word x = n1 + k;
        Word a = low ^ table.high[x >> 20];
        Pin(a);
        return a ^ table.mid[x >> 8 & 0xFFF];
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

}  // namespace blockcore
