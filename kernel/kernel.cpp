#include "kernel.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "cycle.hpp"
#include "extract.hpp"
#include "fused.hpp"
#include "modes.hpp"

namespace blockcore {
namespace {

// Below this many blocks a per-call preparation costs more than the faster
// engines save.
constexpr Word kFewBlocks = 4;

template <class Rounds>
bool Nothing(Word blocks, Rounds rounds) {
    return blocks == 0 || Word(rounds) == 0;
}

// Blocks one at a time through the serial shuffle engine, for the parallel
// modes.
struct OneByOneEngine {
    const ShuffleRows& rows;
    ShuffleForm form;
    const Word* schedule;
    Word rounds;

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        for (; count; --count, p += kBlockBytes) {
            shadow.Step();
            ShuffleBlocks(form, rows, schedule, rounds, p, 1);
        }
    }
};

// Hands the context's parallel engine to fn (the serial one: fused.hpp).
template <class Rounds, class Fn>
void WithEngine(const ParallelContext& c, Rounds rounds, Fn fn) {
    switch (c.engine) {
        case ParallelEngine::OneByOne: fn(OneByOneEngine{c.shuffle, c.form, c.schedule, Word(rounds)}); break;
        case ParallelEngine::Permute: fn(PermuteEngine{c.permute, c.schedule, Word(rounds)}); break;
        case ParallelEngine::Simd:
        case ParallelEngine::Rows: fn(SimdEngine{c.simd, c.schedule, Word(rounds)}); break;
        case ParallelEngine::Scalar: fn(ScalarEngine<Rounds>{c.folded, c.schedule, rounds}); break;
        default: fn(PlainEngine<Rounds>{c.table, c.schedule, rounds});
    }
}

std::uint8_t* Bytes(void* data) { return static_cast<std::uint8_t*>(data); }
const std::uint8_t* Bytes(const void* data) { return static_cast<const std::uint8_t*>(data); }

// Runs a mode on the context's engine; no blocks or no rounds do nothing.
template <class Context, class Rounds, class Mode>
void On(const Context& c, Rounds r, Word n, Mode mode) {
    if (!Nothing(n, r)) WithEngine(c, r, mode);
}

// Each mode once, over the library's round count (a Word) or the utility's
// (a Fixed).
template <class R>
void Simple(const ParallelContext& c, R r, void* d, Word n) { On(c, r, n, [&](const auto& e) { SimpleWith(e, Bytes(d), n); }); }
template <class R>
void Gamma(const ParallelContext& c, R r, Word* s, void* d, Word n) { On(c, r, n, [&](const auto& e) { GammaWith(e, s, Bytes(d), n); }); }
template <class R>
void GammaLD(const ParallelContext& c, R r, Word* s, void* d, Word n) { On(c, r, n, [&](const auto& e) { GammaLDWith(e, s, Bytes(d), n); }); }
template <class R>
void GammaLE(const SerialContext& c, R r, Word* s, void* d, Word n) { On(c, r, n, [&](const auto& e) { GammaLEWith(e, s, Bytes(d), n); }); }
template <class R>
void Imito(const SerialContext& c, R r, Word* s, const void* d, Word n) { On(c, r, n, [&](const auto& e) { ImitoWith(e, s, Bytes(d), n); }); }


// The wide engine's 34 KiB of tables pay for themselves from this many
// blocks on.
constexpr Word kWideBlocks = 2048;

// Without the shuffle engine, a call of few blocks keeps the literal
// cycle, which needs no preparation, and the wide tables wait for calls
// that pay for them.
SerialEngine PerCall(SerialEngine asked, Word blocks) {
    if (asked != SerialEngine::Auto) return asked;
    if (blocks < kFewBlocks) return SerialEngine::Plain;
    if (blocks < kWideBlocks) return BextrPreferred() ? SerialEngine::ChainBextr : SerialEngine::Chain;
    return asked;
}

// Fills in what every context holds, with the literal cycle as its engine;
// false when that is the engine asked for.
template <class Context, class Engine>
bool Begin(Context& c, const Word* schedule, const std::uint8_t* table, Word rounds, Engine engine) {
    c.schedule = schedule;
    c.rounds = rounds;
    c.table = table;
    c.engine = Engine::Plain;
    return engine != Engine::Plain;
}

// The form of the serial shuffle engine that Auto takes, prepared: the
// 4-bit forms (AVX-512 before AVX2) where the table allows, else the byte
// form of AVX-512, else the rows of AVX2; false where the CPU has none.
// For one block the byte form of AVX-512 takes any table as it is: the
// check for 4-bit units reads all 1024 bytes, and costs more than the
// 4-bit form would save on one block.
bool PrepareShuffle(const std::uint8_t* table, ShuffleRows& rows, ShuffleForm& form, Word blocks) {
    if (blocks == 1 && ShuffleRoundAvailable(ShuffleForm::Bytes512) &&
        PrepareShuffleRows(ShuffleForm::Bytes512, table, rows)) {
        form = ShuffleForm::Bytes512;
        return true;
    }
    for (const ShuffleForm f : {ShuffleForm::Avx512, ShuffleForm::Avx2})
        if (ShuffleRoundAvailable(f)) {
            if (PrepareShuffleRows(f, table, rows)) {
                form = f;
                return true;
            }
            break;  // the table is not made of 4-bit units
        }
    for (const ShuffleForm f : {ShuffleForm::Bytes512, ShuffleForm::Rows})
        if (ShuffleRoundAvailable(f) && PrepareShuffleRows(f, table, rows)) {
            form = f;
            return true;
        }
    return false;
}

// A call of few blocks takes the serial shuffle engine one block at a time
// where it can, or else a batch of a byte-sliced engine padded out: either
// costs more than the literal cycle, and keeps the key and the table out
// of the cache.  Otherwise it keeps the literal cycle, which needs no
// preparation.
void PrepareOnly(ParallelContext& c, const Word* schedule, const std::uint8_t* table, Word rounds,
                 ParallelEngine engine, Word blocks = kFewBlocks) {
    if (!Begin(c, schedule, table, rounds, engine)) return;
    const bool few = blocks < kFewBlocks;
    if (((few && engine == ParallelEngine::Auto) || engine == ParallelEngine::OneByOne) &&
        PrepareShuffle(table, c.shuffle, c.form, blocks)) {
        c.engine = ParallelEngine::OneByOne;
        return;
    }
    if ((engine == ParallelEngine::Auto || engine == ParallelEngine::Permute) && PermuteAvailable()) {
        PreparePermute(table, c.permute);
        c.engine = ParallelEngine::Permute;
        return;
    }
    if ((engine == ParallelEngine::Auto || engine == ParallelEngine::Simd) && SimdAvailable() &&
        PrepareSimd(schedule, rounds, table, c.simd)) {
        c.engine = ParallelEngine::Simd;
        return;
    }
    if (engine != ParallelEngine::Scalar && SimdAvailable()) {
        PrepareSimdRows(schedule, rounds, table, c.simd);
        c.engine = ParallelEngine::Rows;
        return;
    }
    if (few && engine == ParallelEngine::Auto) return;
    FoldTable(table, c.folded);
    c.engine = ParallelEngine::Scalar;
}

// Auto takes the shuffle engine, which is constant time, in the first form
// that the CPU and the table allow; otherwise the per-call choice by the
// number of blocks.
void PrepareOnly(SerialContext& c, const Word* schedule, const std::uint8_t* table, Word rounds,
                 SerialEngine engine, Word blocks = kWideBlocks) {
    if (!Begin(c, schedule, table, rounds, engine)) return;
    ShuffleForm form;
    const bool shuffle = engine == SerialEngine::Auto
                             ? PrepareShuffle(table, c.shuffle, form, blocks)
                             : ShuffleFormOf(engine, form) && ShuffleRoundAvailable(form) &&
                                   PrepareShuffleRows(form, table, c.shuffle);
    if (shuffle) {
        c.engine = form == ShuffleForm::Avx2       ? SerialEngine::Shuffle
                   : form == ShuffleForm::Avx512 ? SerialEngine::Shuffle512
                   : form == ShuffleForm::Rows   ? SerialEngine::Rows
                                                 : SerialEngine::Permute;
        return;
    }
    engine = PerCall(engine, blocks);
    if (engine == SerialEngine::Plain) return;
    const bool wide = engine == SerialEngine::Wide || (engine == SerialEngine::Auto && WidePreferred());
    if (wide && FoldWideTable(table, c.wide)) {
        c.engine = SerialEngine::Wide;
        return;
    }
    FoldChainTable(table, c.chain);
    const bool bextr = engine == SerialEngine::ChainBextr ? BextrAvailable() : engine == SerialEngine::Auto && BextrPreferred();
    c.engine = bextr ? SerialEngine::ChainBextr : SerialEngine::Chain;
}

// How deep below its caller a per-call routine reaches: preparation and
// the deepest engine with room to spare.
constexpr std::size_t kCallStackBytes = 3072;
constexpr std::size_t kPrepareStackBytes = 3072;

// What PrepareShuffleRows wrote for the form: the byte form reads the
// expanded table where it lies and writes nothing of it.
void WipeShuffle(ShuffleForm form, ShuffleRows& rows) {
    if (form == ShuffleForm::Rows)
        Wipe(rows.pairs, sizeof rows.pairs);
    else if (form != ShuffleForm::Bytes512) {
        Wipe(rows.row, sizeof rows.row);
        Wipe(&rows.junk, sizeof rows.junk);
    }
}

// Wipes what a context prepared from the schedule and the table.
void WipePrepared(ParallelContext& c) {
    if (c.engine == ParallelEngine::Permute)
        Wipe(&c.permute, sizeof c.permute);
    else if (c.engine == ParallelEngine::OneByOne)
        WipeShuffle(c.form, c.shuffle);
    else if (c.engine == ParallelEngine::Simd || c.engine == ParallelEngine::Rows)
        Wipe(&c.simd, offsetof(SimdTable, keys) + sizeof(SimdRoundKey) * std::min(c.rounds, kSimdKeyRounds));
    else if (c.engine == ParallelEngine::Scalar)
        Wipe(&c.folded, sizeof c.folded);
}

void WipePrepared(SerialContext& c) {
    ShuffleForm form;
    if (c.engine == SerialEngine::Wide)
        Wipe(&c.wide, sizeof c.wide);
    else if (ShuffleFormOf(c.engine, form))
        WipeShuffle(form, c.shuffle);
    else if (c.engine != SerialEngine::Plain)
        Wipe(&c.chain, sizeof c.chain);
}

template <class Context, class Engine, class Run>
void OnStack(const Word* k, const std::uint8_t* t, Word n, Word r, Engine asked, Run run) {
    if (Nothing(n, r)) return;
    Context c;
    PrepareOnly(c, k, t, r, asked, n);
    run(c);
    WipePrepared(c);
    // What preparing and running spilled below this frame.
    WipeStackBelow<kCallStackBytes>();
}

}  // namespace

