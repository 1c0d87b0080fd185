// rows: the byte-sliced engine on AVX2 for any table, 32 blocks at a time
// (sliced_avx2.hpp), each byte of the sum looked up in its byte table's 16
// rows of 16 entries by byte shuffles, the row that the high half chooses
// kept.  x86 CPUs with AVX2; parallel modes.  Constant time.
#include "sliced_avx2.hpp"

namespace blockcore {
namespace {

// Row h of byte table j holds its entries 16h to 16h + 15, so the rows
// are the table's bytes in order, each rotated left by 3: 32 bytes at a
// time, for a per-call preparation costs as much as a batch done a byte
// at a time.
__attribute__((target("avx2"))) void Prepare(ContextBase& c, const NibbleTable*) {
    SimdTable& out = StateOf<SimdTable>(c);
    static_assert(sizeof out.rows == kExpandedChtBytes);
    const __m256i top = _mm256_set1_epi8(char(0xF8)), bottom = _mm256_set1_epi8(0x07);
    for (std::size_t at = 0; at < kExpandedChtBytes; at += 32) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.table + at));
        const __m256i r = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(e, 3), top),
                                          _mm256_and_si256(_mm256_srli_epi16(e, 5), bottom));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out.rows[0][0][0] + at), r);
    }
    PrepareKeys(c.schedule, std::min(c.rounds, kSimdKeyRounds), out.keys);
}


}  // namespace

extern const Engine kRowsEngine = {
    .name = "rows",
    .families = kParallel,
    .constantTime = true,
    .cpu = kCpuAvx2,
    .tables = Tables::Any,
    .needs = "AVX2",
    .prepare = Prepare,
    .wipe = WipeSliced<true>,
    .scratchBytes = kSlicedScratchBytes,
    .blocks = SlicedBlocks<true>,
};

}  // namespace blockcore
