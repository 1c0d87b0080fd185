// Targets without AVX-512 VBMI: the engine is never prepared.
#include "permute.hpp"

namespace blockcore {

bool PermuteAvailable() { return false; }
void PreparePermute(const std::uint8_t*, PermuteTable&) {}
void PermuteBlocks(const PermuteTable&, const Word*, Word, std::uint8_t*, std::size_t) {}
void PermuteBlocks(const PermuteTable&, const Word*, Word, std::uint8_t*, std::size_t, MacShadow&) {}

}  // namespace blockcore