bool ConstantTime(Family, const std::uint8_t*) {
    // Every table has a constant-time engine of each family wherever the
    // CPU has AVX2 (the AVX-512 ones need more).
    return SimdAvailable() && ShuffleRoundAvailable(ShuffleForm::Avx2);
}

bool Available(ParallelEngine engine, const std::uint8_t* table) {
    if (engine == ParallelEngine::Permute) return PermuteAvailable();
    if (engine == ParallelEngine::Rows) return SimdAvailable();
    if (engine == ParallelEngine::OneByOne) {
        NibbleTable nibbles;
        return ShuffleRoundAvailable(ShuffleForm::Bytes512) ||
               (ShuffleRoundAvailable(ShuffleForm::Avx2) && SplitNibbles(table, nibbles));
    }
    NibbleTable nibbles;
    return engine != ParallelEngine::Simd || (SimdAvailable() && SplitNibbles(table, nibbles));
}

bool Available(SerialEngine engine, const std::uint8_t* table) {
    NibbleTable nibbles;
    if (engine == SerialEngine::Wide) return SplitNibbles(table, nibbles);
    ShuffleForm form;
    if (ShuffleFormOf(engine, form))
        return ShuffleRoundAvailable(form) &&
               (form == ShuffleForm::Bytes512 || form == ShuffleForm::Rows || SplitNibbles(table, nibbles));
    return engine != SerialEngine::ChainBextr || BextrAvailable();
}

