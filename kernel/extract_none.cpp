// Targets without a bit-field extract: the engine is never prepared, and
// should it run all the same, the shift form does the work.
#include "cycle.hpp"
#include "extract.hpp"

namespace blockcore {

bool BextrAvailable() { return false; }

Pair BextrCycle(const ChainTable& table, const Word* schedule, Word rounds, Word n1, Word n2) {
    return ChainEngine<Word>{table, schedule, rounds}.Cycle(n1, n2);
}

}  // namespace blockcore
