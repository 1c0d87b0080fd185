#include "schedule.hpp"

namespace blockcore {

void ExpandKey(const Word* key, Word* schedule, Word words, std::int32_t passes, Word mask) {
    // More than 32 passes would need mask bits that do not exist: those
    // passes go in order, as if the missing bits were clear.
    for (std::int32_t p = 0; p < passes; ++p) {
        const bool reversed = p < 32 && (mask >> p & 1);
        for (Word i = 0; i < words; ++i) *schedule++ = key[reversed ? words - 1 - i : i];
    }
}

}  // namespace blockcore