// Preparing leaves key bytes in the frames it called: wiped here.
void Prepare(ParallelContext& c, const Word* schedule, const std::uint8_t* table, Word rounds,
             ParallelEngine engine) {
    PrepareOnly(c, schedule, table, rounds, engine);
    WipeStackBelow<kPrepareStackBytes>();
}

void Prepare(SerialContext& c, const Word* schedule, const std::uint8_t* table, Word rounds,
             SerialEngine engine) {
    PrepareOnly(c, schedule, table, rounds, engine);
    WipeStackBelow<kPrepareStackBytes>();
}

void simple(const ParallelContext& c, void* data, Word n) { Simple(c, c.rounds, data, n); }
void gamma(const ParallelContext& c, Word* s, void* data, Word n) { Gamma(c, c.rounds, s, data, n); }
void gammaLD(const ParallelContext& c, Word* s, void* data, Word n) { GammaLD(c, c.rounds, s, data, n); }
void gammaLE(const SerialContext& c, Word* s, void* data, Word n) { GammaLE(c, c.rounds, s, data, n); }
void imito(const SerialContext& c, Word* s, const void* data, Word n) { Imito(c, c.rounds, s, data, n); }

void simple(const Word* k, void* data, const std::uint8_t* t, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(k, t, n, r, e.parallel, [&](const ParallelContext& c) { simple(c, data, n); });
}
void gamma(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(k, t, n, r, e.parallel, [&](const ParallelContext& c) { gamma(c, s, data, n); });
}
void gammaLD(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(k, t, n, r, e.parallel, [&](const ParallelContext& c) { gammaLD(c, s, data, n); });
}
void gammaLE(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<SerialContext>(k, t, n, r, e.serial, [&](const SerialContext& c) { gammaLE(c, s, data, n); });
}
void imito(const Word* k, Word* s, const std::uint8_t* t, const void* data, Word n, Word r, Engines e) {
    OnStack<SerialContext>(k, t, n, r, e.serial, [&](const SerialContext& c) { imito(c, s, data, n); });
}

