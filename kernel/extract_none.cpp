// Targets without a bit-field extract: the serial modes keep the shifts.
#include "extract.hpp"

namespace blockcore {

bool ExtractAvailable() { return false; }

template <class Rounds>
void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word, Rounds) {}

template <class Rounds>
void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word, Rounds) {}

template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word, Word);
template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word,
                             Fixed<32>);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Word);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Fixed<16>);

}  // namespace blockcore
