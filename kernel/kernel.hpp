// The cipher kernel as the rest of the project calls it: the library form,
// with the round count as the last argument, and the utility's form in
// namespace fixed, with 32 rounds for the cipher modes and 16 for imito.
// Both are the same code.  Data may lie at any address.
#pragma once

#include "block.hpp"
#include "schedule.hpp"
#include "table.hpp"

namespace blockcore {

// How the blocks go through the cycle.  Every path gives bit-identical
// results; Auto takes the fastest that the CPU and the table allow.
enum class Path {
    Auto,
    Plain,    // the literal cycle on the byte tables
    Scalar,   // folded 32-bit tables, four blocks interleaved
    Shuffle,  // byte-sliced SIMD, 32 blocks at a time; tables of 4-bit units
    Extract,  // gammaLE and imito: Scalar with one-instruction byte extraction
              // (the other modes take Scalar)
};

// Whether a path can be taken for this table on this CPU.
bool PathAvailable(Path path, const std::uint8_t* table);

void simple(const Word* schedule, void* data, const std::uint8_t* table, Word blocks, Word rounds,
            Path path = Path::Auto);
void gamma(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
           Word rounds, Path path = Path::Auto);
void gammaLE(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
             Word rounds, Path path = Path::Auto);
void gammaLD(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
             Word rounds, Path path = Path::Auto);
void imito(const Word* schedule, Word* state, const std::uint8_t* table, const void* data,
           Word blocks, Word rounds, Path path = Path::Auto);

namespace fixed {

constexpr Word kCipherRounds = 32;
constexpr Word kMacRounds = 16;

void simple(const Word* schedule, void* data, const std::uint8_t* table, Word blocks);
void gamma(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks);
void gammaLE(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks);
void gammaLD(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks);
void imito(const Word* schedule, Word* state, const std::uint8_t* table, const void* data,
           Word blocks);
using blockcore::ExpandKey;
using blockcore::ExpCht;

}  // namespace fixed

}  // namespace blockcore