namespace fixed {

using Cipher = Fixed<kCipherRounds>;
using Mac = Fixed<kMacRounds>;

void PrepareCipher(ParallelContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kCipherRounds); }
void PrepareCipher(SerialContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kCipherRounds); }
void PrepareMac(SerialContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kMacRounds); }

void simple(const ParallelContext& c, void* data, Word n) { Simple(c, Cipher{}, data, n); }
void gamma(const ParallelContext& c, Word* s, void* data, Word n) { Gamma(c, Cipher{}, s, data, n); }
void gammaLD(const ParallelContext& c, Word* s, void* data, Word n) { GammaLD(c, Cipher{}, s, data, n); }
void gammaLE(const SerialContext& c, Word* s, void* data, Word n) { GammaLE(c, Cipher{}, s, data, n); }
void imito(const SerialContext& c, Word* s, const void* data, Word n) { Imito(c, Mac{}, s, data, n); }

namespace {

static_assert(kHeldBlocks == kGammaRun, "a run's output is held between calls");

Side SideOf(MacSide side) { return side == MacSide::Before ? Side::Before : Side::After; }

// A chunk of the cipher with its MAC: the MAC's state and held blocks go
// into a shadow for the mode, and what it leaves of the last run (After)
// comes back into the record.
template <class Mode>
void Alongside(const SerialContext& mac, MacRun& m, MacSide side, void* data, std::size_t bytes, Mode mode) {
    std::uint8_t* const d = Bytes(data);
    const Word blocks = Word((bytes + kBlockBytes - 1) / kBlockBytes);
    const std::size_t fill = blocks * kBlockBytes - bytes;
    MacShadow shadow{mac, LoadWord(m.state, 0), LoadWord(m.state, 1), m.heldData, m.held};
    if (side == MacSide::Before) std::memset(d + bytes, 0, fill);
    if (blocks) mode(shadow, blocks);
    if (side == MacSide::After) {
        std::memset(d + bytes, 0, fill);
        if (shadow.next != m.heldData) std::memcpy(m.heldData, shadow.next, shadow.left * kBlockBytes);
        m.held = Word(shadow.left);
    } else {
        shadow.Rest();
        m.held = 0;
    }
    StoreWord(m.state, 0, shadow.a);
    StoreWord(m.state, 1, shadow.b);
}

}  // namespace

