// The serial modes with BMI1's BEXTR.  The instruction is written out in
// asm rather than asked of the compiler for the whole file, so nothing
// else here (or inline code shared with other files) can come out needing
// BMI1; it only runs once the CPU has said it has it.
#include "cycle.hpp"
#include "extract.hpp"
#include "modes.hpp"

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

bool ExtractAvailable() {
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi");
}

template <class Rounds>
void ExtractGammaLE(const Word* schedule, Word* state, const std::uint8_t* table,
                    std::uint8_t* data, Word blocks, Rounds rounds) {
    GammaLEWith(ChainEngine<Rounds, ExtractBytes>(schedule, table, rounds), state, data, blocks);
}

template <class Rounds>
void ExtractImito(const Word* schedule, Word* state, const std::uint8_t* table,
                  const std::uint8_t* data, Word blocks, Rounds rounds) {
    ImitoWith(ChainEngine<Rounds, ExtractBytes>(schedule, table, rounds), state, data, blocks);
}

template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word, Word);
template void ExtractGammaLE(const Word*, Word*, const std::uint8_t*, std::uint8_t*, Word,
                             Fixed<32>);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Word);
template void ExtractImito(const Word*, Word*, const std::uint8_t*, const std::uint8_t*, Word,
                           Fixed<16>);

}  // namespace blockcore
