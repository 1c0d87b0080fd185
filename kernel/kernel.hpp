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
#include "chain_shuffle.hpp"
#include "permute.hpp"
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
    Simd,    // byte-sliced, 32 blocks at a time; tables of 4-bit units;
             // constant time
    Permute,  // byte-sliced, 64 blocks at a time on AVX-512 VBMI; any
              // table; constant time
    OneByOne,  // each block through the serial shuffle engine's round in
               // turn: calls of fewer blocks than a batch; constant time
    Rows,      // the byte-sliced AVX2 engine on any table, each byte looked
               // up in its byte table's 16 rows; constant time
};

// The engine of the serial routines (gammaLE, imito), one chain of blocks
// where only the latency of a round counts.
enum class SerialEngine {
    Auto,
    Plain,       // the literal cycle on the byte tables
    Chain,       // folded tables laid out for the shortest round
    ChainBextr,  // the same with one-instruction byte extraction
    Wide,        // three lookups a round on 12-bit tables; tables of 4-bit units
    Shuffle,     // a round in a vector register, 4-bit units looked up by byte
                 // shuffles (AVX2); tables of 4-bit units; constant time
    Shuffle512,  // the same in AVX-512 forms
    Permute,     // a round in a vector register, each byte looked up in its
                 // byte table by byte permutes (AVX-512 VBMI); any table;
                 // constant time
    Rows,        // a round in a vector register, each byte looked up through
                 // its byte table's 16 rows by byte shuffles (AVX2); any
                 // table; constant time
};

// The form of the shuffle engine (chain_shuffle.hpp) behind a serial
// engine; false for the others.
inline bool ShuffleFormOf(SerialEngine engine, ShuffleForm& form) {
    switch (engine) {
        case SerialEngine::Shuffle: form = ShuffleForm::Avx2; return true;
        case SerialEngine::Shuffle512: form = ShuffleForm::Avx512; return true;
        case SerialEngine::Permute: form = ShuffleForm::Bytes512; return true;
        case SerialEngine::Rows: form = ShuffleForm::Rows; return true;
        default: form = ShuffleForm::Avx2; return false;
    }
}

// What a test or benchmark asks for; Auto everywhere else.
struct Engines {
    ParallelEngine parallel = ParallelEngine::Auto;
    SerialEngine serial = SerialEngine::Auto;
};

// The two families of routines: the parallel ones (simple, gamma,
// gammaLD) and the serial ones (gammaLE, imito).
enum class Family { Parallel, Serial };

// Whether a family's routines, with the engines Auto takes, run in
// constant time on this CPU with this table: no branch and no memory
// address depends on the key, the schedule, the table, the chaining state
// or the data, so nothing of them shows in the caches or the branch
// predictor to someone who shares the machine.  On x86 with AVX2 every
// routine does on every table, at any block count.  Whether a 1024-byte
// table is the expansion of a 4-bit table is the one fact about a secret
// that chooses an engine.
bool ConstantTime(Family family, const std::uint8_t* table);

// Whether an engine can run on this CPU with this table.
bool Available(ParallelEngine engine, const std::uint8_t* table);
bool Available(SerialEngine engine, const std::uint8_t* table);

// A schedule and a table made ready for the parallel routines.  The
// schedule and the table must outlive the context.
struct ParallelContext {
    const Word* schedule;
    Word rounds;
    const std::uint8_t* table;
    ParallelEngine engine;  // the one prepared, never Auto
    union {
        RoundTable folded;  // Scalar
        SimdTable simd;     // Simd and Rows
        PermuteTable permute;  // Permute
        ShuffleRows shuffle;   // OneByOne, in the form below
    };
    ShuffleForm form;
};

// A schedule and a table made ready for the serial routines.
struct SerialContext {
    const Word* schedule;
    Word rounds;
    const std::uint8_t* table;
    SerialEngine engine;  // the one prepared, never Auto
    union {
        ChainTable chain;  // Chain and ChainBextr
        WideTable wide;    // Wide
        ShuffleRows shuffle;  // Shuffle, Shuffle512, Permute and Rows
    };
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

// The cipher routines with the MAC in the same pass: each gives the data
// and the MAC that the cipher routine and imito give one after the other,
// the MAC over the plaintext.  The cipher keeps the CPU busy while the
// MAC's chain waits on its loads, so the pair costs little more than the
// MAC alone.
//   Before: the MAC takes the data as it comes in (encryption);
//   After:  the data as it goes out (decryption).  Each run of blocks is
//           taken while the cipher works on the next, and the call's last
//           run is held in the record, for the next call or Finish.
// bytes is the data's length: its ceil(bytes / 8) blocks go through the
// cipher, and the last block's bytes past the end are made zero for the
// MAC, in data too (before the cipher with Before, after it with After).
// The record starts with the MAC's state and held 0; it holds plaintext,
// so its owner wipes it when done.
enum class MacSide { Before, After };

constexpr Word kHeldBlocks = 192;
struct MacRun {
    Word state[2];  // as imito's
    Word held;      // blocks in heldData not yet in state
    std::uint8_t heldData[kHeldBlocks * kBlockBytes];
};

void simple(const ParallelContext& c, const SerialContext& mac, MacRun& m, MacSide side, void* data,
            std::size_t bytes);
void gamma(const ParallelContext& c, Word* state, const SerialContext& mac, MacRun& m, MacSide side, void* data,
           std::size_t bytes);
void gammaLD(const ParallelContext& c, Word* state, const SerialContext& mac, MacRun& m, MacSide side,
             void* data, std::size_t bytes);
// Feedback encryption: the MAC takes the data as it comes in.
void gammaLE(const SerialContext& c, Word* state, const SerialContext& mac, MacRun& m, void* data,
             std::size_t bytes);
// Takes what the record holds into its state, and wipes it.
void Finish(const SerialContext& mac, MacRun& m);

using blockcore::ExpandKey;
using blockcore::ExpCht;

}  // namespace fixed

}  // namespace blockcore
