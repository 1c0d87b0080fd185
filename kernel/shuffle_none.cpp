// Targets without byte shuffles: the engine is never chosen.
#include "shuffle.hpp"

namespace blockcore {

bool ShuffleAvailable() { return false; }

void ShuffleBlocks(const Word*, Word, const NibbleTable&, std::uint8_t*, std::size_t) {}

}  // namespace blockcore
