#include "kernel.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine.hpp"
#include "fused.hpp"
#include "modes.hpp"

namespace blockcore {

void StepShadow(MacShadow& shadow) { shadow.Step(); }

namespace {

bool Nothing(Word blocks, Word rounds) { return blocks == 0 || rounds == 0; }

// The context's parallel engine as the modes take it (modes.hpp).
struct Listed {
    const ContextBase& c;

    void Blocks(std::uint8_t* p, std::size_t count) const { c.engine->blocks(c, p, count, nullptr); }
    void Blocks(std::uint8_t* p, std::size_t count, NoShadow&) const { Blocks(p, count); }
    void Blocks(std::uint8_t* p, std::size_t count, MacShadow& shadow) const {
        c.engine->blocks(c, p, count, &shadow);
    }
};

std::uint8_t* Bytes(void* data) { return static_cast<std::uint8_t*>(data); }
const std::uint8_t* Bytes(const void* data) { return static_cast<const std::uint8_t*>(data); }

// An engine asked for is taken where it can run; otherwise, and for Auto,
// the list's choice for the family, the table and the block count.
void PrepareOnly(ContextBase& c, Family family, const Word* schedule, const std::uint8_t* table, Word rounds,
                 const Engine* asked, Word blocks) {
    c.schedule = schedule;
    c.rounds = rounds;
    c.table = table;
    Choice choice(family, blocks, table);
    c.engine = asked && Runs(*asked, family, choice) ? asked : &AutoEngine(choice);
    c.engine->prepare(c, choice.Nibbles());
}

// How deep below its caller a preparation reaches, with room to spare:
// the check of the table and an engine's derivation, whose results go
// into the choice and the context (in the caller's frame); and a per-call
// routine, down to where each engine wipes its own scratch.
constexpr std::size_t kPrepareStackBytes = 1024;
constexpr std::size_t kCallStackBytes = 1024;

template <class Context, class Run>
void OnStack(Family family, const Word* k, const std::uint8_t* t, Word n, Word r, const Engine* asked, Run run) {
    if (Nothing(n, r)) return;
    Context c;
    PrepareOnly(c, family, k, t, r, asked, n);
    run(c);
    c.engine->wipe(c);
    // What preparing and running left below this frame, between it and
    // the engine's own wipe of its scratch.
    WipeStackBelow(kCallStackBytes);
}

}  // namespace

// Preparing leaves key bytes in the frames it called: wiped here.
void Prepare(ParallelContext& c, const Word* schedule, const std::uint8_t* table, Word rounds, const Engine* engine) {
    PrepareOnly(c, Family::Parallel, schedule, table, rounds, engine, kPreparedBlocks);
    WipeStackBelow(kPrepareStackBytes);
}

void Prepare(SerialContext& c, const Word* schedule, const std::uint8_t* table, Word rounds, const Engine* engine) {
    PrepareOnly(c, Family::Serial, schedule, table, rounds, engine, kPreparedBlocks);
    WipeStackBelow(kPrepareStackBytes);
}

void simple(const ParallelContext& c, void* data, Word n) {
    if (Nothing(n, c.rounds)) return;
    SimpleWith(Listed{c}, Bytes(data), n);
}
void gamma(const ParallelContext& c, Word* s, void* data, Word n) {
    if (Nothing(n, c.rounds)) return;
    GammaWith(Listed{c}, s, Bytes(data), n);
}
void gammaLD(const ParallelContext& c, Word* s, void* data, Word n) {
    if (Nothing(n, c.rounds)) return;
    GammaLDWith(Listed{c}, s, Bytes(data), n);
}
void gammaLE(const SerialContext& c, Word* s, void* data, Word n) {
    if (Nothing(n, c.rounds)) return;
    c.engine->gammaLE(c, s, Bytes(data), n);
}
void imito(const SerialContext& c, Word* s, const void* data, Word n) {
    if (Nothing(n, c.rounds)) return;
    c.engine->imito(c, s, Bytes(data), n);
}

void simple(const Word* k, void* data, const std::uint8_t* t, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(Family::Parallel, k, t, n, r, e.parallel,
                             [&](const ContextBase& c) { SimpleWith(Listed{c}, Bytes(data), n); });
}
void gamma(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(Family::Parallel, k, t, n, r, e.parallel,
                             [&](const ContextBase& c) { GammaWith(Listed{c}, s, Bytes(data), n); });
}
void gammaLD(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<ParallelContext>(Family::Parallel, k, t, n, r, e.parallel,
                             [&](const ContextBase& c) { GammaLDWith(Listed{c}, s, Bytes(data), n); });
}
void gammaLE(const Word* k, Word* s, const std::uint8_t* t, void* data, Word n, Word r, Engines e) {
    OnStack<SerialContext>(Family::Serial, k, t, n, r, e.serial,
                           [&](const ContextBase& c) { c.engine->gammaLE(c, s, Bytes(data), n); });
}
void imito(const Word* k, Word* s, const std::uint8_t* t, const void* data, Word n, Word r, Engines e) {
    OnStack<SerialContext>(Family::Serial, k, t, n, r, e.serial,
                           [&](const ContextBase& c) { c.engine->imito(c, s, Bytes(data), n); });
}

namespace fixed {

void PrepareCipher(ParallelContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kCipherRounds); }
void PrepareCipher(SerialContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kCipherRounds); }
void PrepareMac(SerialContext& c, const Word* k, const std::uint8_t* t) { Prepare(c, k, t, kMacRounds); }

