// Throughput of every routine on every path, for the utility's default
// 512-byte chunk and for 1 MiB buffers.  Run: build/bench/kernel_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel.hpp"

namespace {

using blockcore::Path;
using blockcore::Word;

enum Routine { kSimple, kGamma, kGammaLE, kGammaLD, kImito };

std::vector<std::uint8_t> Table(bool nibbles) {
    std::vector<std::uint8_t> t(1024);
    std::uint32_t x = 12345;
    auto next = [&] { return x = x * 1103515245 + 12345, std::uint8_t(x >> 16); };
    if (nibbles) {
        std::uint8_t compact[128];
        for (auto& c : compact) c = next() & 15;
        blockcore::ExpCht(compact, t.data());
    } else {
        for (auto& b : t) b = next();
    }
    return t;
}

void Run(benchmark::State& state, Routine routine, Path path, bool nibbles) {
    const std::size_t bytes = std::size_t(state.range(0));
    const auto table = Table(nibbles);
    if (!blockcore::PathAvailable(path, table.data())) {
        state.SkipWithError("path not available here");
        return;
    }
    std::vector<Word> schedule(32);
    for (Word i = 0; i < 32; ++i) schedule[i] = i * 0x9E3779B9u;
    std::vector<std::uint8_t> data(bytes, 0x5A);
    Word s[2] = {1, 2};
    const Word n = Word(bytes / 8);
    for (auto _ : state) {
        switch (routine) {
            case kSimple: blockcore::simple(schedule.data(), data.data(), table.data(), n, 32, path); break;
            case kGamma: blockcore::gamma(schedule.data(), s, table.data(), data.data(), n, 32, path); break;
            case kGammaLE: blockcore::gammaLE(schedule.data(), s, table.data(), data.data(), n, 32, path); break;
            case kGammaLD: blockcore::gammaLD(schedule.data(), s, table.data(), data.data(), n, 32, path); break;
            case kImito: blockcore::imito(schedule.data(), s, table.data(), data.data(), n, 16, path); break;
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void Register() {
    const struct {
        const char* name;
        Routine r;
    } routines[] = {{"simple", kSimple}, {"gamma", kGamma}, {"gammaLE", kGammaLE}, {"gammaLD", kGammaLD}, {"imito", kImito}};
    const struct {
        const char* name;
        Path p;
        bool nibbles;
    } paths[] = {{"auto/nibble-table", Path::Auto, true},   {"auto/byte-table", Path::Auto, false},
                 {"shuffle/nibble-table", Path::Shuffle, true}, {"scalar/byte-table", Path::Scalar, false},
                 {"extract/byte-table", Path::Extract, false}, {"plain/byte-table", Path::Plain, false}};
    for (auto& r : routines)
        for (auto& p : paths) {
            const bool serial = r.r == kGammaLE || r.r == kImito;
            if (serial && p.p == Path::Shuffle) continue;  // one chain: no batches to slice
            if (!serial && p.p == Path::Extract) continue;  // the same as scalar there
            benchmark::RegisterBenchmark((std::string(r.name) + "/" + p.name).c_str(),
                                         [r, p](benchmark::State& st) { Run(st, r.r, p.p, p.nibbles); })
                ->Arg(512)
                ->Arg(1 << 20);
        }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
