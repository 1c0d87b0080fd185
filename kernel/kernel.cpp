#include "kernel.hpp"

#include "cycle.hpp"
#include "extract.hpp"
#include "modes.hpp"
#include "shuffle.hpp"

namespace blockcore {
namespace {

// Below this many blocks the per-call tables of the faster engines cost
// more than they save.
constexpr Word kFewBlocks = 4;

bool Nibbles(const std::uint8_t* table, NibbleTable* out) {
    NibbleTable scratch;
    return SplitNibbles(table, out ? *out : scratch);
}

// Auto takes the byte-sliced engine where the table allows it, else the
// scalar one; a path the table or CPU cannot take falls back the same way.
template <class Rounds, class Fn>
void WithParallelEngine(Path path, const Word* schedule, const std::uint8_t* table, Word blocks,
                        Rounds rounds, Fn fn) {
    if (path == Path::Plain || (path == Path::Auto && blocks < kFewBlocks)) {
        fn(PlainEngine<Rounds>{schedule, table, rounds});
        return;
    }
    if (path != Path::Scalar && ShuffleAvailable()) {
        ShuffleEngine e{schedule, Word(rounds), {}};
        if (SplitNibbles(table, e.table)) {
            fn(e);
            return;
        }
    }
    fn(ScalarEngine<Rounds>(schedule, table, rounds));
}

// The serial modes take the engine with one-instruction byte extraction
// where the CPU has it, unless another path is asked for.
bool UseExtract(Path path, Word blocks) {
    return (path == Path::Extract || (path == Path::Auto && blocks >= kFewBlocks)) &&
           ExtractAvailable();
}

template <class Rounds, class Fn>
void WithSerialEngine(Path path, const Word* schedule, const std::uint8_t* table, Word blocks,
                      Rounds rounds, Fn fn) {
    if (path == Path::Plain || (path == Path::Auto && blocks < kFewBlocks))
        fn(PlainEngine<Rounds>{schedule, table, rounds});
    else
        fn(ChainEngine<Rounds>(schedule, table, rounds));
}

// Block count or round count 0: no work, nothing touched.
template <class Rounds>
bool Nothing(Word blocks, Rounds rounds) {
    return blocks == 0 || Word(rounds) == 0;
}

template <class Rounds>
void Simple(const Word* k, void* data, const std::uint8_t* t, Word n, Rounds r, Path p) {
    if (Nothing(n, r)) return;
    auto* d = static_cast<std::uint8_t*>(data);
    WithParallelEngine(p, k, t, n, r, [&](const auto& e) { SimpleWith(e, d, n); });
}

template <class Rounds>
void Gamma(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Rounds r, Path p) {
    if (Nothing(n, r)) return;
    auto* d = static_cast<std::uint8_t*>(data);
    WithParallelEngine(p, k, t, n, r, [&](const auto& e) { GammaWith(e, s, d, n); });
}

template <class Rounds>
void GammaLD(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Rounds r, Path p) {
    if (Nothing(n, r)) return;
    auto* d = static_cast<std::uint8_t*>(data);
    WithParallelEngine(p, k, t, n, r, [&](const auto& e) { GammaLDWith(e, s, d, n); });
}

template <class Rounds>
void GammaLE(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Rounds r, Path p) {
    if (Nothing(n, r)) return;
    auto* d = static_cast<std::uint8_t*>(data);
    if (UseExtract(p, n))
        ExtractGammaLE(k, s, t, d, n, r);
    else
        WithSerialEngine(p, k, t, n, r, [&](const auto& e) { GammaLEWith(e, s, d, n); });
}

template <class Rounds>
void Imito(const Word* k, Word* s, const std::uint8_t* t, const void* data, Word n, Rounds r,
           Path p) {
    if (Nothing(n, r)) return;
    auto* d = static_cast<const std::uint8_t*>(data);
    if (UseExtract(p, n))
        ExtractImito(k, s, t, d, n, r);
    else
        WithSerialEngine(p, k, t, n, r, [&](const auto& e) { ImitoWith(e, s, d, n); });
}

}  // namespace

bool PathAvailable(Path path, const std::uint8_t* table) {
    switch (path) {
        case Path::Shuffle:
            return ShuffleAvailable() && Nibbles(table, nullptr);
        case Path::Extract:
            return ExtractAvailable();
        default:
            return true;
    }
}

void simple(const Word* k, void* data, const std::uint8_t* t, Word n, Word r, Path p) {
    Simple(k, data, t, n, r, p);
}
void gamma(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Path p) {
    Gamma(k, s, t, data, n, r, p);
}
void gammaLE(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Path p) {
    GammaLE(k, s, t, data, n, r, p);
}
void gammaLD(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Path p) {
    GammaLD(k, s, t, data, n, r, p);
}
void imito(const Word* k, Word* s, const std::uint8_t* t, const void* data, Word n, Word r,
           Path p) {
    Imito(k, s, t, data, n, r, p);
}

namespace fixed {

using Cipher = Fixed<kCipherRounds>;
using Mac = Fixed<kMacRounds>;

void simple(const Word* k, void* data, const std::uint8_t* t, Word n) {
    Simple(k, data, t, n, Cipher{}, Path::Auto);
}
void gamma(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n) {
    Gamma(k, s, t, data, n, Cipher{}, Path::Auto);
}
void gammaLE(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n) {
    GammaLE(k, s, t, data, n, Cipher{}, Path::Auto);
}
void gammaLD(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n) {
    GammaLD(k, s, t, data, n, Cipher{}, Path::Auto);
}
void imito(const Word* k, Word* s, const std::uint8_t* t, const void* data, Word n) {
    Imito(k, s, t, data, n, Mac{}, Path::Auto);
}

}  // namespace fixed
}  // namespace blockcore
