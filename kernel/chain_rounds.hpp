// The serial engines on byte shuffles, the parts they share: a round of
// gammaLE and imito held in a vector register, its lookups done by byte
// shuffles over tables loaded into registers once per call.  Here are the
// 4-bit rounds of AVX2 (shuffle.cpp, and the rotations of rows_chain.cpp)
// and of AVX-512 (shuffle512.cpp, and the MAC that runs inside the
// AVX-512 batch of permute.cpp), and the drivers of each mode over any
// round; each engine's file has its entry point, flattened with its
// target.  For few blocks of the parallel modes the same engines take one
// block at a time.
//
// A round of the chain stays in one vector register: the sum x = N1 + K,
// its eight 4-bit units each looked up by a byte shuffle over its row, the
// results XORed together (each owns its own bits, so XOR is OR), rotated
// by 11 and added to N2.  Within a cycle the chain holds each half
// unrotated, U = rotr(N), since
//   rotl(S) ^ N2 = rotl(S ^ rotr(N2)):  U1' = S(rotl(U1) + K) ^ U2,
// one rotation a round (the one before the key addition), and the XOR
// with N2 a part of the XOR tree.
//
// AVX2: each shuffle's index is the sum (or the sum shifted by 4) masked
// to the one byte that the unit belongs to; its other bytes take entry 0
// of the row, the same junk every round, which one XOR takes out.
// AVX-512 (with VBMI): each lookup is a byte permute that writes only its
// own byte (a zeroing mask, the same every round) and reads only the low
// four bits of its index, and three-input XORs make two levels.
//
// Constant time: the rows, the masks and the key live in registers, the
// state never leaves them within a run, and the masks are constants: no
// branch and no memory address depends on the key, the table or the data.
#pragma once

#include "intrinsics.hpp"

#include "block.hpp"
#include "engine.hpp"

namespace blockcore {

// The engines' form of a table.  For the 4-bit forms, row i holds the
// replacement of 4-bit unit i (units 2j and 2j+1 are the low and high
// halves of byte j), the high halves already in their place (shifted by
// 4), and junk is what the AVX2 form's shuffles leave in the bytes they do
// not own, gathered into one word to take out again.  The byte form reads
// the expanded table itself, which must outlive the context.  The rows
// form holds byte table j's rows h and h + 8 (the entries whose high half
// is h) side by side in pairs[j][h].
struct ShuffleRows {
    alignas(16) std::uint8_t row[8][16];
    Word junk;
    const std::uint8_t* expanded;
    alignas(32) std::uint8_t pairs[4][8][32];
};

// The 4-bit forms' rows from the table's units.
void PrepareNibbleRows(const NibbleTable& nibbles, ShuffleRows& out);

namespace chain {

// The AVX2 form's round.
struct Avx2 {
    struct Regs {
        __m128i row[8];
        __m128i pick[4];  // 0x0F in byte j, zero elsewhere
        __m128i junk;
    };

    __attribute__((target("avx2"))) static Regs Load(const ShuffleRows& rows) {
        Regs g;
        for (int i = 0; i < 8; ++i) g.row[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.row[i]));
        for (int j = 0; j < 4; ++j) g.pick[j] = _mm_cvtsi32_si128(0x0F << 8 * j);
        g.junk = _mm_cvtsi32_si128(int(rows.junk));
        return g;
    }

    __attribute__((target("avx2"))) static __m128i Rotl(__m128i v) {
        return _mm_or_si128(_mm_slli_epi32(v, 11), _mm_srli_epi32(v, 21));
    }
    __attribute__((target("avx2"))) static __m128i Rotr(__m128i v) {
        return _mm_or_si128(_mm_srli_epi32(v, 11), _mm_slli_epi32(v, 21));
    }

