// The MAC taken in the same pass as a cipher mode.  The MAC is one long
// chain of dependent rounds, each waiting on its table loads, while the
// parallel modes are independent work: a MacShadow hands the chain to the
// cipher's engine, which takes one block of it at a time between pieces of
// its own work (the rule: engine.hpp), so that the CPU runs the two side
// by side.
#pragma once

#include "block.hpp"
#include "cycle.hpp"
#include "engine.hpp"
#include "kernel.hpp"

namespace blockcore {

// The utility's MAC: a context prepared by fixed::PrepareMac, its state,
// and the data it has been given and not yet taken.
struct MacShadow {
    const ContextBase& mac;
    Word a, b;
    const std::uint8_t* next;
    std::size_t left;  // blocks at next

    // Two blocks before the engine starts, so that the chain is under way
    // while the engine loads its first batch.  Not for a MAC that takes
    // whole runs: the AVX-512 batch runs its rounds inline between its own
    // (permute.cpp), and elsewhere it goes a run at a time.
    void Lead() {
        if (WholeRuns()) return;
        Step();
        Step();
    }

    // One block, if there is one.  A vector engine's round is vector work
    // like the cipher's, so little is gained by taking its blocks one at a
    // time between the cipher's rounds through a call: it takes every
    // block it has been given at once, with its state in a register (still
    // before the engine stores any of them).
    [[gnu::always_inline]] void Step() {
        if (!left) return;
        if (WholeRuns())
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
        if (left && WholeRuns()) {
            Word state[2];
            StoreWord(state, 0, a);
            StoreWord(state, 1, b);
            mac.engine->imito(mac, state, next, Word(left));
            a = LoadWord(state, 0);
            b = LoadWord(state, 1);
            Wipe(state, sizeof state);
            next += left * kBlockBytes;
            left = 0;
        }
        while (left) Take();
    }

    bool WholeRuns() const { return mac.engine->wholeRuns; }

    [[gnu::always_inline]] void Take() {
        const Pair r = mac.engine->cycle(mac, a ^ Load32(next), b ^ Load32(next + 4));
        a = r.n1;  // the last exchange is not undone, as in imito
        b = r.n2;
        next += kBlockBytes;
        --left;
    }
};

}  // namespace blockcore
