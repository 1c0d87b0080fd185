// The round of the serial engine on byte shuffles (chain_shuffle.hpp) in
// each of its forms, and the cycle over any of them: for the engine itself
// (chain_shuffle_avx2.cpp) and for the MAC that runs inside the AVX-512
// batch of the parallel modes (permute_avx512.cpp).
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

#include "chain_shuffle.hpp"

namespace blockcore {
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

// The byte form's round: each byte of the sum looked up in its own byte
// table, whose 256 entries lie in four registers.  A permute of two of
// them reads the low 7 bits of its index, so each byte takes two (one per
// half of its table), each writing only its own byte; bit 7 of the sum,
// spread over its byte by an affine map in GF(2), chooses the half; U2
// comes into both halves before the choice.
struct Bytes512 {
    struct Regs {
        __m512i t[4][4];
    };

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))) static Regs Load(const ShuffleRows& rows) {
        Regs g;
        for (int j = 0; j < 4; ++j)
            for (int q = 0; q < 4; ++q) g.t[j][q] = _mm512_loadu_si512(rows.expanded + 256 * j + 64 * q);
        return g;
    }

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))) static __m128i Rotl(__m128i v) { return _mm_rol_epi32(v, 11); }
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))) static __m128i Rotr(__m128i v) { return _mm_ror_epi32(v, 11); }

    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))) static __m128i Round(const Regs& g, __m128i u1, __m128i m,
                                                                    __m128i k) {
        const __m512i x = _mm512_castsi128_si512(_mm_add_epi32(Rotl(u1), k));
        __m512i low[4], high[4];
        for (int j = 0; j < 4; ++j) {
            low[j] = _mm512_maskz_permutex2var_epi8(__mmask64(1u << j), g.t[j][0], x, g.t[j][1]);
            high[j] = _mm512_maskz_permutex2var_epi8(__mmask64(1u << j), g.t[j][2], x, g.t[j][3]);
        }
        const __m128i sel =
            _mm_gf2p8affine_epi64_epi8(_mm512_castsi512_si128(x), _mm_set1_epi64x(0x8080808080808080ll), 0);
        __m128i lo[4], hi[4];
        for (int j = 0; j < 4; ++j) {
            lo[j] = _mm512_castsi512_si128(low[j]);
            hi[j] = _mm512_castsi512_si128(high[j]);
        }
        const __m128i l = _mm_ternarylogic_epi32(_mm_ternarylogic_epi32(lo[0], lo[1], lo[2], 0x96), lo[3], m, 0x96);
        const __m128i h = _mm_ternarylogic_epi32(_mm_ternarylogic_epi32(hi[0], hi[1], hi[2], 0x96), hi[3], m, 0x96);
        return _mm_ternarylogic_epi32(sel, h, l, 0xCA);
    }
};

// The rows form's round (AVX2, any table): byte j of the sum looked up in
// each of its byte table's 16 rows, the two halves of a register holding
// rows h and h + 8; the index of row h is the sum with its high half XORed
// with h, plus 0x70 with unsigned saturation: the low half below 0x80
// where the high half was h, and 0x80 or more (a zero from the shuffle)
// everywhere else, and 0xFF in every byte but j.  The halves are ORed
// together at the end.
struct Rows {
    struct Regs {
        const ShuffleRows* rows;
    };

    __attribute__((target("avx2"))) static Regs Load(const ShuffleRows& rows) { return {&rows}; }
    __attribute__((target("avx2"))) static __m128i Rotl(__m128i v) { return Avx2::Rotl(v); }
    __attribute__((target("avx2"))) static __m128i Rotr(__m128i v) { return Avx2::Rotr(v); }

    __attribute__((target("avx2"))) static __m128i Round(const Regs& g, __m128i u1, __m128i u2, __m128i k) {
        const __m256i x = _mm256_broadcastd_epi32(_mm_add_epi32(Rotl(u1), k));
        __m256i acc[4];
        for (int j = 0; j < 4; ++j) {
            alignas(32) std::uint8_t pick[32];
            for (int b = 0; b < 32; ++b) pick[b] = (b & 15) == j ? 0x70 : 0xFF;
            const __m256i lift = _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
            acc[j] = _mm256_setzero_si256();
            for (int h = 0; h < 8; ++h) {
                const __m256i high = _mm256_setr_m128i(_mm_set1_epi8(char(h << 4)), _mm_set1_epi8(char((h + 8) << 4)));
                const __m256i pair = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.rows->pairs[j][h]));
                const __m256i index = _mm256_adds_epu8(_mm256_xor_si256(x, high), lift);
                acc[j] = _mm256_or_si256(acc[j], _mm256_shuffle_epi8(pair, index));
            }
        }
        const __m256i v = _mm256_or_si256(_mm256_or_si256(acc[0], acc[1]), _mm256_or_si256(acc[2], acc[3]));
        const __m128i s = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_xor_si128(s, u2);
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

}  // namespace chain
}  // namespace blockcore
