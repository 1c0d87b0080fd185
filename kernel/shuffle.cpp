// shuffle: the serial engine on byte shuffles for tables of 4-bit units,
// eight 4-bit lookups a round held in a vector register on AVX2 (the
// round: chain_rounds.hpp).  x86 CPUs with AVX2; the serial modes, and
// calls of the parallel modes too few to fill a batch, a block at a time.
// Constant time.
#include "chain_rounds.hpp"

namespace blockcore {

void PrepareNibbleRows(const NibbleTable& nibbles, ShuffleRows& out) {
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

namespace {

__attribute__((target("avx2"), flatten, noinline)) void Entry(const chain::ChainCall& k) { chain::Run<chain::Avx2>(k); }

static_assert(sizeof(ShuffleRows) <= kParallelStateBytes);

}  // namespace

extern const Engine kShuffleEngine = WithChainEntries<Entry, 1024>({
    .name = "shuffle",
    .families = kParallel | kSerial,
    .constantTime = true,
    .cpu = kCpuAvx2,
    .tables = Tables::FourBit,
    .needs = "AVX2",
    .autoTakes = SerialOrFew,
    .prepare = PrepareNibbleForm,
    .wipe = WipeNibbleRows,
});

}  // namespace blockcore
