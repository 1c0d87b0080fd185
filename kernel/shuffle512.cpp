// shuffle512: the serial engine on byte permutes for tables of 4-bit
// units, the round of shuffle.cpp in AVX-512 forms (VL, BW and VBMI;
// chain_rounds.hpp).  x86 CPUs with AVX-512 F, BW, VL and VBMI; the serial
// modes, and calls of the parallel modes too few to fill a batch.
// Constant time.
#include "chain_rounds.hpp"

namespace blockcore {
namespace {

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), flatten, noinline)) void Entry(
    const chain::ChainCall& k) {
    chain::Run<chain::Avx512>(k);
}


}  // namespace

extern const Engine kShuffle512Engine = WithChainEntries<Entry, 1024>({
    .name = "shuffle512",
    .families = kParallel | kSerial,
    .constantTime = true,
    .cpu = kCpuAvx2 | kCpuAvx512,
    .tables = Tables::FourBit,
    .needs = "AVX-512 F, BW, VL and VBMI",
    .autoTakes = SerialOrFew,
    .prepare = PrepareNibbleForm,
    .wipe = WipeNibbleRows,
});

}  // namespace blockcore
