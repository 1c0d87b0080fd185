// The chain engine on CPUs with a one-instruction bit-field extract
// (BMI1's BEXTR): each of bytes 1 to 3 of the sum is taken out in one step,
// which makes every round one cycle shorter.  Built where the compiler
// targets such CPUs; elsewhere it is never available.
#pragma once

#include "block.hpp"
#include "table.hpp"

namespace blockcore {

bool BextrAvailable();

// The cycle of one block, (N1, N2) as returned, as ChainEngine computes it.
Pair BextrCycle(const ChainTable& table, const Word* schedule, Word rounds, Word n1, Word n2);

struct BextrEngine {
    const ChainTable& table;
    const Word* schedule;
    Word rounds;

    Pair Cycle(Word n1, Word n2) const { return BextrCycle(table, schedule, rounds, n1, n2); }
};

}  // namespace blockcore
