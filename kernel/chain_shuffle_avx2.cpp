// The serial engine on byte shuffles (chain_shuffle.hpp).  A round of the
// chain stays in one vector register: the sum x = N1 + K, its eight 4-bit
// units each looked up by a byte shuffle over its row, the results XORed
// together (each owns its own bits, so XOR is OR), rotated by 11 and added
// to N2.  Within a cycle the chain holds each half unrotated, U = rotr(N),
// since
//   rotl(S) ^ N2 = rotl(S ^ rotr(N2)):  U1' = S(rotl(U1) + K) ^ U2,
// one rotation a round (the one before the key addition), and the XOR
// with N2 a part of the XOR tree.
//
// AVX2: each shuffle's index is the sum (or the sum shifted by 4) masked
// to the one byte that the unit belongs to; its other bytes take entry 0
// of the row, the same junk every round, which one XOR takes out.  Nine
// values to XOR make four levels, and the rotation three operations.
// AVX-512 (with VBMI): each lookup is a byte permute that writes only its
// own byte (a zeroing mask, the same every round) and reads only the low
// four bits of its index, three-input XORs make two levels, and VPROLD
// rotates.
//
// Constant time: the rows, the masks and the key live in registers, the
// state never leaves them within a run, and the masks are constants: no
// branch and no memory address depends on the key, the table or the data.
// Only the check that the table is made of 4-bit units chooses a path, and
// its answer is made public (public.hpp).
// GCC 12's AVX-512 headers start some results from a register they call
// uninitialized (_mm512_undefined_epi32), and warn of their own code.
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "chain_shuffle.hpp"
#include "public.hpp"
#include "shuffle.hpp"
#include "table.hpp"

namespace blockcore {
namespace {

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
#define BLOCKCORE_AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi"
struct Avx512 {
    struct Regs {
        __m128i row[8];
    };

    __attribute__((target(BLOCKCORE_AVX512))) static Regs Load(const ShuffleRows& rows) {
        Regs g;
        for (int i = 0; i < 8; ++i) g.row[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.row[i]));
        return g;
    }

    __attribute__((target(BLOCKCORE_AVX512))) static __m128i Rotl(__m128i v) { return _mm_rol_epi32(v, 11); }
    __attribute__((target(BLOCKCORE_AVX512))) static __m128i Rotr(__m128i v) { return _mm_ror_epi32(v, 11); }

