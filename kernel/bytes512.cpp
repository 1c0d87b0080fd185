// bytes512: the serial engine for any table, each byte of the sum looked
// up in its whole byte table by byte permutes (AVX-512 VBMI and GFNI).
// x86-64 CPUs with AVX-512 F, BW, VL, VBMI and GFNI (the byte tables take
// 16 of the 32 vector registers of 64-bit code); the serial modes, and
// calls of the parallel modes too few to fill a batch.  For one block Auto
// takes it before the 4-bit forms: the check for 4-bit units reads all
// 1024 bytes, and costs more than the 4-bit form would save on one block.
// Constant time.
#include "chain_rounds.hpp"

namespace blockcore {
namespace chain {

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

}  // namespace chain

namespace {

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni"), flatten, noinline)) void Entry(
    const chain::ChainCall& k) {
    chain::Run<chain::Bytes512>(k);
}


// The table is read where it lies: nothing is derived.
void Prepare(ContextBase& c, const NibbleTable*) { StateOf<ShuffleRows>(c).expanded = c.table; }

bool AutoTakes(Choice& q) { return SerialOrFew(q) && (q.blocks == 1 || !q.FourBit()); }

}  // namespace

extern const Engine kBytes512Engine = WithChainEntries<Entry, 1024 + kHandAlignedFrameBytes>({
    .name = "bytes512",
    .families = kParallel | kSerial,
    .constantTime = true,
    .cpu = kCpuAvx2 | kCpuAvx512 | kCpuGfni | kCpu64Bit,
    .tables = Tables::Any,
    .needs = "AVX-512 F, BW, VL, VBMI and GFNI in a 64-bit build",
    .autoTakes = AutoTakes,
    .prepare = Prepare,
    .wipe = WipeNothing,
});

}  // namespace blockcore
