// The replacement table in its two forms, and the forms the engines build
// from the expanded one before they run.
#pragma once

#include "block.hpp"

namespace blockcore {

constexpr std::size_t kCompactChtBytes = 128;
constexpr std::size_t kExpandedChtBytes = 1024;

// Fills expanded[256i + 16h + l] from units 2i (low half) and 2i+1 (high).
void ExpCht(const std::uint8_t* compact, std::uint8_t* expanded);

// Byte k of the identity table holds k mod 256.
void FillIdentityCht(std::uint8_t* expanded);

// The four byte tables with the shift into place and the rotation by 11
// folded in: a round's substitution becomes four lookups XORed together.
struct RoundTable {
    Word t[4][256];
};
void FoldTable(const std::uint8_t* expanded, RoundTable& out);

// The folded tables as the serial modes use them, with byte table 0 twice
// over.  Byte 0 of the sum N1 + K has no carry coming in, so its lookup can
// skip the addition: it starts at t0 + (K & 0xFF) and takes the low byte of
// N1 as it stands, while the other three bytes wait for the sum.
struct ChainTable {
    Word t0[512];
    Word t1[256], t2[256], t3[256];
};
void FoldChainTable(const std::uint8_t* expanded, ChainTable& out);

// The folded tables of a table made of 4-bit units (see NibbleTable) for a
// round of three lookups: byte 0 twice over (as in ChainTable), and bits 8
// to 19 and 20 to 31 of the sum, each a 12-bit index over three units.
// 34 KiB: the shortest round where the CPU's first-level cache holds it.
struct WideTable {
    Word t0[512];
    Word mid[4096];   // bits 8 to 19
    Word high[4096];  // bits 20 to 31
};

// A table whose every byte table is hi[b >> 4] << 4 | lo[b & 15] with 4-bit
// entries, as ExpCht makes from entries of 0 to 15: the form that byte
// shuffles can look up.  False for any other table.
struct NibbleTable {
    std::uint8_t lo[4][16];
    std::uint8_t hi[4][16];
};
bool SplitNibbles(const std::uint8_t* expanded, NibbleTable& out);

// The wide tables of a table made of these units.
void FoldWideTable(const std::uint8_t* expanded, const NibbleTable& nibbles, WideTable& out);

}  // namespace blockcore
