// The one place that asks the CPU what it has, on every architecture.  An
// architecture without a question here has none of the features.
#include "cpu.hpp"

#include <atomic>
#include <cstdlib>

#include "block.hpp"
#include "kernel.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define BLOCKCORE_CPU_X86 1
#endif

namespace blockcore {
namespace {

constexpr std::uint32_t kNeverMasked = kCpuAmd | kCpu64Bit;

std::uint32_t Detected() {
    std::uint32_t f = sizeof(void*) == 8 ? std::uint32_t(kCpu64Bit) : 0u;
#ifdef BLOCKCORE_CPU_X86
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    const struct {
        bool has;
        std::uint32_t bit;
    } asked[] = {
        {bool(__builtin_cpu_supports("avx2")), kCpuAvx2},
        {bool(__builtin_cpu_supports("avx512f")), kCpuAvx512F},
        {bool(__builtin_cpu_supports("avx512bw")), kCpuAvx512Bw},
        {bool(__builtin_cpu_supports("avx512vl")), kCpuAvx512Vl},
        {bool(__builtin_cpu_supports("avx512vbmi")), kCpuAvx512Vbmi},
        {bool(__builtin_cpu_supports("gfni")), kCpuGfni},
        {bool(__builtin_cpu_supports("bmi")), kCpuBmi1},
        {bool(__builtin_cpu_is("amd")), kCpuAmd},
    };
    for (const auto& a : asked)
        if (a.has) f |= a.bit;
#endif
    return f;
}

// What the mask's names take away.
struct Named {
    const char* name;
    std::uint32_t bits;
};
constexpr Named kNames[] = {
    {"avx2", kCpuAvx2 | kCpuAvx512 | kCpuGfni},
    {"avx512", kCpuAvx512},
    {"gfni", kCpuGfni},
    {"bmi", kCpuBmi1},
};

}  // namespace

// Written out: the Windows DLL has no C library to call.
std::uint32_t MaskedFeatures(std::uint32_t detected, const char* text) {
    std::uint32_t off = 0;
    for (const char* p = text; p && *p;) {
        const char* end = p;
        while (*end && *end != ',') ++end;
        if (*p == '-')
            for (const Named& k : kNames) {
                const char* a = k.name;
                const char* b = p + 1;
                while (*a && b < end && *a == *b) ++a, ++b;
                if (!*a && b == end) off |= k.bits;
            }
        p = *end ? end + 1 : end;
    }
    return detected & ~(off & ~kNeverMasked);
}

std::uint32_t CpuFeatures() {
    // Every engine choice asks: one load after the first time.
    static std::atomic<std::uint32_t> features{0};
    return AskedOnce(features, [] { return MaskedFeatures(Detected(), std::getenv("BLOCKCORE_CPU")); }) &
           ~0x80000000u;
}

#ifdef BLOCKCORE_CPU_X86
namespace {

std::uint32_t AskL1DataBytes() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (Detected() & kCpuAmd) {
        if (__get_cpuid_max(0x80000000, nullptr) < 0x80000005) return 0;
        if (!__get_cpuid(0x80000005, &a, &b, &c, &d)) return 0;
        return (c >> 24) * 1024;
    }
    // The deterministic cache parameters, one level and kind a subleaf.
    if (__get_cpuid_max(0, nullptr) < 4) return 0;
    for (unsigned i = 0; i < 16; ++i) {
        __cpuid_count(4, i, a, b, c, d);
        const unsigned kind = a & 31, level = a >> 5 & 7;
        if (kind == 0) break;
        if (kind == 1 && level == 1)
            return ((b >> 22) + 1) * ((b >> 12 & 0x3FF) + 1) * ((b & 0xFFF) + 1) * (c + 1);
    }
    return 0;
}

// Zeroing the vector registers.  After a run they still hold the last data
// that memcpy and the engines moved through them, and anything that saves
// the register file to memory later (the dynamic linker's lazy binding, a
// signal frame) would write that plaintext or keystream onto the stack.
// Every register that the CPU has is zeroed, whatever the mask says:
// xmm0-7 (15 in 64-bit mode), their ymm halves with AVX, and zmm16-31
// with AVX-512.
__attribute__((target("avx"))) void ZeroAvx() { __builtin_ia32_vzeroall(); }

__attribute__((target("sse"))) void ZeroSse() {
    asm volatile(
        "xorps %%xmm0, %%xmm0\n\txorps %%xmm1, %%xmm1\n\txorps %%xmm2, %%xmm2\n\txorps %%xmm3, %%xmm3\n\t"
        "xorps %%xmm4, %%xmm4\n\txorps %%xmm5, %%xmm5\n\txorps %%xmm6, %%xmm6\n\txorps %%xmm7, %%xmm7"
        ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#if defined(__x86_64__)
    asm volatile(
        "xorps %%xmm8, %%xmm8\n\txorps %%xmm9, %%xmm9\n\txorps %%xmm10, %%xmm10\n\txorps %%xmm11, %%xmm11\n\t"
        "xorps %%xmm12, %%xmm12\n\txorps %%xmm13, %%xmm13\n\txorps %%xmm14, %%xmm14\n\txorps %%xmm15, %%xmm15"
        ::: "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void ZeroAvx512Upper() {
    asm volatile(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
        ::: "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
            "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#endif

}  // namespace

std::uint32_t CpuL1DataBytes() {
    // Asked once: in a virtual machine each cpuid leaves for the hypervisor,
    // microseconds that a large per-call routine would pay every time.
    static std::atomic<std::uint32_t> known{0};
    return AskedOnce(known, AskL1DataBytes) & ~0x80000000u;
}

void ClearVectorRegisters() {
    __builtin_cpu_init();
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) ZeroAvx512Upper();
#endif
    if (__builtin_cpu_supports("avx"))
        ZeroAvx();
    else if (__builtin_cpu_supports("sse"))
        ZeroSse();
}

#else

std::uint32_t CpuL1DataBytes() { return 0; }

// No register-zeroing routine is written for this CPU: the vector
// registers keep what they last held until other code overwrites them.
void ClearVectorRegisters() {}

#endif

}  // namespace blockcore