    __attribute__((target(BLOCKCORE_AVX512))) static __m128i Round(const Regs& g, __m128i u1, __m128i m, __m128i k) {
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
#define BLOCKCORE_BYTES512 "avx512f,avx512bw,avx512vl,avx512vbmi,gfni"
struct Bytes512 {
    struct Regs {
        __m512i t[4][4];
    };

    __attribute__((target(BLOCKCORE_BYTES512))) static Regs Load(const ShuffleRows& rows) {
        Regs g;
        for (int j = 0; j < 4; ++j)
            for (int q = 0; q < 4; ++q) g.t[j][q] = _mm512_loadu_si512(rows.expanded + 256 * j + 64 * q);
        return g;
    }

    __attribute__((target(BLOCKCORE_BYTES512))) static __m128i Rotl(__m128i v) { return _mm_rol_epi32(v, 11); }
    __attribute__((target(BLOCKCORE_BYTES512))) static __m128i Rotr(__m128i v) { return _mm_ror_epi32(v, 11); }

    __attribute__((target(BLOCKCORE_BYTES512))) static __m128i Round(const Regs& g, __m128i u1, __m128i m,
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

// The drivers, written once over the form.  They carry AVX2, which every
// form has, and are flattened into an entry point below that has its
// form's target.
// State words come in and go out through memory, never through a general
// register (the compiler would store a word that way if it could).
// Every form is AVX2 at least.
__attribute__((target("avx2"))) inline __m128i In(const void* p) { return _mm_loadu_si32(p); }
__attribute__((target("avx2"))) inline void Out(void* p, __m128i v) {
    asm volatile("vmovd %1, %0" : "=m"(*static_cast<Word*>(p)) : "x"(v));
}
__attribute__((target("avx2"))) inline __m128i Key(const Word* schedule, Word i) { return In(schedule + i); }

template <class F>
__attribute__((target("avx2"))) inline void Cycle(const typename F::Regs& g, const Word* schedule, Word rounds, __m128i& n1, __m128i& n2) {
    __m128i u1 = F::Rotr(n1), u2 = F::Rotr(n2);
    Word i = 0;
    for (; i + 2 <= rounds; i += 2) {
        u2 = F::Round(g, u1, u2, Key(schedule, i));
        u1 = F::Round(g, u2, u1, Key(schedule, i + 1));
    }
    if (i < rounds) {
        const __m128i u = F::Round(g, u1, u2, Key(schedule, i));
        u2 = u1;
        u1 = u;
    }
    n1 = F::Rotl(u1);
    n2 = F::Rotl(u2);
}

template <class F>
__attribute__((target("avx2"))) inline void CycleOne(const ShuffleRows& rows, const Word* schedule, Word rounds, Word* pair) {
    const typename F::Regs g = F::Load(rows);
    __m128i a = In(pair), b = In(pair + 1);
    Cycle<F>(g, schedule, rounds, a, b);
    Out(pair, a);
    Out(pair + 1, b);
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

template <class F>
__attribute__((target("avx2"))) inline void GammaLE(const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state, std::uint8_t* data,
                    Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i a = In(state), b = In(state + 1);
    for (; blocks; --blocks, data += kBlockBytes) {
        __m128i n1 = a, n2 = b;
        Cycle<F>(g, schedule, rounds, n1, n2);
        a = _mm_xor_si128(In(data), n2);
        b = _mm_xor_si128(In(data + 4), n1);
        Out(data, a);
        Out(data + 4, b);
    }
    Out(state, a);
    Out(state + 1, b);
}

template <class F>
__attribute__((target("avx2"))) inline void Imito(const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state, const std::uint8_t* data,
                  Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i a = In(state), b = In(state + 1);
    for (; blocks; --blocks, data += kBlockBytes) {
        a = _mm_xor_si128(a, In(data));
        b = _mm_xor_si128(b, In(data + 4));
        Cycle<F>(g, schedule, rounds, a, b);  // the last exchange is not undone
    }
    Out(state, a);
    Out(state + 1, b);
}

// Both chains in one loop, two MAC rounds to four cipher rounds, so that
// the CPU always has the other one to run while one waits.
template <class F>
__attribute__((target("avx2"))) inline void GammaLEImito(const ShuffleRows& rows, const Word* schedule, const Word* macKey, Word* state, Word* mac,
                         std::uint8_t* data, Word blocks) {
    const typename F::Regs g = F::Load(rows);
    __m128i a = In(state), b = In(state + 1), x = In(mac), y = In(mac + 1);
    for (; blocks; --blocks, data += kBlockBytes) {
        const __m128i p0 = In(data), p1 = In(data + 4);
        __m128i g1 = a, g2 = b;
        x = _mm_xor_si128(x, p0);
        y = _mm_xor_si128(y, p1);
        for (Word i = 0; i < 16; i += 2) {
            Cycle<F>(g, macKey + i, 2, x, y);
            Cycle<F>(g, schedule + 2 * i, 4, g1, g2);
        }
        a = _mm_xor_si128(p0, g2);
        b = _mm_xor_si128(p1, g1);
        Out(data, a);
        Out(data + 4, b);
    }
    Out(state, a);
    Out(state + 1, b);
    Out(mac, x);
    Out(mac + 1, y);
}

// The entry points of each form.
#define BLOCKCORE_ENTRIES(Form, Target)                                                                          \
    __attribute__((target(Target), flatten, noinline)) void CycleOne##Form(const ShuffleRows& r, const Word* k,   \
                                                                           Word n, Word* p) {                    \
        CycleOne<Form>(r, k, n, p);                                                                              \
    }                                                                                                            \
    __attribute__((target(Target), flatten, noinline)) void Blocks##Form(const ShuffleRows& r, const Word* k,     \
                                                                         Word n, std::uint8_t* p, Word c) {      \
        Blocks<Form>(r, k, n, p, c);                                                                             \
    }                                                                                                            \
    __attribute__((target(Target), flatten, noinline)) void GammaLE##Form(const ShuffleRows& r, const Word* k,    \
                                                                          Word n, Word* s, std::uint8_t* d,      \
                                                                          Word b) {                              \
        GammaLE<Form>(r, k, n, s, d, b);                                                                         \
    }                                                                                                            \
    __attribute__((target(Target), flatten, noinline)) void Imito##Form(const ShuffleRows& r, const Word* k,      \
                                                                        Word n, Word* s, const std::uint8_t* d,  \
                                                                        Word b) {                                \
        Imito<Form>(r, k, n, s, d, b);                                                                           \
    }                                                                                                            \
    __attribute__((target(Target), flatten, noinline)) void GammaLEImito##Form(                                 \
        const ShuffleRows& r, const Word* k, const Word* m, Word* s, Word* c, std::uint8_t* d, Word b) {         \
        GammaLEImito<Form>(r, k, m, s, c, d, b);                                                                 \
    }
BLOCKCORE_ENTRIES(Avx2, "avx2")
BLOCKCORE_ENTRIES(Avx512, BLOCKCORE_AVX512)
BLOCKCORE_ENTRIES(Bytes512, BLOCKCORE_BYTES512)
#undef BLOCKCORE_ENTRIES

// What a run spilled of the rows and the state.
constexpr std::size_t kRunStackBytes = 1024;

}  // namespace

