// Bytes 1 to 3 of the sum N1 + K with BMI1's BEXTR, one instruction each.
// The instruction is written out in asm rather than asked of the compiler,
// so that no file has to be built for BMI1 as a whole: only the chain
// engine that uses it executes it, once the CPU has said it has it.
#pragma once

#include <cstdint>

#include "block.hpp"

namespace blockcore {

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

}  // namespace blockcore
