// permute: the byte-sliced engine on AVX-512 VBMI for any table: 64
// blocks at a time in byte planes, each byte of the sum looked up in its
// whole 256-entry byte table by two byte permutes over 128 entries held
// in registers.  x86-64 CPUs with AVX-512 F, BW, VL, VBMI and GFNI (the
// table takes 16 of the 32 vector registers of 64-bit code); parallel
// modes.  Constant time.
//
// 64 blocks go
// through the cycle together: byte j of N1 (of N2) of all 64 blocks forms
// one 64-byte plane.  A round adds the round key byte by byte with carries,
// looks each byte of the sum up in its byte table, and rotates:
//
//   carry out of byte j  = bit 7 of (x & k) | ((x ^ k) & ~s)   (s = x + k + c)
//   T[s]                 = s < 128 ? low 128 entries : high 128 entries
//   output byte m        = (r[m-1] & 0xF8) | (r[m-2] & 0x07)   (indices mod 4)
//
// with r[j] the entry of byte j already rotated left by 3 within its byte,
// so that rotl11 = whole planes moved by one byte and a select of bits.
// Each half of a byte table is 128 entries in two registers, looked up by
// one VPERMI2B that reads the low 7 bits of the index; the halves are
// chosen by bit 7, which a Galois-field affine map spreads over the byte
// (and for the carries moves to bit 0), so no mask register is ever made
// from data.
//
// Constant time: the table lives in 16 registers and the key is broadcast
// from the schedule by round number, so no branch and no memory address
// depends on the key, the table or the data; masks come from no data and
// no vector value reaches a general register or the flags.  A batch short
// of 64 blocks is padded.  Any table takes this engine: nothing about the
// table chooses a path.
#include "intrinsics.hpp"

#include <initializer_list>
#include <type_traits>

#include "batches.hpp"
#include "block.hpp"
#include "chain_rounds.hpp"
#include "engine.hpp"
#include "fused.hpp"

namespace blockcore {

// The serial engine whose AVX-512 round a MAC in this engine's shadow runs
// inline (shuffle512.cpp).
extern const Engine kShuffle512Engine;

namespace {

// The engine's form of a table: the four byte tables, each entry rotated
// left by 3 within its byte (the rest of the rotation by 11 is a move of
// whole planes and a select of bits).
struct PermuteTable {
    alignas(64) std::uint8_t t[4][256];
};
static_assert(sizeof(PermuteTable) <= kParallelStateBytes);

#define BLOCKCORE_VBMI "avx512f,avx512bw,avx512vl,avx512vbmi,gfni"

constexpr std::size_t kBatch = 64;  // blocks per batch

// GF(2) affine maps over each byte: bit 7 to bit 0, and bit 7 to all bits.
constexpr long long kBit7ToBit0 = static_cast<long long>(0x8000000000000000ull);
constexpr long long kBit7ToAll = static_cast<long long>(0x8080808080808080ull);

// In-register 8x8 transpose of qwords: r[i] qword j <-> r[j] qword i.
__attribute__((target(BLOCKCORE_VBMI))) inline void Transpose(__m512i r[8]) {
    __m512i a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
        a[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
    }
    const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int base : {0, 4})
        for (int i = 0; i < 2; ++i) {
            b[base + i] = _mm512_permutex2var_epi64(a[base + i], even, a[base + i + 2]);
            b[base + i + 2] = _mm512_permutex2var_epi64(a[base + i], odd, a[base + i + 2]);
        }
    const __m512i low = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i high = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm512_permutex2var_epi64(b[i], low, b[i + 4]);
        r[i + 4] = _mm512_permutex2var_epi64(b[i], high, b[i + 4]);
    }
}

// Byte b of block i within each 8 blocks <-> byte i of qword b: an 8x8
// byte transpose, its own inverse.
__attribute__((target(BLOCKCORE_VBMI))) inline __m512i Bytes8x8() {
    alignas(64) std::uint8_t idx[64];
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 8; ++i) idx[8 * b + i] = std::uint8_t(8 * i + b);
    return _mm512_load_si512(idx);
}

