// The modes of operation, each written once over any engine of cycle.hpp.
// Parallel modes (simple, gamma, gammaLD) hand whole runs of independent
// blocks to the engine; gammaLE and imito are one chain and go block by
// block.
#pragma once

#include <algorithm>
#include <type_traits>

#include "block.hpp"
#include "cycle.hpp"

namespace blockcore {

// Gamma blocks are made in a stack buffer of this many blocks at a time.
constexpr std::size_t kGammaRun = 192;

// The counter's constants, and its addition modulo 2^32 - 1: the
// end-around carry, a sum of exactly 0xFFFFFFFF staying.  A sum with a
// nonzero constant is never 0, so each residue has one form and adding
// 2 x C2 once equals adding C2 twice.
constexpr Word kCounterC1 = 0x01010101u, kCounterC2 = 0x01010104u;

inline Word AddEndAround(Word c, Word d) {
    const std::uint64_t s = std::uint64_t(c) + d;
    return Word(s) + Word(s >> 32);
}

// One step of the counter: C0 modulo 2^32, C1 modulo 2^32 - 1.
inline void StepCounter(Word& c0, Word& c1) {
    c0 += kCounterC1;
    c1 = AddEndAround(c1, kCounterC2);
}

// Byte order does not matter to XOR: whole 8-byte blocks at a time.
inline void XorBlocks(std::uint8_t* data, const std::uint8_t* gamma, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 8) {
        std::uint64_t d, g;
        std::memcpy(&d, data + i, 8);
        std::memcpy(&g, gamma + i, 8);
        d ^= g;
        std::memcpy(data + i, &d, 8);
    }
}

// With a MAC in the engine's shadow (fused.hpp), the parallel modes hand
// it their data in runs of up to kGammaRun blocks: a run's input while the
// engine works on it (MAC Before the cipher), or a run's output, taken
// while the engine works on the next run (After); the last run's output is
// left with the shadow.  Shadow NoShadow is the mode alone.
enum class Side { Before, After };

// The MAC's chain under way before the engine lays out and loads its
// first batch, which it would otherwise wait for at the start of a call.
template <class Shadow>
void LeadOff(Shadow& mac) {
    mac.Lead();
}

template <class Engine, class Shadow = NoShadow>
void SimpleWith(const Engine& e, std::uint8_t* data, Word blocks, Shadow&& mac = {}, Side side = Side::Before) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Shadow>, NoShadow>) {
        e.Blocks(data, blocks);
    } else {
        while (blocks) {
            const std::size_t m = std::min<std::size_t>(blocks, kGammaRun);
            if (side == Side::Before) mac.Feed(data, m);
            LeadOff(mac);
            // The engine takes each block of the MAC before it stores the
            // block's output.
            e.Blocks(data, m, mac);
            if (side == Side::After) mac.Feed(data, m);
            data += m * kBlockBytes;
            blocks -= Word(m);
        }
    }
}

// The gamma modes make their gamma in runs of up to kGammaRun blocks on
// the stack: fill(run, data, m) lays out the m blocks whose cycle is the
// gamma of the next m data blocks, and the run goes through the engine at
// once and onto the data.
template <class Engine, class Fill, class Shadow>
void GammaRuns(const Engine& e, std::uint8_t* data, Word blocks, Fill fill, Shadow& mac, Side side) {
    std::uint8_t run[kGammaRun * kBlockBytes];
    while (blocks) {
        const std::size_t m = std::min<std::size_t>(blocks, kGammaRun);
        if (side == Side::Before) mac.Feed(data, m);
        LeadOff(mac);
        fill(run, data, m);
        e.Blocks(run, m, mac);
        if (side == Side::Before) mac.Rest();
        XorBlocks(data, run, m * kBlockBytes);
        if (side == Side::After) mac.Feed(data, m);
        data += m * kBlockBytes;
        blocks -= Word(m);
    }
}

