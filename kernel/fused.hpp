// The MAC taken in the same pass as a cipher mode.  The MAC is one long
// chain of dependent rounds, each waiting on its table loads, while the
// parallel modes are independent work: a MacShadow hands the chain to the
// cipher's engine, which takes one block of it at a time between pieces of
// its own work (cycle.hpp), so that the CPU runs the two side by side.
#pragma once

#include <cstring>

#include "cycle.hpp"
#include "extract.hpp"
#include "extract_bytes.hpp"
#include "kernel.hpp"

namespace blockcore {

// The utility's MAC: a context prepared by fixed::PrepareMac, its state,
// and the data it has been given and not yet taken.
struct MacShadow {
    const SerialContext& mac;
    Word a, b;
    const std::uint8_t* next;
    std::size_t left;  // blocks at next

    // One block, if there is one.
    [[gnu::always_inline]] void Step() {
        if (left) Take();
    }

    // Every block given, then blocks more at data.
    void Feed(const std::uint8_t* data, std::size_t blocks) {
        Rest();
        next = data;
        left = blocks;
    }

    void Rest() {
        while (left) Take();
    }

    [[gnu::always_inline]] void Take() {
        using Rounds = Fixed<fixed::kMacRounds>;
        const Word x = a ^ Load32(next), y = b ^ Load32(next + 4);
        Pair r;
        switch (mac.engine) {
            case SerialEngine::Wide: r = ChainEngine<Rounds, WideRound>{mac.wide, mac.schedule, {}}.Cycle(x, y); break;
            case SerialEngine::ChainBextr:
                r = ChainEngine<Rounds, ByteRound<ExtractBytes>>{mac.chain, mac.schedule, {}}.Cycle(x, y);
                break;
            case SerialEngine::Chain: r = ChainEngine<Rounds>{mac.chain, mac.schedule, {}}.Cycle(x, y); break;
            default: r = PlainEngine<Rounds>{mac.table, mac.schedule, {}}.Cycle(x, y);
        }
        a = r.n1;  // the last exchange is not undone, as in imito
        b = r.n2;
        next += kBlockBytes;
        --left;
    }
};

}  // namespace blockcore
