// The byte-sliced AVX-512 engine: 64 blocks at a time in byte planes, each
// byte of the sum looked up in its whole 256-entry byte table by two byte
// permutes over 128 entries held in registers.  It takes any table.  Built
// for x86_64 where the compiler can target AVX-512 VBMI and GFNI; elsewhere
// it is never available.
#pragma once

#include "block.hpp"
#include "cycle.hpp"

namespace blockcore {

bool PermuteAvailable();

// The engine's form of a table: the four byte tables, each entry rotated
// left by 3 within its byte (the rest of the rotation by 11 is a move of
// whole planes and a select of bits).
struct PermuteTable {
    alignas(64) std::uint8_t t[4][256];
};

void PreparePermute(const std::uint8_t* expanded, PermuteTable& out);

struct MacShadow;

// Replaces each of count blocks at p by its cycle output (N2, N1); with a
// MAC in the shadow, its blocks between rounds (cycle.hpp).
void PermuteBlocks(const PermuteTable& table, const Word* schedule, Word rounds, std::uint8_t* p,
                   std::size_t count);
void PermuteBlocks(const PermuteTable& table, const Word* schedule, Word rounds, std::uint8_t* p,
                   std::size_t count, MacShadow& shadow);

struct PermuteEngine {
    const PermuteTable& table;
    const Word* schedule;
    Word rounds;

    void Blocks(std::uint8_t* p, std::size_t count) const { PermuteBlocks(table, schedule, rounds, p, count); }
    void Blocks(std::uint8_t* p, std::size_t count, NoShadow) const { Blocks(p, count); }
    void Blocks(std::uint8_t* p, std::size_t count, MacShadow& shadow) const {
        PermuteBlocks(table, schedule, rounds, p, count, shadow);
    }
};

}  // namespace blockcore
