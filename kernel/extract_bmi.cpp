// What an x86 CPU says of BMI1's BEXTR and of its first-level data cache.
#include <cpuid.h>

#include <atomic>

#include "extract.hpp"
#include "table.hpp"

namespace blockcore {

bool BextrAvailable() {
    // Also where no runtime start-up code ran (a DLL without the C runtime).
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi");
}

// AMD's cores run BEXTR as one operation of one cycle, which takes a cycle
// off every round; Intel's split it in two, as slow as the shift and the
// byte move it replaces, and the shift form schedules better there.
bool BextrPreferred() { return BextrAvailable() && __builtin_cpu_is("amd"); }

namespace {

// The first-level data cache in bytes, 0 where the CPU does not say.
unsigned L1DataBytes() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __builtin_cpu_init();
    if (__builtin_cpu_is("amd")) {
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

}  // namespace

// With its tables in the first-level cache the wide round is a cycle
// shorter; out of it, every round waits on the second level.
bool WidePreferred() {
    // Asked once: in a virtual machine each cpuid leaves for the hypervisor,
    // microseconds that a large per-call routine would pay every time.  A
    // race only computes the same answer twice.
    static std::atomic<std::uint32_t> known{0};
    return AskedOnce(known, [] { return L1DataBytes() >= sizeof(WideTable) + 8 * 1024 ? 1u : 0u; }) & 1;
}

}  // namespace blockcore