bool ShuffleRoundAvailable(ShuffleForm form) {
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    if (form == ShuffleForm::Avx2) return __builtin_cpu_supports("avx2");
    const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512vbmi");
    if (form == ShuffleForm::Avx512) return avx512;
    // The byte tables take 16 of the 32 vector registers of 64-bit code.
    return sizeof(void*) == 8 && avx512 && __builtin_cpu_supports("gfni");
}

bool PrepareShuffleRows(ShuffleForm form, const std::uint8_t* expanded, ShuffleRows& out) {
    out.expanded = expanded;
    if (form == ShuffleForm::Bytes512) return true;
    NibbleTable nibbles;
    // Whether the table is made of 4-bit units chooses the engine: the one
    // fact about a secret that may.
    bool fourBit = SplitNibblesFast(expanded, nibbles);
    Public(fourBit);
    if (fourBit) {
        for (int j = 0; j < 4; ++j)
            for (int v = 0; v < 16; ++v) {
                out.row[2 * j][v] = nibbles.lo[j][v];
                out.row[2 * j + 1][v] = std::uint8_t(nibbles.hi[j][v] << 4);
            }
        // Byte j of the junk: entry 0 of every row that byte j does not own.
        Word junk = 0;
        for (int i = 0; i < 8; ++i) junk ^= Word(out.row[i][0]) * 0x01010101u ^ Word(out.row[i][0]) << 8 * (i / 2);
        out.junk = junk;
    }
    Wipe(&nibbles, sizeof nibbles);
    return fourBit;
}

Pair ShuffleCycle(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word n1, Word n2) {
    Word pair[2] = {n1, n2};
    if (form == ShuffleForm::Bytes512)
        CycleOneBytes512(rows, schedule, rounds, pair);
    else if (form == ShuffleForm::Avx512)
        CycleOneAvx512(rows, schedule, rounds, pair);
    else
        CycleOneAvx2(rows, schedule, rounds, pair);
    const Pair out{pair[0], pair[1]};
    Wipe(pair, sizeof pair);
    WipeStackBelow<kRunStackBytes>();
    return out;
}

void ShuffleBlocks(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, std::uint8_t* p,
                   Word count) {
    if (form == ShuffleForm::Bytes512)
        BlocksBytes512(rows, schedule, rounds, p, count);
    else if (form == ShuffleForm::Avx512)
        BlocksAvx512(rows, schedule, rounds, p, count);
    else
        BlocksAvx2(rows, schedule, rounds, p, count);
    WipeStackBelow<kRunStackBytes>();
}

void ShuffleGammaLE(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                    std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Bytes512)
        GammaLEBytes512(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Avx512)
        GammaLEAvx512(rows, schedule, rounds, state, data, blocks);
    else
        GammaLEAvx2(rows, schedule, rounds, state, data, blocks);
    WipeStackBelow<kRunStackBytes>();
}

void ShuffleImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                  const std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Bytes512)
        ImitoBytes512(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Avx512)
        ImitoAvx512(rows, schedule, rounds, state, data, blocks);
    else
        ImitoAvx2(rows, schedule, rounds, state, data, blocks);
    WipeStackBelow<kRunStackBytes>();
}

void ShuffleGammaLEImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, const Word* macKey,
                         Word* state, Word* mac, std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Bytes512)
        GammaLEImitoBytes512(rows, schedule, macKey, state, mac, data, blocks);
    else if (form == ShuffleForm::Avx512)
        GammaLEImitoAvx512(rows, schedule, macKey, state, mac, data, blocks);
    else
        GammaLEImitoAvx2(rows, schedule, macKey, state, mac, data, blocks);
    WipeStackBelow<kRunStackBytes>();
}

}  // namespace blockcore
