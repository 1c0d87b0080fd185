// Targets without byte shuffles: the engine is never prepared.
#include "shuffle.hpp"
#include "table.hpp"

namespace blockcore {

bool SimdAvailable() { return false; }
// Unlike its neighbours this does real work: the portable split fills out and checks for 4-bit
// units.
bool SplitNibblesFast(const std::uint8_t* expanded, NibbleTable& out) { return SplitNibbles(expanded, out); }
// The same answer as for a table not made of 4-bit units; out stays unwritten.
bool PrepareSimd(const Word*, Word, const std::uint8_t*, SimdTable&) { return false; }
void PrepareSimdRows(const Word*, Word, const std::uint8_t*, SimdTable&) {}
void SimdBlocks(const SimdTable&, const Word*, Word, std::uint8_t*, std::size_t) {}
// Blocks stay unchanged and the shadow is never stepped.
void SimdBlocks(const SimdTable&, const Word*, Word, std::uint8_t*, std::size_t, MacShadow&) {}

}  // namespace blockcore