// 512 bytes of blocks <-> planes p[0..7] (byte position 0..7 of a block).
__attribute__((target(BLOCKCORE_VBMI))) inline void Load(const std::uint8_t* src, __m512i p[8]) {
    const __m512i t = Bytes8x8();
    for (int r = 0; r < 8; ++r) p[r] = _mm512_permutexvar_epi8(t, _mm512_loadu_si512(src + 64 * r));
    Transpose(p);
}

__attribute__((target(BLOCKCORE_VBMI))) inline void Store(std::uint8_t* dst, __m512i p[8]) {
    const __m512i t = Bytes8x8();
    Transpose(p);
    for (int r = 0; r < 8; ++r) _mm512_storeu_si512(dst + 64 * r, _mm512_permutexvar_epi8(t, p[r]));
}

// The table and the constants of a batch, held in registers.
struct Regs {
    __m512i t[4][4];
    __m512i toBit0, toAll, upper;
};

__attribute__((target(BLOCKCORE_VBMI), always_inline)) inline Regs LoadRegs(const PermuteTable& table) {
    Regs g;
    for (int j = 0; j < 4; ++j)
        for (int q = 0; q < 4; ++q) g.t[j][q] = _mm512_load_si512(table.t[j] + 64 * q);
    g.toBit0 = _mm512_set1_epi64(kBit7ToBit0);
    g.toAll = _mm512_set1_epi64(kBit7ToAll);
    g.upper = _mm512_set1_epi8(char(0xF8));
    return g;
}

// One round on the planes; key holds the round key's bytes.  Between its
// four parts it calls between(0..3), where other work can go: the parts'
// few operations then run in the cycles that work waits.
template <class Between>
__attribute__((target(BLOCKCORE_VBMI), always_inline)) inline void Round(const Regs& g, __m512i* n1, __m512i* n2,
                                                                         const std::uint8_t* key, Between&& between) {
    __m512i s[4], carry = _mm512_setzero_si512();
    between(0);
    for (int j = 0; j < 4; ++j) {
        const __m512i k = _mm512_set1_epi8(char(key[j]));
        s[j] = _mm512_add_epi8(_mm512_add_epi8(n1[j], k), carry);
        if (j < 3)
            carry = _mm512_gf2p8affine_epi64_epi8(_mm512_ternarylogic_epi32(n1[j], k, s[j], 0xD4), g.toBit0, 0);
    }
    __m512i r[4];
    for (int j = 0; j < 4; ++j) {
        if (j == 0 || j == 2) between(1 + j / 2);
        const __m512i low = _mm512_permutex2var_epi8(g.t[j][0], s[j], g.t[j][1]);
        const __m512i high = _mm512_permutex2var_epi8(g.t[j][2], s[j], g.t[j][3]);
        r[j] = _mm512_ternarylogic_epi32(_mm512_gf2p8affine_epi64_epi8(s[j], g.toAll, 0), high, low, 0xCA);
    }
    between(3);
    for (int m = 0; m < 4; ++m) {
        const __m512i out = _mm512_ternarylogic_epi32(g.upper, r[(m + 3) & 3], r[(m + 2) & 3], 0xCA);
        const __m512i next = _mm512_xor_si512(out, n2[m]);
        n2[m] = n1[m];
        n1[m] = next;
    }
}

// The mode's output block is (N2, N1).
__attribute__((target(BLOCKCORE_VBMI), always_inline)) inline void StoreOutput(std::uint8_t* blocks, __m512i p[8]) {
    __m512i q[8] = {p[4], p[5], p[6], p[7], p[0], p[1], p[2], p[3]};
    Store(blocks, q);
}

// The MAC's step, out of line: its own engine's code stays out of the
// batch's.
template <class Shadow>
[[gnu::noinline]] void Step(Shadow& shadow) {
    shadow.Step();
}