// A context prepared by PrepareCipher or PrepareMac holds its round count.
void simple(const ParallelContext& c, void* data, Word n) { blockcore::simple(c, data, n); }
void gamma(const ParallelContext& c, Word* s, void* data, Word n) { blockcore::gamma(c, s, data, n); }
void gammaLD(const ParallelContext& c, Word* s, void* data, Word n) { blockcore::gammaLD(c, s, data, n); }
void gammaLE(const SerialContext& c, Word* s, void* data, Word n) { blockcore::gammaLE(c, s, data, n); }
void imito(const SerialContext& c, Word* s, const void* data, Word n) { blockcore::imito(c, s, data, n); }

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
        SimpleWith(Listed{c}, Bytes(data), n, shadow, SideOf(side));
    });
}

void gamma(const ParallelContext& c, Word* s, const SerialContext& mac, MacRun& m, MacSide side, void* data,
           std::size_t bytes) {
    Alongside(mac, m, side, data, bytes, [&](MacShadow& shadow, Word n) {
        GammaWith(Listed{c}, s, Bytes(data), n, shadow, SideOf(side));
    });
}

void gammaLD(const ParallelContext& c, Word* s, const SerialContext& mac, MacRun& m, MacSide side, void* data,
             std::size_t bytes) {
    Alongside(mac, m, side, data, bytes, [&](MacShadow& shadow, Word n) {
        GammaLDWith(Listed{c}, s, Bytes(data), n, shadow, SideOf(side));
    });
}

void gammaLE(const SerialContext& c, Word* s, const SerialContext& mac, MacRun& m, void* data, std::size_t bytes) {
    Alongside(mac, m, MacSide::Before, data, bytes, [&](MacShadow& shadow, Word n) {
        // Both chains in one loop where the engine has it; the shadow
        // only carries the MAC's state.
        shadow.Rest();
        Word state[2];
        StoreWord(state, 0, shadow.a);
        StoreWord(state, 1, shadow.b);
        if (c.engine == mac.engine && c.table == mac.table && c.engine->gammaLEImito && c.rounds == kCipherRounds &&
            mac.rounds == kMacRounds) {
            c.engine->gammaLEImito(c, mac, s, state, Bytes(data), n);
        } else {
            // The MAC of the plaintext, then the cipher over it.
            mac.engine->imito(mac, state, Bytes(data), n);
            c.engine->gammaLE(c, s, Bytes(data), n);
        }
        shadow.a = LoadWord(state, 0);
        shadow.b = LoadWord(state, 1);
        Wipe(state, sizeof state);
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
