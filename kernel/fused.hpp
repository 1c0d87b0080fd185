// The MAC taken in the same pass as a cipher mode.  The MAC is one long
// chain of dependent rounds, each waiting on its table loads, while the
// parallel modes are independent work: a MacShadow hands the chain to the
// cipher's engine, which takes one block of it at a time between pieces of
// its own work (cycle.hpp), so that the CPU runs the two side by side.
#pragma once

#include "cycle.hpp"
#include "extract_bytes.hpp"
#include "kernel.hpp"

namespace blockcore {

// Hands the context's serial engine to fn.  Always inline: the MAC's step
// below runs it once a block, between the rounds of another engine.
template <class Rounds, class Fn>
[[gnu::always_inline]] inline void WithEngine(const SerialContext& c, Rounds rounds, Fn fn) {
    ShuffleForm form;
    if (ShuffleFormOf(c.engine, form)) {
        fn(ShuffleChain<Rounds>{c.shuffle, c.schedule, rounds, form});
        return;
    }
    switch (c.engine) {
        case SerialEngine::Wide: fn(ChainEngine<Rounds, WideRound>{c.wide, c.schedule, rounds}); break;
        case SerialEngine::ChainBextr: fn(ChainEngine<Rounds, ByteRound<ExtractBytes>>{c.chain, c.schedule, rounds}); break;
        case SerialEngine::Chain: fn(ChainEngine<Rounds>{c.chain, c.schedule, rounds}); break;
        default: fn(PlainEngine<Rounds>{c.table, c.schedule, rounds});
    }
}

// The utility's MAC: a context prepared by fixed::PrepareMac, its state,
// and the data it has been given and not yet taken.
struct MacShadow {
    const SerialContext& mac;
    Word a, b;
    const std::uint8_t* next;
    std::size_t left;  // blocks at next

    // Two blocks before the engine starts, so that the chain is under way
    // while the engine loads its first batch.  Not for the shuffle engine:
    // the AVX-512 batch runs its rounds inline between its own
    // (permute_avx512.cpp), and elsewhere it goes a run at a time.
    void Lead() {
        if (Vector()) return;
        Step();
        Step();
    }

    // One block, if there is one.  The shuffle engine's round is vector
    // work like the cipher's, so little is gained by taking its blocks
    // one at a time between the cipher's rounds through a call: it takes
    // every block it has been given at once, with its state in a register
    // (still before the engine stores any of them).
    [[gnu::always_inline]] void Step() {
        if (!left) return;
        if (Vector())
            Rest();
        else
            Take();
    }

    // Every block given, then blocks more at data.
    void Feed(const std::uint8_t* data, std::size_t blocks) {
        Rest();
        next = data;
        left = blocks;
    }

    void Rest() {
        ShuffleForm form;
        if (left && ShuffleFormOf(mac.engine, form)) {
            Word state[2];
            StoreWord(state, 0, a);
            StoreWord(state, 1, b);
            ShuffleImito(form, mac.shuffle, mac.schedule, fixed::kMacRounds, state, next, Word(left));
            a = LoadWord(state, 0);
            b = LoadWord(state, 1);
            Wipe(state, sizeof state);
            next += left * kBlockBytes;
            left = 0;
        }
        while (left) Take();
    }

    bool Vector() const {
        ShuffleForm form;
        return ShuffleFormOf(mac.engine, form);
    }

    [[gnu::always_inline]] void Take() {
        const Word x = a ^ Load32(next), y = b ^ Load32(next + 4);
        Pair r;
        WithEngine(mac, Fixed<fixed::kMacRounds>{},
                   [&](const auto& e) __attribute__((always_inline)) { r = e.Cycle(x, y); });
        a = r.n1;  // the last exchange is not undone, as in imito
        b = r.n2;
        next += kBlockBytes;
        --left;
    }
};

}  // namespace blockcore
