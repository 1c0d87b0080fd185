// Which of the kernel's paths let a secret choose a branch or a memory
// address, as memcheck sees it: the key, the schedule, the table, the
// chaining state and the data are marked undefined, each routine runs, and
// every branch or address computed from them is an error that memcheck
// counts.  A path that the kernel promises to run in constant time on this
// CPU (ConstantTime) must make none; the others are listed as they are.
//
// Paths: each exported routine, per call, on a 4-bit table and on a byte
// table that is not the expansion of one, over 1, 3, 4, 31, 64 and 2048
// blocks; and the program's prepared form, with and without the MAC
// alongside, for each of e, eb, es, d, db, ds; and each constant-time
// engine of the list forced, every routine of its families on each table
// it takes (the AVX-512 ones say skipped: memcheck's CPU has none).  A positive control (a
// table lookup and a branch on the key) must be counted, or the test
// cannot tell anything.
//
// Run under memcheck (valgrind --error-limit=no); alone it says it is
// skipped.  Prints "N passed, N failed".
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel.hpp"
#include "kernel_test_util.hpp"
#include "public.hpp"
#include "tally.hpp"

// Without memcheck's header the kernel's public mark does nothing, and a
// path that makes a fact public would be counted as leaking.
#ifndef BLOCKCORE_MEMCHECK_REQUESTS
#error "the kernel is built without memcheck's header"
#endif

namespace {

using blockcore::Word;


std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return out;
}

// The secrets of one run, marked undefined while it runs.
struct Secrets {
    std::vector<Word> schedule, macKey;
    std::vector<std::uint8_t> table, data;
    Word state[2], mac[2];

    void Mark(bool secret) {
        auto mark = [secret](void* p, std::size_t n) {
            if (secret)
                VALGRIND_MAKE_MEM_UNDEFINED(p, n);
            else
                VALGRIND_MAKE_MEM_DEFINED(p, n);
        };
        mark(schedule.data(), schedule.size() * sizeof(Word));
        mark(macKey.data(), macKey.size() * sizeof(Word));
        mark(table.data(), table.size());
        mark(data.data(), data.size());
        mark(state, sizeof state);
        mark(mac, sizeof mac);
    }
};

// The errors memcheck counts while run runs on secrets.
unsigned Tainted(Secrets& s, const std::function<void()>& run) {
    s.Mark(true);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    run();
    const unsigned after = VALGRIND_COUNT_ERRORS;
    s.Mark(false);
    return after - before;
}

Secrets Make(bool fourBit, Word blocks) {
    Secrets s;
    const auto key = Pattern(32, 1);
    std::vector<Word> words(8);
    std::memcpy(words.data(), key.data(), 32);
    s.schedule.resize(32);
    blockcore::ExpandKey(words.data(), s.schedule.data(), 8, 4, blockcore::kEncryptMask);
    s.macKey = words;
    s.macKey.insert(s.macKey.end(), words.begin(), words.end());
    s.table.resize(1024);
    if (fourBit) {
        auto compact = Pattern(128, 2);
        for (auto& v : compact) v &= 15;
        blockcore::ExpCht(compact.data(), s.table.data());
    } else {
        s.table = Pattern(1024, 3);
    }
    s.data = Pattern(blocks * blockcore::kBlockBytes, 4);
    s.state[0] = 0x01234567u;
    s.state[1] = 0x89abcdefu;
    s.mac[0] = s.mac[1] = 0;
    return s;
}

void Path(const std::string& name, bool promised, unsigned errors) {
    std::printf("%-44s %-14s %s\n", name.c_str(), errors ? "leaks" : "constant time",
                promised ? "(promised)" : "");
    if (promised) Check(errors == 0, name + ": promised constant time, " + std::to_string(errors) + " errors");
}

}  // namespace

