// chain: the serial modes' table engine, four lookups a round on folded
// byte tables, bytes 1 to 3 of the sum taken by shifts and masks
// (chain_table.hpp).  Every CPU, any table.  Not constant time.
#include "chain_table.hpp"

namespace blockcore {

extern const Engine kChainEngine = {
    .name = "chain",
    .families = kSerial,
    .constantTime = false,
    .cpu = 0,
    .tables = Tables::Any,
    .needs = "",
    .autoTakes = nullptr,
    .prepare = PrepareChainTable,
    .wipe = WipeChainTable,
    .scratchBytes = 0,
    .gammaLE = CodeEntries<ChainForm<ByteRound<ShiftBytes>>>::GammaLE,
    .imito = CodeEntries<ChainForm<ByteRound<ShiftBytes>>>::Imito,
    .cycle = CodeEntries<ChainForm<ByteRound<ShiftBytes>>>::Cycle,
    .gammaLEImito = CodeEntries<ChainForm<ByteRound<ShiftBytes>>>::GammaLEImito,
};

}  // namespace blockcore
