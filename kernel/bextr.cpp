// bextr: the chain engine (chain.cpp) with bytes 1 to 3 of the sum N1 + K
// taken out by BMI1's BEXTR, one instruction each, which AMD's cores run
// as one operation of one cycle: a cycle off every round (Intel's split
// it in two, as slow as the shift and the byte move it replaces).  x86
// CPUs with BMI1; Auto takes it on AMD's.  Any table.  Not constant time.
//
// The instruction is written out in asm rather than asked of the
// compiler, so that no file has to be built for BMI1 as a whole: only
// this engine executes it, once the CPU has said it has it.
#include <cstdint>

#include "chain_table.hpp"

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


bool AutoTakes(Choice&) { return CpuHas(kCpuAmd); }

}  // namespace

extern const Engine kBextrEngine = WithCode<ChainForm<ByteRound<ExtractBytes>>, kSerial>({
    .name = "bextr",
    .constantTime = false,
    .cpu = kCpuBmi1,
    .tables = Tables::Any,
    .needs = "BMI1",
    .autoTakes = AutoTakes,
    .prepare = PrepareChainTable,
    .wipe = WipeChainTable,
    .scratchBytes = 0,
});

}  // namespace blockcore
