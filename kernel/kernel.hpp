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

#include <cstddef>
#include <cstdint>

#include "block.hpp"
#include "schedule.hpp"
#include "table.hpp"

namespace blockcore {

// An engine runs the cycle over many blocks; every engine gives
// bit-identical results.  Each is described once (engine.hpp) and listed
// once (engines.cpp), in Auto's order of preference.
struct Engine;

// The two families of routines: the parallel ones (simple, gamma,
// gammaLD), whose blocks do not wait for each other, and the serial ones
// (gammaLE, imito), one chain of blocks where only the latency of a round
// counts.
enum class Family { Parallel, Serial };

// What a test or benchmark asks for, an engine of each family; null
// (Auto) everywhere else: the first engine of the list that runs on this
// CPU with this table and suits the block count.  An engine asked for
// that cannot run here is not taken: Auto chooses instead.
struct Engines {
    const Engine* parallel = nullptr;
    const Engine* serial = nullptr;
};

// The engine of the list with this name; null if there is none in this
// build.
const Engine* FindEngine(const char* name);

// Whether a family's routines, with the engines Auto takes, run in
// constant time on this CPU with this table: no branch and no memory
// address depends on the key, the schedule, the table, the chaining state
// or the data, so nothing of them shows in the caches or the branch
// predictor to someone who shares the machine.  The answer is the
// engines' own (engine.hpp), at every block count.  Whether a 1024-byte
// table is the expansion of a 4-bit table is the one fact about a secret
// that chooses an engine.
bool ConstantTime(Family family, const std::uint8_t* table);

// Whether an engine can run on this CPU with this table.
bool Available(const Engine& engine, const std::uint8_t* table);

// A schedule and a table made ready for one family's routines: the
// engine's own form of them lies in state.  The schedule and the table
// must outlive the context.
struct alignas(64) ContextBase {
    const Word* schedule;
    Word rounds;
    const std::uint8_t* table;
    const Engine* engine;  // the one prepared
};

// The largest parallel state: the bitsliced engine's coefficients, stored
// twice for pairs of words (bitsliced.cpp).
constexpr std::size_t kParallelStateBytes = 8192;
constexpr std::size_t kSerialStateBytes = 36864;

struct ParallelContext : ContextBase {
    alignas(64) std::uint8_t state[kParallelStateBytes];
};
struct SerialContext : ContextBase {
    alignas(64) std::uint8_t state[kSerialStateBytes];
};

void Prepare(ParallelContext& context, const Word* schedule, const std::uint8_t* table, Word rounds,
             const Engine* engine = nullptr);
void Prepare(SerialContext& context, const Word* schedule, const std::uint8_t* table, Word rounds,
             const Engine* engine = nullptr);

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
