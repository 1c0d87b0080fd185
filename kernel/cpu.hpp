// What the CPU offers the engines, asked once for the whole kernel.
//
// BLOCKCORE_CPU in the environment names features to leave unused, each
// after a minus sign, separated by commas: BLOCKCORE_CPU=-avx512,-avx2.
// It is read once, at the first question; it only ever takes a feature
// away (one the CPU lacks stays absent), and a name it does not know is
// ignored.  Names: avx2, avx512 (F, BW, VL and VBMI together), gfni, bmi.
// Taking AVX2 away takes AVX-512 too: every AVX-512 engine also runs AVX2
// instructions.
#pragma once

#include <cstdint>

namespace blockcore {

enum CpuFeature : std::uint32_t {
    kCpuAvx2 = 1u << 0,
    kCpuAvx512F = 1u << 1,
    kCpuAvx512Bw = 1u << 2,
    kCpuAvx512Vl = 1u << 3,
    kCpuAvx512Vbmi = 1u << 4,
    kCpuGfni = 1u << 5,
    kCpuBmi1 = 1u << 6,
    // Not an instruction set: the CPU is AMD's, which runs BEXTR as one
    // operation.  The mask never removes it.
    kCpuAmd = 1u << 7,
    // The build is 64-bit: 32 vector registers, which the AVX-512 byte
    // tables need.  Never removed by the mask.
    kCpu64Bit = 1u << 8,
};

// Every AVX-512 part that the AVX-512 code is compiled for.
constexpr std::uint32_t kCpuAvx512 = kCpuAvx512F | kCpuAvx512Bw | kCpuAvx512Vl | kCpuAvx512Vbmi;

// The features this CPU has, less those BLOCKCORE_CPU takes away.
std::uint32_t CpuFeatures();

// Whether the CPU has every feature in need (after the mask).
inline bool CpuHas(std::uint32_t need) { return (CpuFeatures() & need) == need; }

// The first-level data cache in bytes, 0 where the CPU does not say.
std::uint32_t CpuL1DataBytes();

// The mask's effect on a feature set, for the tests: text as the variable
// holds it (null for none).
std::uint32_t MaskedFeatures(std::uint32_t detected, const char* text);

}  // namespace blockcore
