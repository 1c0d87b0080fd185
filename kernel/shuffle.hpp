// The byte-sliced engine: 32 blocks at a time in byte planes, each round's
// replacement and rotation done with 16-entry byte shuffles.  Built only
// where the compiler can target such instructions; elsewhere it is never
// available.
#pragma once

#include "block.hpp"
#include "table.hpp"

namespace blockcore {

bool ShuffleAvailable();

// Replaces each of count blocks at p by its cycle output (N2, N1).
void ShuffleBlocks(const Word* schedule, Word rounds, const NibbleTable& table, std::uint8_t* p,
                   std::size_t count);

struct ShuffleEngine {
    const Word* schedule;
    Word rounds;
    NibbleTable table;

    void Blocks(std::uint8_t* p, std::size_t count) const {
        ShuffleBlocks(schedule, rounds, table, p, count);
    }
};

}  // namespace blockcore