    // U2 XOR the substitution of rotl(u1) + k.
    __attribute__((target("avx2"))) static __m128i Round(const Regs& g, __m128i u1, __m128i u2, __m128i k) {
        const __m128i m = _mm_xor_si128(u2, g.junk);
        const __m128i x = _mm_add_epi32(Rotl(u1), k);
        const __m128i h = _mm_srli_epi32(x, 4);
        __m128i a[8];
        for (int j = 0; j < 4; ++j) {
            a[2 * j] = _mm_shuffle_epi8(g.row[2 * j], _mm_and_si128(x, g.pick[j]));
            a[2 * j + 1] = _mm_shuffle_epi8(g.row[2 * j + 1], _mm_and_si128(h, g.pick[j]));
        }
        // The low halves' lookups come a shift sooner: they go first.
        const __m128i low = _mm_xor_si128(_mm_xor_si128(a[0], a[2]), _mm_xor_si128(a[4], a[6]));
        const __m128i high = _mm_xor_si128(_mm_xor_si128(a[1], a[3]), _mm_xor_si128(a[5], a[7]));
        return _mm_xor_si128(_mm_xor_si128(low, m), high);
    }
};

// The AVX-512 form's round.  VBMI's byte permute reads only the low four
// bits of its index, so neither half of the sum needs a mask.
struct Avx512 {
    struct Regs {
        __m128i row[8];
    };

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) static Regs Load(const ShuffleRows& rows) {
        Regs g;
        for (int i = 0; i < 8; ++i) g.row[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.row[i]));
        return g;
    }

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) static __m128i Rotl(__m128i v) { return _mm_rol_epi32(v, 11); }
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) static __m128i Rotr(__m128i v) { return _mm_ror_epi32(v, 11); }

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) static __m128i Round(const Regs& g, __m128i u1, __m128i m, __m128i k) {
        const __m128i x = _mm_add_epi32(Rotl(u1), k);
        const __m128i h = _mm_srli_epi32(x, 4);
        __m128i a[8];
        for (int j = 0; j < 4; ++j) {
            a[2 * j] = _mm_maskz_permutexvar_epi8(__mmask16(1u << j), x, g.row[2 * j]);
            a[2 * j + 1] = _mm_maskz_permutexvar_epi8(__mmask16(1u << j), h, g.row[2 * j + 1]);
        }
        // The low halves' lookups come a shift sooner: they go first.
        const __m128i t1 = _mm_ternarylogic_epi32(a[0], a[2], m, 0x96);
        const __m128i t2 = _mm_ternarylogic_epi32(a[4], a[6], t1, 0x96);
        const __m128i t3 = _mm_ternarylogic_epi32(a[1], a[3], a[5], 0x96);
        return _mm_ternarylogic_epi32(t2, t3, a[7], 0x96);
    }
};

// The cycle, written once over the form.  It carries AVX2, which every
// form has, and is flattened into functions that have the form's target.
// State words come in and go out through memory, never through a general
// register (the compiler would store a word that way if it could).
__attribute__((target("avx2"))) inline __m128i In(const void* p) { return _mm_loadu_si32(p); }
__attribute__((target("avx2"))) inline void Out(void* p, __m128i v) {
    asm volatile("vmovd %1, %0" : "=m"(*static_cast<Word*>(p)) : "x"(v));
}
__attribute__((target("avx2"))) inline __m128i Key(const Word* schedule, Word i) { return In(schedule + i); }

// count rounds (an even number) on the unrotated halves, in place.
template <class F>
__attribute__((target("avx2"))) inline void Pairs(const typename F::Regs& g, const Word* schedule, Word count,
                                                  __m128i& u1, __m128i& u2) {
    for (Word i = 0; i + 2 <= count; i += 2) {
        u2 = F::Round(g, u1, u2, Key(schedule, i));
        u1 = F::Round(g, u2, u1, Key(schedule, i + 1));
    }
}

// The cycle on the unrotated halves, in place (the last exchange is not
// undone).
template <class F>
__attribute__((target("avx2"))) inline void CycleU(const typename F::Regs& g, const Word* schedule, Word rounds,
                                                   __m128i& u1, __m128i& u2) {
    Pairs<F>(g, schedule, rounds & ~Word(1), u1, u2);
    if (rounds & 1) {
        const __m128i u = F::Round(g, u1, u2, Key(schedule, rounds - 1));
        u2 = u1;
        u1 = u;
    }
}

template <class F>
__attribute__((target("avx2"))) inline void Cycle(const typename F::Regs& g, const Word* schedule, Word rounds,
                                                  __m128i& n1, __m128i& n2) {
    __m128i u1 = F::Rotr(n1), u2 = F::Rotr(n2);
    CycleU<F>(g, schedule, rounds, u1, u2);
    n1 = F::Rotl(u1);
    n2 = F::Rotl(u2);
}

