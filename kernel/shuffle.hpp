// The byte-sliced SIMD engine: 32 blocks at a time in byte planes, each
// round's replacement and rotation done with 16-entry byte shuffles.  It
// takes tables made of 4-bit units, as every standard table is, and any
// other table by rows (below).  Built
// where the compiler can target such instructions; elsewhere it is never
// available.
#pragma once

#include "block.hpp"
#include "cycle.hpp"

namespace blockcore {

bool SimdAvailable();

struct NibbleTable;
// SplitNibbles (table.hpp), with AVX2 where the CPU has it.
bool SplitNibblesFast(const std::uint8_t* expanded, NibbleTable& out);

// A round key as bytes: the key byte plus 0x80 and the carry threshold.
struct SimdRoundKey {
    std::uint8_t add[4];
    std::uint8_t limit[4];
};

// The engine's form of a table and a schedule: the shuffle tables (each
// 16-entry row twice, one per 128-bit lane, ready to load), and the keys of
// the first kSimdKeyRounds rounds (longer schedules are read in pieces as
// they run).
constexpr Word kSimdKeyRounds = 256;
//
// The same engine takes any table by rows: byte table j as 16 rows of 16
// entries, row h holding the entries whose high half is h, each entry
// rotated left by 3 within its byte; every row is looked up and the one
// that the high half chooses kept.
struct SimdTable {
    bool byRows;
    alignas(32) std::uint8_t a[4][32];
    alignas(32) std::uint8_t b[4][32];
    alignas(32) std::uint8_t c[4][32];
    alignas(16) std::uint8_t rows[4][16][16];
    SimdRoundKey keys[kSimdKeyRounds];
};

// False when the expanded table is not made of 4-bit units.
bool PrepareSimd(const Word* schedule, Word rounds, const std::uint8_t* expanded, SimdTable& out);
// Any table, by rows.
void PrepareSimdRows(const Word* schedule, Word rounds, const std::uint8_t* expanded, SimdTable& out);

struct MacShadow;

// Replaces each of count blocks at p by its cycle output (N2, N1); with a
// MAC in the shadow, one block of it between rounds (cycle.hpp).
void SimdBlocks(const SimdTable& table, const Word* schedule, Word rounds, std::uint8_t* p,
                std::size_t count);
void SimdBlocks(const SimdTable& table, const Word* schedule, Word rounds, std::uint8_t* p,
                std::size_t count, MacShadow& shadow);

struct SimdEngine {
    const SimdTable& table;
    const Word* schedule;
    Word rounds;

    void Blocks(std::uint8_t* p, std::size_t count) const { SimdBlocks(table, schedule, rounds, p, count); }
    void Blocks(std::uint8_t* p, std::size_t count, NoShadow) const { Blocks(p, count); }
    void Blocks(std::uint8_t* p, std::size_t count, MacShadow& shadow) const {
        SimdBlocks(table, schedule, rounds, p, count, shadow);
    }
};

}  // namespace blockcore