// A MAC in the shadow takes its blocks between rounds, at least one for
// each of the batch's, all before the batch is stored.
template <class Shadow>
[[gnu::noinline]] __attribute__((target(BLOCKCORE_VBMI))) void Batch(const PermuteTable& table, const Word* schedule,
                                                                    Word rounds, std::uint8_t* blocks,
                                                                    Shadow& shadow) {
    const Regs g = LoadRegs(table);
    __m512i p[8];
    Load(blocks, p);
    const auto* key = reinterpret_cast<const std::uint8_t*>(schedule);  // little-endian words
    std::size_t steps = 0;
    for (Word i = 0; i < rounds; ++i, key += 4) {
        if (!std::is_same_v<Shadow, NoShadow> && steps < kBatch) {
            Step(shadow);
            Step(shadow);
            steps += 2;
        }
        Round(g, p, p + 4, key, [](int) {});
    }
    for (; steps < kBatch; ++steps) Step(shadow);
    StoreOutput(blocks, p);
}

// N batches side by side.  A round of one batch is a chain (the carries
// from byte to byte, then the lookups) that leaves most of the CPU idle;
// the other batches' rounds run in those cycles.  Three take more
// registers than there are, and still gain; four lose.
template <int N>
[[gnu::noinline]] __attribute__((target(BLOCKCORE_VBMI))) void BatchN(const PermuteTable& table, const Word* schedule,
                                                                     Word rounds, std::uint8_t* blocks) {
    const Regs g = LoadRegs(table);
    __m512i p[N][8];
    for (int b = 0; b < N; ++b) Load(blocks + b * kBatch * kBlockBytes, p[b]);
    const auto* key = reinterpret_cast<const std::uint8_t*>(schedule);  // little-endian words
    for (Word i = 0; i < rounds; ++i, key += 4)
        for (int b = 0; b < N; ++b) Round(g, p[b], p[b] + 4, key, [](int) {});
    for (int b = 0; b < N; ++b) StoreOutput(blocks + b * kBatch * kBlockBytes, p[b]);
}

// A MAC on the 4-bit shuffle engine's AVX-512 form runs inline: two of its
// blocks to one round of the batch, eight MAC rounds between each two of
// the round's parts, its state and rows in registers (chain_rounds.hpp).
// The MAC's chain is the longer; the batch's work fills the cycles it
// waits, in small pieces, so that none of it holds the chain up for long.
// Across its blocks the MAC stays unrotated (U = rotr N), each block's
// data rotated to meet it.
[[gnu::noinline]] __attribute__((target(BLOCKCORE_VBMI), flatten)) void BatchWithMac(const PermuteTable& table,
                                                                                    const Word* schedule, Word rounds,
                                                                                    std::uint8_t* blocks,
                                                                                    MacShadow& shadow, Word* state) {
    using Mac = chain::Avx512;
    static_assert(fixed::kMacRounds == 16);
    const Mac::Regs rows = Mac::Load(StateOf<ShuffleRows>(shadow.mac));
    const Word* macKey = shadow.mac.schedule;
    __m128i u1 = Mac::Rotr(chain::In(state)), u2 = Mac::Rotr(chain::In(state + 1));
    const std::uint8_t* next = shadow.next;
    std::size_t left = shadow.left;
    // Half a MAC block: its data and first eight rounds, or its last eight.
    auto half = [&](int part) __attribute__((always_inline)) {
        if (!left) return;
        if (part == 0) {
            u1 = _mm_xor_si128(u1, Mac::Rotr(chain::In(next)));
            u2 = _mm_xor_si128(u2, Mac::Rotr(chain::In(next + 4)));
        }
        chain::Pairs<Mac>(rows, macKey + 8 * part, 8, u1, u2);
        if (part == 1) {  // the last exchange is not undone
            next += kBlockBytes;
            --left;
        }
    };
    const Regs g = LoadRegs(table);
    __m512i p[8];
    Load(blocks, p);
    const auto* key = reinterpret_cast<const std::uint8_t*>(schedule);
    std::size_t steps = 0;
    for (Word i = 0; i < rounds; ++i, key += 4) {
        if (steps < kBatch) {
            Round(g, p, p + 4, key, [&](int part) __attribute__((always_inline)) { half(part & 1); });
            steps += 2;
        } else
            Round(g, p, p + 4, key, [](int) {});
    }
    for (; steps < kBatch; ++steps) {
        half(0);
        half(1);
    }
    StoreOutput(blocks, p);
    chain::Out(state, Mac::Rotl(u1));
    chain::Out(state + 1, Mac::Rotl(u2));
    shadow.next = next;
    shadow.left = left;
}

