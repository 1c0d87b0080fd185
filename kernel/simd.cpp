// simd: the byte-sliced engine on AVX2 for tables of 4-bit units, 32
// blocks at a time (sliced_avx2.hpp).  x86 CPUs with AVX2; parallel
// modes.  Constant time.
//
// A round looks the halves of each byte of the sum up with 16-entry byte
// shuffles whose entries already sit where the rotation by 11 moves them:
//
//   output byte m = (s[m-2] >> 5) | (s[m-1] << 3)      (indices mod 4)
//   s[j]          = hi[j][h] << 4 | lo[j][l]
//   so output m   = A[m-2][h(m-2)] | B[m-1][l(m-1)] | C[m-1][h(m-1)]
//   with A = hi >> 1, B = lo << 3, C = (hi & 1) << 7.
//
// Only the check that the table is made of 4-bit units chooses a path,
// and its answer is made public (engines.cpp).
#include "sliced_avx2.hpp"

namespace blockcore {
namespace {

// Byte r of each half set, the rest clear: where a row's head goes.
__attribute__((target("avx2"))) inline __m256i Slot(int r) {
    alignas(16) std::uint8_t idx[16];
    for (int b = 0; b < 16; ++b) idx[b] = b == r ? 0xFF : 0;
    const __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(idx));
    return _mm256_broadcastsi128_si256(half);
}

// SplitNibbles with AVX2, two rows of a byte table at a time: the check of
// all 1024 bytes is most of what a per-call preparation costs.
__attribute__((target("avx2"))) bool SplitNibblesAvx2(const std::uint8_t* expanded, NibbleTable& out) {
    const __m256i high = _mm256_set1_epi8(char(0xF0));
    const __m256i first = _mm256_setzero_si256();  // byte 0 of each row, to every byte of it
    __m256i differ = _mm256_setzero_si256();
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* t = expanded + 256 * j;
        const __m128i units = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_set1_epi8(0x0F));
        const __m256i base = _mm256_broadcastsi128_si256(units);
        // The high half of row 2r + half's byte 0, kept in byte r of
        // half `half`.
        __m256i heads = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r) {
            const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32 * r));
            const __m256i head = _mm256_and_si256(_mm256_shuffle_epi8(rows, first), high);
            differ = _mm256_or_si256(differ, _mm256_xor_si256(rows, _mm256_or_si256(base, head)));
            heads = _mm256_blendv_epi8(heads, head, Slot(r));
        }
        // Whole words, so that reading them back waits on no byte store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.lo[j]), units);
        // Rows in order (even ones from the low half, odd ones from the
        // high), each row's high half (the other half of each byte is
        // clear, so the shift brings no bits across).
        const __m128i even = _mm256_castsi256_si128(heads), odd = _mm256_extracti128_si256(heads, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.hi[j]), _mm_srli_epi16(_mm_unpacklo_epi8(even, odd), 4));
    }
    return _mm256_testz_si256(differ, differ);
}


void Prepare(ContextBase& c, const NibbleTable* nibbles) {
    const NibbleTable& table = *nibbles;
    SimdTable& out = StateOf<SimdTable>(c);
    // Eight entries at a time: entries are below 16, so no shift carries
    // into the next byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    for (int j = 0; j < 4; ++j)
        for (int half = 0; half < 2; ++half) {
            std::uint64_t lo, hi;
            std::memcpy(&lo, table.lo[j] + 8 * half, 8);
            std::memcpy(&hi, table.hi[j] + 8 * half, 8);
            const std::uint64_t a = hi >> 1 & 0x7F * kOnes, b = lo << 3, c = (hi & kOnes) << 7;
            for (int lane = 0; lane < 2; ++lane) {
                std::memcpy(out.a[j] + 16 * lane + 8 * half, &a, 8);
                std::memcpy(out.b[j] + 16 * lane + 8 * half, &b, 8);
                std::memcpy(out.c[j] + 16 * lane + 8 * half, &c, 8);
            }
        }
    PrepareKeys(c.schedule, std::min(c.rounds, kSimdKeyRounds), out.keys);
}


}  // namespace

extern const Engine kSimdEngine = {
    .name = "simd",
    .families = kParallel,
    .constantTime = true,
    .cpu = kCpuAvx2,
    .tables = Tables::FourBit,
    .needs = "AVX2",
    .prepare = Prepare,
    .wipe = WipeSliced<false>,
    .scratchBytes = kSlicedScratchBytes,
    .blocks = SlicedBlocks<false>,
    .splitNibbles = SplitNibblesAvx2,
};

}  // namespace blockcore
