// chain: the serial modes' table engine, four lookups a round on folded
// byte tables, bytes 1 to 3 of the sum taken by shifts and masks
// (chain_table.hpp).  Every CPU, any table.  Not constant time.
#include "chain_table.hpp"

namespace blockcore {

extern const Engine kChainEngine = WithCode<ChainForm<ByteRound<ShiftBytes>>, kSerial>({
    .name = "chain",
    .constantTime = false,
    .cpu = 0,
    .tables = Tables::Any,
    .needs = "",
    .autoTakes = nullptr,
    .prepare = PrepareChainTable,
    .wipe = WipeChainTable,
    .scratchBytes = 0,
});

}  // namespace blockcore
