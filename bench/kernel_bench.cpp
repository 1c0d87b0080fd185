// Throughput of every routine on every engine, per call and on a context
// prepared once, for the utility's default 512-byte chunk and for 1 MiB
// buffers.  Run: build/bench/kernel_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_test_util.hpp"

namespace {

using blockcore::Word;
using testutil::Routine;

// Builds a 1024-byte table from a fixed seed, so that every run measures the same contents. With
// nibbles set it is the expansion of a 4-bit table, otherwise arbitrary bytes; that difference can
// decide which engines accept the table.
std::vector<std::uint8_t> Table(bool nibbles) {
    std::vector<std::uint8_t> t(1024);
    std::uint32_t x = 12345;
    // Steps x modulo 2^32 and returns bits 16 to 23, because the low bits of such a generator
    // repeat after short periods.
    auto next = [&] { return x = x * 1103515245 + 12345, std::uint8_t(x >> 16); };
    if (nibbles) {
        std::uint8_t compact[128];
        // Entries must stay below 16: ExpCht ORs the low unit's entries in whole, so a larger one
        // would spill into the high half of the byte.
        for (auto& c : compact) c = next() & 15;
        blockcore::ExpCht(compact, t.data());
    } else {
        for (auto& b : t) b = next();
    }
    return t;
}

// One way to run the routines: an engine per call, or a context prepared
// once before the loop (the utility's way).
struct Way {
    std::string name;
    blockcore::Engines engines;
    bool nibbles;
    bool prepared;
    bool parallel, serial;  // the families it applies to
};

void Run(benchmark::State& state, const Routine& r, const Way& w) {
    const std::size_t bytes = std::size_t(state.range(0));
    const auto table = Table(w.nibbles);
    const blockcore::Engine* forced = r.serial ? w.engines.serial : w.engines.parallel;
    if (forced && !blockcore::Available(*forced, table.data())) {
        state.SkipWithError("engine not available here");
        return;
    }
    std::vector<Word> schedule(32);
    for (Word i = 0; i < 32; ++i) schedule[i] = i * 0x9E3779B9u;
    std::vector<std::uint8_t> data(bytes, 0x5A);
    Word s[2] = {1, 2};
    const Word n = Word(bytes / 8);
    testutil::Contexts contexts;
    if (w.prepared) r.Prepare(contexts, schedule.data(), table.data(), r.rounds, w.engines);
    for (auto _ : state) {
        if (w.prepared)
            r.onFixed(contexts, s, data.data(), n);
        else
            r.call(schedule.data(), s, table.data(), data.data(), n, r.rounds, w.engines);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The utility's routines with the MAC in the same pass, chunk by chunk over
// a 1 MiB message (CryptoPro-A-like 4-bit table, the engines Auto picks),
// beside the MAC alone over the same message.
void Fused(benchmark::State& state, const char* mode) {
    namespace bf = blockcore::fixed;
    // The chunk has to divide the total: 512 gives 2048 calls per iteration, 1 MiB gives one.
    const std::size_t chunk = std::size_t(state.range(0)), total = 1 << 20;
    const auto table = Table(true);
    std::vector<Word> schedule(32), macKey(16);
    for (Word i = 0; i < 32; ++i) schedule[i] = i * 0x9E3779B9u;
    // The MAC key sequence is the first eight schedule words twice, so macKey[9] is schedule[1].
    for (Word i = 0; i < 16; ++i) macKey[i] = schedule[i % 8];
    blockcore::ParallelContext parallel;
    blockcore::SerialContext serial, mac;
    bf::PrepareCipher(parallel, schedule.data(), table.data());
    bf::PrepareCipher(serial, schedule.data(), table.data());
    bf::PrepareMac(mac, macKey.data(), table.data());
    std::vector<std::uint8_t> data(total, 0x5A);
    Word s[2] = {1, 2};
    // One MacRun serves all chunks and iterations of the fused modes, so the MAC carries on from
    // call to call.
    auto m = std::make_unique<bf::MacRun>();
    const std::string name = mode;
    // The MAC covers the plaintext: it has to read a chunk before encryption changes it, or after
    // decryption restores it. Modes starting with d therefore take After.
    const auto side = name[0] == 'd' ? bf::MacSide::After : bf::MacSide::Before;
    for (auto _ : state) {
        for (std::size_t at = 0; at < total; at += chunk) {
            std::uint8_t* d = data.data() + at;
            // imito takes a block count, while the fused routines below take bytes.
            if (name == "mac-alone") bf::imito(mac, s, d, Word(chunk / 8));
            else if (name == "e" || name == "d") bf::gamma(parallel, s, mac, *m, side, d, chunk);
            else if (name == "es" || name == "ds") bf::simple(parallel, mac, *m, side, d, chunk);
            else if (name == "db") bf::gammaLD(parallel, s, mac, *m, side, d, chunk);
            else bf::gammaLE(serial, s, mac, *m, d, chunk);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    // Called once after the loop, so its cost stays out of the rate.
    bf::Finish(mac, *m);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
}

void Register() {
    for (const char* mode : {"mac-alone", "e", "d", "es", "ds", "db", "eb"})
        benchmark::RegisterBenchmark((std::string("with-mac/") + mode).c_str(),
                                     [mode](benchmark::State& st) { Fused(st, mode); })
            ->Arg(512)
            ->Arg(1 << 20);

    // Auto per call and prepared, then every engine of the list forced,
    // on each kind of table it takes (a byte table for those that take
    // any).
    static std::vector<Way> ways = {
        {"auto/nibble-table", {}, true, false, true, false},
        {"auto/byte-table", {}, false, false, true, true},
        {"prepared/nibble-table", {}, true, true, true, false},
        {"prepared/byte-table", {}, false, true, true, true},
    };
    for (const blockcore::Engine* e : blockcore::EngineList()) {
        const bool nibbles = e->tables == blockcore::Tables::FourBit;
        const std::string table = nibbles ? "/nibble-table" : "/byte-table";
        const bool parallel = e->families & blockcore::kParallel, serial = e->families & blockcore::kSerial;
        ways.push_back({e->name + table, testutil::Forced(*e), nibbles, false, parallel, serial});
        ways.push_back({std::string("prepared-") + e->name + table, testutil::Forced(*e), nibbles, true, parallel,
                        serial});
    }
    for (const Routine& r : testutil::kRoutines)
        for (const Way& w : ways) {
            if (r.serial ? !w.serial : !w.parallel) continue;
            // One block: what a call of a single block costs, preparation
            // and all.
            benchmark::RegisterBenchmark((std::string(r.name) + "/" + w.name).c_str(),
                                         [&r, &w](benchmark::State& st) { Run(st, r, w); })
                ->Arg(8)
                ->Arg(512)
                ->Arg(1 << 20);
        }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered
    // by then.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
