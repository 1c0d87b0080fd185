// The serial modes on CPUs with a one-instruction bit-field extract: the
// chain engine of cycle.hpp with each of bytes 1 to 3 of the sum taken out
// in one step, which makes every round one cycle shorter.  Built only where
// the compiler targets such CPUs; elsewhere it is never available.
#pragma once

#include "block.hpp"

namespace blockcore {

bool ExtractAvailable();

// As GammaLEWith and ImitoWith on that engine; table is the expanded one.
// Rounds is Word, Fixed<16> or Fixed<32>.
template <class Rounds>
void ExtractGammaLE(const Word* schedule, Word* state, const std::uint8_t* table,
                    std::uint8_t* data, Word blocks, Rounds rounds);
template <class Rounds>
void ExtractImito(const Word* schedule, Word* state, const std::uint8_t* table,
                  const std::uint8_t* data, Word blocks, Rounds rounds);

}  // namespace blockcore
