// Targets without a bit-field extract: the path is never available, and
// should it be called all the same, the shift form does the work.
#include "cycle.hpp"
#include "extract.hpp"
#include "modes.hpp"

namespace blockcore {

bool ExtractAvailable() { return false; }

template <class Rounds>
void ExtractGammaLE(const Word* schedule, Word* state, const std::uint8_t* table,
                    std::uint8_t* data, Word blocks, Rounds rounds) {
    GammaLEWith(ChainEngine<Rounds>(schedule, table, rounds), state, data, blocks);
}

template <class Rounds>
void ExtractImito(const Word* schedule, Word* state, const std::uint8_t* table,
                  const std::uint8_t* data, Word blocks, Rounds rounds) {
    ImitoWith(ChainEngine<Rounds>(schedule, table, rounds), state, data, blocks);
}

template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word, Word);
template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word,
                             Fixed<32>);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Word);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Fixed<16>);

}  // namespace blockcore