template <class F>
__attribute__((target("avx2"))) inline void Blocks(const ShuffleRows& rows, const Word* schedule, Word rounds, std::uint8_t* p, Word count) {
    const typename F::Regs g = F::Load(rows);
    for (; count; --count, p += kBlockBytes) {
        __m128i a = In(p), b = In(p + 4);
        Cycle<F>(g, schedule, rounds, a, b);
        Out(p, b);
        Out(p + 4, a);
    }
}

// The chains of the modes stay unrotated (U = rotr N) from block to block:
// each block's data is rotated to meet them, off the chain's path, and
// only what is stored is rotated back.
template <class F>
__attribute__((target("avx2"))) inline void GammaLE(const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state, std::uint8_t* data,
                    Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i ua = F::Rotr(In(state)), ub = F::Rotr(In(state + 1));
    for (; blocks; --blocks, data += kBlockBytes) {
        __m128i v1 = ua, v2 = ub;
        CycleU<F>(g, schedule, rounds, v1, v2);
        const __m128i p0 = In(data), p1 = In(data + 4);
        Out(data, _mm_xor_si128(p0, F::Rotl(v2)));
        Out(data + 4, _mm_xor_si128(p1, F::Rotl(v1)));
        ua = _mm_xor_si128(F::Rotr(p0), v2);
        ub = _mm_xor_si128(F::Rotr(p1), v1);
    }
    Out(state, F::Rotl(ua));
    Out(state + 1, F::Rotl(ub));
}

template <class F>
__attribute__((target("avx2"))) inline void Imito(const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state, const std::uint8_t* data,
                  Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i u1 = F::Rotr(In(state)), u2 = F::Rotr(In(state + 1));
    for (; blocks; --blocks, data += kBlockBytes) {
        u1 = _mm_xor_si128(u1, F::Rotr(In(data)));
        u2 = _mm_xor_si128(u2, F::Rotr(In(data + 4)));
        CycleU<F>(g, schedule, rounds, u1, u2);  // the last exchange is not undone
    }
    Out(state, F::Rotl(u1));
    Out(state + 1, F::Rotl(u2));
}

// Both chains in one loop, two MAC rounds to four cipher rounds, so that
// the CPU always has the other one to run while one waits.
template <class F>
__attribute__((target("avx2"))) inline void GammaLEImito(const ShuffleRows& rows, const Word* schedule, const Word* macKey, Word* state, Word* mac,
                         std::uint8_t* data, Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i ua = F::Rotr(In(state)), ub = F::Rotr(In(state + 1));
    __m128i x = F::Rotr(In(mac)), y = F::Rotr(In(mac + 1));
    for (; blocks; --blocks, data += kBlockBytes) {
        const __m128i p0 = In(data), p1 = In(data + 4);
        const __m128i r0 = F::Rotr(p0), r1 = F::Rotr(p1);
        __m128i g1 = ua, g2 = ub;
        x = _mm_xor_si128(x, r0);
        y = _mm_xor_si128(y, r1);
        for (Word i = 0; i < 16; i += 2) {
            Pairs<F>(g, macKey + i, 2, x, y);
            Pairs<F>(g, schedule + 2 * i, 4, g1, g2);
        }
        Out(data, _mm_xor_si128(p0, F::Rotl(g2)));
        Out(data + 4, _mm_xor_si128(p1, F::Rotl(g1)));
        ua = _mm_xor_si128(r0, g2);
        ub = _mm_xor_si128(r1, g1);
    }
    Out(state, F::Rotl(ua));
    Out(state + 1, F::Rotl(ub));
    Out(mac, F::Rotl(x));
    Out(mac + 1, F::Rotl(y));
}


// What an engine's entry point is asked to run: one of the modes' drivers
// above, with its arguments.
enum class ChainOp { Blocks, GammaLE, Imito, GammaLEImito };
struct ChainCall {
    ChainOp op;
    const ShuffleRows& rows;
    const Word* schedule;
    Word rounds;
    Word* state;          // GammaLE, Imito, GammaLEImito
    std::uint8_t* data;   // Imito reads it only
    Word blocks;
    const Word* macKey;   // GammaLEImito
    Word* mac;            // GammaLEImito
};

