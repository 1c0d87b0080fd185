// rows: the byte-sliced engine on AVX2 for any table, 32 blocks at a time
// (sliced_avx2.hpp), each byte of the sum looked up in its byte table's 16
// rows of 16 entries by byte shuffles, the row that the high half chooses
// kept.  x86 CPUs with AVX2; parallel modes.  Constant time.
#include "sliced_avx2.hpp"

namespace blockcore {
namespace {

void Prepare(ContextBase& c, const NibbleTable*) {
    const std::uint8_t* expanded = c.table;
    SimdTable& out = StateOf<SimdTable>(c);
    for (int j = 0; j < 4; ++j)
        for (int v = 0; v < 256; ++v) {
            const unsigned e = expanded[256 * j + v];
            out.rows[j][v >> 4][v & 15] = std::uint8_t(e << 3 | e >> 5);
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
