// The chain engine with BMI1's BEXTR.  The instruction is written out in
// asm rather than asked of the compiler for the whole file, so nothing
// else here (or inline code shared with other files) can come out needing
// BMI1; it only runs once the CPU has said it has it.
#include "cycle.hpp"
#include "extract.hpp"

namespace blockcore {
namespace {

// The sum is taken in a full register: bits above 31 are never extracted,
// so a carry out of bit 31 needs no masking.
struct ExtractBytes {
    using Sum = std::uintptr_t;
    static Sum Add(Word n1, Word k) { return Sum(n1) + k; }
    template <unsigned Start>
    static Sum Byte(Sum x) {
        Sum out;
        asm("bextr %2, %1, %0" : "=r"(out) : "r"(x), "r"(Sum(Start | 8 << 8)));
        return out;
    }
};

}  // namespace

bool BextrAvailable() {
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi");
}

Pair BextrCycle(const ChainTable& table, const Word* schedule, Word rounds, Word n1, Word n2) {
    return ChainEngine<Word, ExtractBytes>{table, schedule, rounds}.Cycle(n1, n2);
}

}  // namespace blockcore