// The drivers, for an entry point that has the round's target.
template <class F>
__attribute__((target("avx2"))) inline void Run(const ChainCall& k) {
    switch (k.op) {
        case ChainOp::Blocks: Blocks<F>(k.rows, k.schedule, k.rounds, k.data, k.blocks); break;
        case ChainOp::GammaLE: GammaLE<F>(k.rows, k.schedule, k.rounds, k.state, k.data, k.blocks); break;
        case ChainOp::Imito: Imito<F>(k.rows, k.schedule, k.rounds, k.state, k.data, k.blocks); break;
        case ChainOp::GammaLEImito:
            GammaLEImito<F>(k.rows, k.schedule, k.macKey, k.state, k.mac, k.data, k.blocks);
            break;
    }
}

}  // namespace chain

// The descriptor's routines of an engine whose entry point is Entry, over
// its ShuffleRows in the context.  What a run spilled of the rows and the
// state below the routine's frame, Scratch bytes, is wiped there after the
// run.
template <void (*Entry)(const chain::ChainCall&), std::size_t Scratch>
struct ChainEntries {
    static const ShuffleRows& Rows(const ContextBase& c) { return StateOf<ShuffleRows>(c); }
    static void Blocks(const ContextBase& c, std::uint8_t* p, std::size_t count, MacShadow* shadow);
    static void GammaLE(const ContextBase& c, Word* s, std::uint8_t* d, Word n) {
        Entry({chain::ChainOp::GammaLE, Rows(c), c.schedule, c.rounds, s, d, n, nullptr, nullptr});
        WipeStackBelow(Scratch);
    }
    static void Imito(const ContextBase& c, Word* s, const std::uint8_t* d, Word n) {
        Entry({chain::ChainOp::Imito, Rows(c), c.schedule, c.rounds, s, const_cast<std::uint8_t*>(d), n, nullptr,
               nullptr});
        WipeStackBelow(Scratch);
    }
    static void GammaLEImito(const ContextBase& c, const ContextBase& mac, Word* s, Word* m, std::uint8_t* d,
                             Word n) {
        Entry({chain::ChainOp::GammaLEImito, Rows(c), c.schedule, c.rounds, s, d, n, mac.schedule, m});
        WipeStackBelow(Scratch);
    }
};

// A shuffle engine's descriptor: what its file says of it, with the
// routines of its entry point.
template <void (*Entry)(const chain::ChainCall&), std::size_t Scratch>
constexpr Engine WithChainEntries(Engine e) {
    using Entries = ChainEntries<Entry, Scratch>;
    e.scratchBytes = Scratch;
    e.blocks = Entries::Blocks;
    e.gammaLE = Entries::GammaLE;
    e.imito = Entries::Imito;
    e.gammaLEImito = Entries::GammaLEImito;
    e.wholeRuns = true;
    return e;
}

// Few blocks of a parallel mode, one at a time.  Each block's output is
// stored only after the MAC's steps for every block given.
template <void (*Entry)(const chain::ChainCall&), std::size_t Scratch>
void ChainEntries<Entry, Scratch>::Blocks(const ContextBase& c, std::uint8_t* p, std::size_t count,
                                          MacShadow* shadow) {
    if (shadow)
        for (std::size_t i = 0; i < count; ++i) StepShadow(*shadow);
    Entry({chain::ChainOp::Blocks, Rows(c), c.schedule, c.rounds, nullptr, p, Word(count), nullptr, nullptr});
    WipeStackBelow(Scratch);
}

// What the 4-bit forms' preparation wrote.
inline void WipeNibbleRows(ContextBase& c) {
    ShuffleRows& rows = StateOf<ShuffleRows>(c);
    Wipe(rows.row, sizeof rows.row);
    Wipe(&rows.junk, sizeof rows.junk);
}

inline void PrepareNibbleForm(ContextBase& c, const NibbleTable* nibbles) {
    PrepareNibbleRows(*nibbles, StateOf<ShuffleRows>(c));
}

// Auto takes a serial engine for the serial family, and for the parallel
// one on calls too few to fill a batch.
inline bool SerialOrFew(Choice& q) { return q.family == Family::Serial || q.blocks < kFewBlocks; }

}  // namespace blockcore
