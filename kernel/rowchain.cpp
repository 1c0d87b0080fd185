// rowchain: the serial engine for any table on AVX2, each byte of the sum
// looked up through its byte table's 16 rows of 16 entries by byte
// shuffles, a round held in a vector register.  x86 CPUs with AVX2; the
// serial modes, and calls of the parallel modes too few to fill a batch.
// Constant time.
#include <cstring>

#include "chain_rounds.hpp"

namespace blockcore {
namespace chain {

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

}  // namespace chain

namespace {

__attribute__((target("avx2"), flatten, noinline)) void Entry(const chain::ChainCall& k) { chain::Run<chain::Rows>(k); }


void Prepare(ContextBase& c, const NibbleTable*) {
    ShuffleRows& out = StateOf<ShuffleRows>(c);
    for (int j = 0; j < 4; ++j)
        for (int h = 0; h < 8; ++h)
            for (int half = 0; half < 2; ++half)
                std::memcpy(out.pairs[j][h] + 16 * half, c.table + 256 * j + 16 * (h + 8 * half), 16);
}

void WipeRows(ContextBase& c) {
    ShuffleRows& rows = StateOf<ShuffleRows>(c);
    Wipe(rows.pairs, sizeof rows.pairs);
}

}  // namespace

extern const Engine kRowchainEngine = WithChainEntries<Entry, 3072>({
    .name = "rowchain",
    .families = kParallel | kSerial,
    .constantTime = true,
    .cpu = kCpuAvx2,
    .tables = Tables::Any,
    .needs = "AVX2",
    .autoTakes = SerialOrFew,
    .prepare = Prepare,
    .wipe = WipeRows,
});

}  // namespace blockcore