int main() {
    if (!RUNNING_ON_VALGRIND) {
        std::printf("skipped: run under valgrind memcheck\n");
        return 77;
    }

    // The positive control: memcheck must count a lookup and a branch on
    // the secrets, or no clean result below means anything.
    {
        Secrets s = Make(true, 1);
        volatile std::uint8_t sink = 0;
        const unsigned lookup = Tainted(s, [&] { sink = s.table[s.schedule[0] & 0xFF]; });
        const unsigned branch = Tainted(s, [&] {
            if (s.data[0] & 1) sink = 1;
        });
        (void)sink;
        std::printf("positive control: a lookup %u errors, a branch %u errors\n", lookup, branch);
        Check(lookup > 0, "a table lookup at a secret index is counted");
        Check(branch > 0, "a branch on secret data is counted");
    }

    // The two preparations every client makes hold secrets on every CPU.
    {
        Secrets s = Make(true, 1);
        Word schedule[32];
        Path("ExpandKey", true, Tainted(s, [&] {
                 blockcore::ExpandKey(s.macKey.data(), schedule, 8, 4, blockcore::kDecryptMask);
             }));
        std::uint8_t expanded[1024];
        Path("ExpCht", true, Tainted(s, [&] { blockcore::ExpCht(s.table.data(), expanded); }));
        VALGRIND_MAKE_MEM_DEFINED(schedule, sizeof schedule);
        VALGRIND_MAKE_MEM_DEFINED(expanded, sizeof expanded);
    }

    const Word counts[] = {1, 3, 4, 31, 64, 2048};
    int promisedPaths = 0;
    for (const bool fourBit : {true, false}) {
        const char* kind = fourBit ? "4-bit table" : "byte table";
        const Secrets probe = Make(fourBit, 1);
        const bool parallelPromise = blockcore::ConstantTime(blockcore::Family::Parallel, probe.table.data());
        const bool serialPromise = blockcore::ConstantTime(blockcore::Family::Serial, probe.table.data());
        promisedPaths += parallelPromise + serialPromise;
        for (const Word n : counts) {
            const std::string at = std::string(", ") + kind + ", " + std::to_string(n) + " blocks";
            for (const testutil::Routine& r : testutil::kRoutines) {
                Secrets s = Make(fourBit, n);
                Path(r.name + at, r.serial ? serialPromise : parallelPromise, Tainted(s, [&] {
                         r.call(s.schedule.data(), s.state, s.table.data(), s.data.data(), n, r.rounds, {});
                     }));
            }
        }

        // The program's prepared paths: a run of 3 chunks of 64 blocks and
        // a partial last block, as the program's exchange buffer takes a
        // file; with /i the MAC goes alongside.
        namespace fixed = blockcore::fixed;
        constexpr Word kChunk = 64;
        constexpr std::size_t kBytes = 3 * kChunk * blockcore::kBlockBytes - 3;
        for (const bool mac : {false, true}) {
            for (const char* code : {"e", "es", "d", "ds", "db", "eb"}) {
                const std::string name = std::string("program ") + code + (mac ? " /i" : "") + ", " + kind;
                const bool serial = std::strcmp(code, "eb") == 0;
                const bool promised = (serial ? serialPromise : parallelPromise) && (!mac || serialPromise);
                Secrets s = Make(fourBit, 3 * kChunk);
                const bool decrypt = code[0] == 'd';
                const auto side = decrypt ? fixed::MacSide::After : fixed::MacSide::Before;
                blockcore::ParallelContext cipher;
                blockcore::SerialContext chain, macContext;
                fixed::MacRun run{};
                Path(name, promised, Tainted(s, [&] {
                         if (mac) fixed::PrepareMac(macContext, s.macKey.data(), s.table.data());
                         if (serial)
                             fixed::PrepareCipher(chain, s.schedule.data(), s.table.data());
                         else
                             fixed::PrepareCipher(cipher, s.schedule.data(), s.table.data());
                         if (code[1] == '\0') fixed::simple(cipher, s.state, 1);
                         for (std::size_t at = 0; at < kBytes; at += kChunk * blockcore::kBlockBytes) {
                             std::uint8_t* d = s.data.data() + at;
                             const std::size_t bytes = std::min<std::size_t>(kChunk * blockcore::kBlockBytes, kBytes - at);
                             const Word blocks = Word((bytes + 7) / 8);
                             if (code[1] == 's') {
                                 if (mac) fixed::simple(cipher, macContext, run, side, d, bytes);
                                 else fixed::simple(cipher, d, blocks);
                             } else if (serial) {
                                 if (mac) fixed::gammaLE(chain, s.state, macContext, run, d, bytes);
                                 else fixed::gammaLE(chain, s.state, d, blocks);
                             } else if (code[1] == 'b') {
                                 if (mac) fixed::gammaLD(cipher, s.state, macContext, run, side, d, bytes);
                                 else fixed::gammaLD(cipher, s.state, d, blocks);
                             } else {
                                 if (mac) fixed::gamma(cipher, s.state, macContext, run, side, d, bytes);
                                 else fixed::gamma(cipher, s.state, d, blocks);
                             }
                         }
                         if (mac) fixed::Finish(macContext, run);
                     }));
            }
        }
    }
    // Each constant-time engine of the list forced, not only the ones Auto
    // takes here: every routine of its families on each table it takes.
    // Memcheck's CPU has no AVX-512, so those engines are held by the check
    // of their code (avx512_code) instead, and say so here.
    for (const blockcore::Engine* e : blockcore::EngineList()) {
        if (!e->constantTime) continue;
        int ran = 0;
        for (const bool fourBit : {true, false}) {
            const Secrets probe = Make(fourBit, 1);
            if (!blockcore::Available(*e, probe.table.data())) continue;
            ++ran;
            for (const Word n : {1u, 3u, 33u, 130u})
                for (const testutil::Routine& r : testutil::kRoutines) {
                    if (!(e->families & (r.serial ? blockcore::kSerial : blockcore::kParallel))) continue;
                    Secrets s = Make(fourBit, n);
                    Path(std::string("engine ") + e->name + ", " + r.name + (fourBit ? ", 4-bit" : ", byte") +
                             " table, " + std::to_string(n) + " blocks",
                         true, Tainted(s, [&] {
                             r.call(s.schedule.data(), s.state, s.table.data(), s.data.data(), n, r.rounds,
                                    testutil::Forced(*e));
                         }));
                }
        }
        if (!ran) std::printf("engine %-40s skipped: this CPU (as memcheck shows it) has no %s\n", e->name, e->needs);
    }

    // On an x86 CPU with AVX2 the kernel promises some paths; where it
    // promises none, there is nothing to hold it to.
    if (promisedPaths == 0) std::printf("no path is promised constant time on this CPU\n");
    return Summary();
}
