// The cipher kernel as the rest of the project calls it.
//
// Two forms, the same code:
// - per call, as the library exports it: schedule, table and round count
//   with every call, nothing kept between calls;
// - prepared: a context made once from a schedule and a table (Prepare),
//   then any number of calls on it, chunk after chunk.  The context holds
//   every table and key form the engines derive, so nothing is derived
//   again per call.  The utility runs this form with its fixed round counts
//   (namespace fixed).
// Data may lie at any address.  A block count or round count of 0 does no
// work and touches nothing.  A context holds material derived from the key
// and the table: its owner wipes it when done.
#pragma once

#include "block.hpp"
#include "schedule.hpp"
#include "shuffle.hpp"
#include "table.hpp"

namespace blockcore {

// The engine of the parallel routines (simple, gamma, gammaLD), whose
// blocks do not wait for each other.  Every engine gives bit-identical
// results; Auto takes the fastest that the CPU and the table allow, and an
// engine that cannot be taken falls back the same way.
enum class ParallelEngine {
    Auto,
    Plain,   // the literal cycle on the byte tables
    Scalar,  // folded 32-bit tables, four blocks interleaved
    Simd,    // byte-sliced, 32 blocks at a time; tables of 4-bit units
};

// The engine of the serial routines (gammaLE, imito), one chain of blocks
// where only the latency of a round counts.
enum class SerialEngine {
    Auto,
    Plain,       // the literal cycle on the byte tables
    Chain,       // folded tables laid out for the shortest round
    ChainBextr,  // the same with one-instruction byte extraction
};

// What a test or benchmark asks for; Auto everywhere else.
struct Engines {
    ParallelEngine parallel = ParallelEngine::Auto;
    SerialEngine serial = SerialEngine::Auto;
};

// Whether an engine can run on this CPU with this table.
bool Available(ParallelEngine engine, const std::uint8_t* table);
bool Available(SerialEngine engine);

// A schedule and a table made ready for the parallel routines.  The
// schedule and the table must outlive the context.
struct ParallelContext {
    const Word* schedule;
    Word rounds;
    const std::uint8_t* table;
    ParallelEngine engine;  // the one prepared, never Auto
    union {
        RoundTable folded;  // Scalar
        SimdTable simd;     // Simd
    };
};

// A schedule and a table made ready for the serial routines.
struct SerialContext {
    const Word* schedule;
    Word rounds;
    const std::uint8_t* table;
    SerialEngine engine;  // the one prepared, never Auto
    ChainTable chain;     // Chain and ChainBextr
};

void Prepare(ParallelContext& context, const Word* schedule, const std::uint8_t* table, Word rounds,
             ParallelEngine engine = ParallelEngine::Auto);
void Prepare(SerialContext& context, const Word* schedule, const std::uint8_t* table, Word rounds,
             SerialEngine engine = SerialEngine::Auto);

// The prepared form.
void simple(const ParallelContext& c, void* data, Word blocks);
void gamma(const ParallelContext& c, Word* state, void* data, Word blocks);
void gammaLD(const ParallelContext& c, Word* state, void* data, Word blocks);
void gammaLE(const SerialContext& c, Word* state, void* data, Word blocks);
void imito(const SerialContext& c, Word* state, const void* data, Word blocks);

// The per-call form: prepares on the stack, runs, and wipes what it
// prepared and every other copy of round keys or of the table's derived
// forms that it made on the stack before it returns; it keeps nothing.
void simple(const Word* schedule, void* data, const std::uint8_t* table, Word blocks, Word rounds,
            Engines engines = {});
void gamma(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
           Word rounds, Engines engines = {});
void gammaLE(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
             Word rounds, Engines engines = {});
void gammaLD(const Word* schedule, Word* state, const std::uint8_t* table, void* data, Word blocks,
             Word rounds, Engines engines = {});
void imito(const Word* schedule, Word* state, const std::uint8_t* table, const void* data,
           Word blocks, Word rounds, Engines engines = {});

// Zeroes the CPU's vector registers, which after a run still hold the last
// data that went through them (the program calls it once, at its end).
void ClearVectorRegisters();

// The utility's form: 32 rounds for the cipher modes, 16 for imito, fixed
// at compile time.  A context for it is prepared with PrepareCipher or
// PrepareMac.
namespace fixed {

constexpr Word kCipherRounds = 32;
constexpr Word kMacRounds = 16;

void PrepareCipher(ParallelContext& c, const Word* schedule, const std::uint8_t* table);
void PrepareCipher(SerialContext& c, const Word* schedule, const std::uint8_t* table);
void PrepareMac(SerialContext& c, const Word* macKey, const std::uint8_t* table);

void simple(const ParallelContext& c, void* data, Word blocks);
void gamma(const ParallelContext& c, Word* state, void* data, Word blocks);
void gammaLD(const ParallelContext& c, Word* state, void* data, Word blocks);
void gammaLE(const SerialContext& c, Word* state, void* data, Word blocks);
void imito(const SerialContext& c, Word* state, const void* data, Word blocks);
using blockcore::ExpandKey;
using blockcore::ExpCht;

}  // namespace fixed

}  // namespace blockcore
