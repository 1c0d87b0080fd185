// Deliberate faults for the division check (division_code.sh --control):
// a division of a word and of a 64-bit word by data, which the compiler
// makes an instruction or a call to its helper, by what the CPU has.
// Built, never run.
#include <cstdint>

__attribute__((noinline)) std::uint32_t Divide32(std::uint32_t a, std::uint32_t b) { return a / b; }
__attribute__((noinline)) std::uint64_t Divide64(std::uint64_t a, std::uint64_t b) { return a / b; }
