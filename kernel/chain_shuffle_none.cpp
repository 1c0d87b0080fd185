// Targets without byte shuffles: the engine is never prepared.
#include "chain_shuffle.hpp"

namespace blockcore {

// Satisfies the engine's declarations with bodies that do no cipher work: availability and
// preparation both answer false, and a caller must heed that, since the routines after them report
// no error.
bool ShuffleRoundAvailable(ShuffleForm) { return false; }
// Leaves out unwritten, so its rows must not be read after this false.
bool PrepareShuffleRows(ShuffleForm, const std::uint8_t*, ShuffleRows&) { return false; }
// Hands the halves back unchanged, with no round applied.
Pair ShuffleCycle(ShuffleForm, const ShuffleRows&, const Word*, Word, Word n1, Word n2) { return {n1, n2}; }
void ShuffleGammaLE(ShuffleForm, const ShuffleRows&, const Word*, Word, Word*, std::uint8_t*, Word) {}
void ShuffleImito(ShuffleForm, const ShuffleRows&, const Word*, Word, Word*, const std::uint8_t*, Word) {}
void ShuffleBlocks(ShuffleForm, const ShuffleRows&, const Word*, Word, std::uint8_t*, Word) {}
// Neither data, state nor mac is touched.
void ShuffleGammaLEImito(ShuffleForm, const ShuffleRows&, const Word*, const Word*, Word*, Word*, std::uint8_t*,
                         Word) {}

}  // namespace blockcore