// The batch for the shadow at hand.
void RunBatch(const PermuteTable& table, const Word* schedule, Word rounds, std::uint8_t* work, NoShadow& shadow) {
    Batch(table, schedule, rounds, work, shadow);
}

void RunBatch(const PermuteTable& table, const Word* schedule, Word rounds, std::uint8_t* work, MacShadow& shadow) {
    if (shadow.mac.engine == &kShuffle512Engine) {
        // The state goes in and out through memory, as the rounds take it.
        Word state[2];
        StoreWord(state, 0, shadow.a);
        StoreWord(state, 1, shadow.b);
        BatchWithMac(table, schedule, rounds, work, shadow, state);
        shadow.a = LoadWord(state, 0);
        shadow.b = LoadWord(state, 1);
        Wipe(state, sizeof state);
    } else
        Batch(table, schedule, rounds, work, shadow);
}

template <class Shadow>
void BlocksWith(const PermuteTable& table, const Word* schedule, Word rounds, std::uint8_t* p, std::size_t count,
                Shadow& shadow) {
    if constexpr (std::is_same_v<Shadow, NoShadow>) {
        for (; count >= 3 * kBatch; count -= 3 * kBatch, p += 3 * kBatch * kBlockBytes)
            BatchN<3>(table, schedule, rounds, p);
        if (count >= 2 * kBatch) {
            BatchN<2>(table, schedule, rounds, p);
            count -= 2 * kBatch;
            p += 2 * kBatch * kBlockBytes;
        }
    }
    PaddedBatches<kBatch>(p, count, [&](std::uint8_t* work) { RunBatch(table, schedule, rounds, work, shadow); });
}

void Prepare(ContextBase& c, const NibbleTable*) {
    PermuteTable& out = StateOf<PermuteTable>(c);
    for (int j = 0; j < 4; ++j)
        for (int v = 0; v < 256; ++v) {
            const unsigned e = c.table[256 * j + v];
            out.t[j][v] = std::uint8_t(e << 3 | e >> 5);
        }
}

void WipePermute(ContextBase& c) { Wipe(&StateOf<PermuteTable>(c), sizeof(PermuteTable)); }

// The table, planes and keys that the batches spilled, and the MAC's
// state and data beside them, wiped after the run: batches side by side
// take a frame of over 3 KiB, one batch alone much less, one with a MAC
// more (all of them more on Windows).
constexpr std::size_t kScratchBytes = 4096 + kHandAlignedFrameBytes;

void Blocks(const ContextBase& c, std::uint8_t* p, std::size_t count, MacShadow* shadow) {
    const PermuteTable& t = StateOf<PermuteTable>(c);
    if (shadow) {
        BlocksWith(t, c.schedule, c.rounds, p, count, *shadow);
        WipeStackBelow(3072 + kHandAlignedFrameBytes);
    } else {
        NoShadow none;
        BlocksWith(t, c.schedule, c.rounds, p, count, none);
        WipeStackBelow(count >= 2 * kBatch ? kScratchBytes : 2048 + kHandAlignedFrameBytes);
    }
}

}  // namespace

extern const Engine kPermuteEngine = {
    .name = "permute",
    .families = kParallel,
    .constantTime = true,
    .cpu = kCpuAvx512 | kCpuGfni | kCpu64Bit,
    .tables = Tables::Any,
    .needs = "AVX-512 F, BW, VL, VBMI and GFNI in a 64-bit build",
    .autoTakes = nullptr,
    .prepare = Prepare,
    .wipe = WipePermute,
    .scratchBytes = kScratchBytes,
    .blocks = Blocks,
};

}  // namespace blockcore