template <class Engine, class Shadow = NoShadow>
void GammaWith(const Engine& e, Word* state, std::uint8_t* data, Word blocks, Shadow&& mac = {},
               Side side = Side::Before) {
    Word c0 = LoadWord(state, 0), c1 = LoadWord(state, 1);
    GammaRuns(e, data, blocks, [&](std::uint8_t* run, const std::uint8_t*, std::size_t m) {
        // Two chains of C1, for the even and the odd blocks, each a double
        // step at a time: the end-around carry takes three dependent
        // operations, which one chain would wait for at every block.
        Word even = AddEndAround(c1, kCounterC2), odd = AddEndAround(even, kCounterC2);
        std::size_t i = 0;
        for (; i + 2 <= m; i += 2) {
            Store32(run + 8 * i, c0 + kCounterC1);
            Store32(run + 8 * i + 4, even);
            Store32(run + 8 * i + 8, c0 + 2 * kCounterC1);
            Store32(run + 8 * i + 12, odd);
            c0 += 2 * kCounterC1;
            c1 = odd;
            even = AddEndAround(even, 2 * kCounterC2);
            odd = AddEndAround(odd, 2 * kCounterC2);
        }
        if (i < m) {
            StepCounter(c0, c1);
            Store32(run + 8 * i, c0);
            Store32(run + 8 * i + 4, c1);
        }
    }, mac, side);
    StoreWord(state, 0, c0);
    StoreWord(state, 1, c1);
}

template <class Engine, class Shadow = NoShadow>
void GammaLDWith(const Engine& e, Word* state, std::uint8_t* data, Word blocks, Shadow&& mac = {},
                 Side side = Side::Before) {
    // Every gamma block is the cycle of the ciphertext block before it, so
    // the whole run can go to the engine at once.
    Word a = LoadWord(state, 0), b = LoadWord(state, 1);
    GammaRuns(e, data, blocks, [&](std::uint8_t* run, const std::uint8_t* cipher, std::size_t m) {
        Store32(run, a);
        Store32(run + 4, b);
        std::memcpy(run + kBlockBytes, cipher, (m - 1) * kBlockBytes);
        a = Load32(cipher + 8 * (m - 1));
        b = Load32(cipher + 8 * (m - 1) + 4);
    }, mac, side);
    StoreWord(state, 0, a);
    StoreWord(state, 1, b);
}

template <class Engine>
void GammaLEWith(const Engine& e, Word* state, std::uint8_t* data, Word blocks) {
    Word a = LoadWord(state, 0), b = LoadWord(state, 1);
    for (; blocks; --blocks, data += kBlockBytes) {
        const Pair g = e.Cycle(a, b);
        a = Load32(data) ^ g.n2;
        b = Load32(data + 4) ^ g.n1;
        Store32(data, a);
        Store32(data + 4, b);
    }
    StoreWord(state, 0, a);
    StoreWord(state, 1, b);
}

// Feedback encryption with the MAC of its input: two chains, each block
// waiting for the one before, run side by side a few rounds at a time so
// that both are always in the CPU's window.  The cipher's rounds are twice
// the MAC's.
template <class Cipher, class Mac>
void GammaLEImitoWith(const Cipher& e, const Mac& m, Word* state, Word* mac, std::uint8_t* data, Word blocks) {
    static_assert(Word(decltype(e.rounds){}) == 2 * Word(decltype(m.rounds){}));
    Word a = LoadWord(state, 0), b = LoadWord(state, 1);
    Word x = LoadWord(mac, 0), y = LoadWord(mac, 1);
    constexpr Word kMacRounds = decltype(m.rounds){};
    static_assert(kMacRounds > 0 && kMacRounds % 2 == 0);
    for (; blocks; --blocks, data += kBlockBytes) {
        const Word p0 = Load32(data), p1 = Load32(data + 4);
        Pair g{a, b}, t{x ^ p0, y ^ p1};
        for (Word i = 0; i < kMacRounds; i += 2) {
            t = m.Part(t, i, 2);
            g = e.Part(g, 2 * i, 4);
        }
        x = t.n1;
        y = t.n2;
        a = p0 ^ g.n2;
        b = p1 ^ g.n1;
        Store32(data, a);
        Store32(data + 4, b);
    }
    StoreWord(state, 0, a);
    StoreWord(state, 1, b);
    StoreWord(mac, 0, x);
    StoreWord(mac, 1, y);
}

template <class Engine>
void ImitoWith(const Engine& e, Word* state, const std::uint8_t* data, Word blocks) {
    Word a = LoadWord(state, 0), b = LoadWord(state, 1);
    for (; blocks; --blocks, data += kBlockBytes) {
        const Pair r = e.Cycle(a ^ Load32(data), b ^ Load32(data + 4));
        a = r.n1;  // the last exchange is not undone
        b = r.n2;
    }
    StoreWord(state, 0, a);
    StoreWord(state, 1, b);
}

}  // namespace blockcore
