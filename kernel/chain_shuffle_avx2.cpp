// The serial engine on byte shuffles (chain_shuffle.hpp): the drivers of
// each mode over the round of chain_rounds.hpp, and their entry points.
// The drivers carry AVX2, which every form has, and are flattened into an
// entry point that has its form's target.
//
// Only the check that the table is made of 4-bit units chooses a path, and
// its answer is made public (public.hpp).
#include "intrinsics.hpp"

#include <atomic>
#include <cstring>

#include "block.hpp"
#include "chain_rounds.hpp"
#include "chain_shuffle.hpp"
#include "public.hpp"
#include "shuffle.hpp"
#include "table.hpp"

namespace blockcore {
namespace {

using namespace chain;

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
BLOCKCORE_ENTRIES(Avx512, "avx512f,avx512bw,avx512vl,avx512vbmi")
BLOCKCORE_ENTRIES(Bytes512, "avx512f,avx512bw,avx512vl,avx512vbmi,gfni")
BLOCKCORE_ENTRIES(Rows, "avx2")
#undef BLOCKCORE_ENTRIES

// What a run spilled of the rows and the state, wiped from the frame of
// the function that ran it: the rows form's fused loop takes a frame of
// over 2 KiB, the byte form's over 1 KiB on Windows (kHandAlignedFrameBytes).
[[gnu::always_inline]] inline void WipeRun(ShuffleForm form) {
    if (form == ShuffleForm::Rows)
        WipeStackBelow<3072>();
    else if (form == ShuffleForm::Bytes512)
        WipeStackBelow<1024 + kHandAlignedFrameBytes>();
    else
        WipeStackBelow<1024>();
}

}  // namespace

namespace {

// The forms this CPU runs, as bits of AskedOnce: AVX2, AVX-512, the byte
// form.
constexpr std::uint32_t kFormAvx2 = 1, kFormAvx512 = 2, kFormBytes512 = 4;

std::uint32_t DetectForms() {
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    // The byte tables take 16 of the 32 vector registers of 64-bit code.
    const bool bytes512 = sizeof(void*) == 8 && avx512 && __builtin_cpu_supports("gfni");
    return (avx2 ? kFormAvx2 : 0) | (avx512 ? kFormAvx512 : 0) | (bytes512 ? kFormBytes512 : 0);
}

}  // namespace

bool ShuffleRoundAvailable(ShuffleForm form) {
    static std::atomic<std::uint32_t> forms{0};
    const std::uint32_t bits = AskedOnce(forms, DetectForms);  // every per-call routine asks
    if (form == ShuffleForm::Avx2 || form == ShuffleForm::Rows) return bits & kFormAvx2;
    return bits & (form == ShuffleForm::Avx512 ? kFormAvx512 : kFormBytes512);
}

bool PrepareShuffleRows(ShuffleForm form, const std::uint8_t* expanded, ShuffleRows& out) {
    out.expanded = expanded;
    if (form == ShuffleForm::Bytes512) return true;
    if (form == ShuffleForm::Rows) {
        for (int j = 0; j < 4; ++j)
            for (int h = 0; h < 8; ++h)
                for (int half = 0; half < 2; ++half)
                    std::memcpy(out.pairs[j][h] + 16 * half, expanded + 256 * j + 16 * (h + 8 * half), 16);
        return true;
    }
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
    if (form == ShuffleForm::Rows)
        CycleOneRows(rows, schedule, rounds, pair);
    else if (form == ShuffleForm::Bytes512)
        CycleOneBytes512(rows, schedule, rounds, pair);
    else if (form == ShuffleForm::Avx512)
        CycleOneAvx512(rows, schedule, rounds, pair);
    else
        CycleOneAvx2(rows, schedule, rounds, pair);
    const Pair out{pair[0], pair[1]};
    Wipe(pair, sizeof pair);
    WipeRun(form);
    return out;
}

void ShuffleBlocks(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, std::uint8_t* p,
                   Word count) {
    if (form == ShuffleForm::Rows)
        BlocksRows(rows, schedule, rounds, p, count);
    else if (form == ShuffleForm::Bytes512)
        BlocksBytes512(rows, schedule, rounds, p, count);
    else if (form == ShuffleForm::Avx512)
        BlocksAvx512(rows, schedule, rounds, p, count);
    else
        BlocksAvx2(rows, schedule, rounds, p, count);
    WipeRun(form);
}

void ShuffleGammaLE(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                    std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Rows)
        GammaLERows(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Bytes512)
        GammaLEBytes512(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Avx512)
        GammaLEAvx512(rows, schedule, rounds, state, data, blocks);
    else
        GammaLEAvx2(rows, schedule, rounds, state, data, blocks);
    WipeRun(form);
}

void ShuffleImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                  const std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Rows)
        ImitoRows(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Bytes512)
        ImitoBytes512(rows, schedule, rounds, state, data, blocks);
    else if (form == ShuffleForm::Avx512)
        ImitoAvx512(rows, schedule, rounds, state, data, blocks);
    else
        ImitoAvx2(rows, schedule, rounds, state, data, blocks);
    WipeRun(form);
}

void ShuffleGammaLEImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, const Word* macKey,
                         Word* state, Word* mac, std::uint8_t* data, Word blocks) {
    if (form == ShuffleForm::Rows)
        GammaLEImitoRows(rows, schedule, macKey, state, mac, data, blocks);
    else if (form == ShuffleForm::Bytes512)
        GammaLEImitoBytes512(rows, schedule, macKey, state, mac, data, blocks);
    else if (form == ShuffleForm::Avx512)
        GammaLEImitoAvx512(rows, schedule, macKey, state, mac, data, blocks);
    else
        GammaLEImitoAvx2(rows, schedule, macKey, state, mac, data, blocks);
    WipeRun(form);
}

}  // namespace blockcore