void simple(const ParallelContext& c, const SerialContext& mac, MacRun& m, MacSide side, void* data,
            std::size_t bytes) {
    Alongside(mac, m, side, data, bytes, [&](MacShadow& shadow, Word n) {
        WithEngine(c, Cipher{}, [&](const auto& e) { SimpleWith(e, Bytes(data), n, shadow, SideOf(side)); });
    });
}

void gamma(const ParallelContext& c, Word* s, const SerialContext& mac, MacRun& m, MacSide side, void* data,
           std::size_t bytes) {
    Alongside(mac, m, side, data, bytes, [&](MacShadow& shadow, Word n) {
        WithEngine(c, Cipher{}, [&](const auto& e) { GammaWith(e, s, Bytes(data), n, shadow, SideOf(side)); });
    });
}

void gammaLD(const ParallelContext& c, Word* s, const SerialContext& mac, MacRun& m, MacSide side, void* data,
             std::size_t bytes) {
    Alongside(mac, m, side, data, bytes, [&](MacShadow& shadow, Word n) {
        WithEngine(c, Cipher{}, [&](const auto& e) { GammaLDWith(e, s, Bytes(data), n, shadow, SideOf(side)); });
    });
}

void gammaLE(const SerialContext& c, Word* s, const SerialContext& mac, MacRun& m, void* data, std::size_t bytes) {
    Alongside(mac, m, MacSide::Before, data, bytes, [&](MacShadow& shadow, Word n) {
        // Both chains in one loop; the shadow only carries the MAC's state.
        shadow.Rest();
        Word state[2];
        StoreWord(state, 0, shadow.a);
        StoreWord(state, 1, shadow.b);
        ShuffleForm form;
        if (ShuffleFormOf(c.engine, form) && mac.engine == c.engine && c.table == mac.table) {
            // One copy of the tables in registers for both chains.
            ShuffleGammaLEImito(form, c.shuffle, c.schedule, mac.schedule, s, state, Bytes(data), n);
        } else if (c.engine == SerialEngine::Wide && mac.engine == SerialEngine::Wide && c.table == mac.table) {
            // One copy of the wide tables for both chains: two would not
            // fit in the first-level cache together.
            const ChainEngine<Cipher, WideRound> e{c.wide, c.schedule, {}};
            const ChainEngine<Mac, WideRound> me{c.wide, mac.schedule, {}};
            GammaLEImitoWith(e, me, s, state, Bytes(data), n);
        } else {
            WithEngine(c, Cipher{}, [&](const auto& e) {
                WithEngine(mac, Mac{}, [&](const auto& me) { GammaLEImitoWith(e, me, s, state, Bytes(data), n); });
            });
        }
        shadow.a = LoadWord(state, 0);
        shadow.b = LoadWord(state, 1);
    });
}

void Finish(const SerialContext& mac, MacRun& m) {
    MacShadow shadow{mac, LoadWord(m.state, 0), LoadWord(m.state, 1), m.heldData, m.held};
    shadow.Rest();
    StoreWord(m.state, 0, shadow.a);
    StoreWord(m.state, 1, shadow.b);
    m.held = 0;
    Wipe(m.heldData, sizeof m.heldData);
}

}  // namespace fixed
}  // namespace blockcore
