// The serial engine on byte shuffles: a round of gammaLE and imito held in
// a vector register, its lookups done by byte shuffles over tables loaded
// into registers once per call.  Three forms: for tables made of 4-bit
// units, eight 4-bit lookups a round on AVX2, or on AVX-512 (VL, BW and
// VBMI) where the CPU has it; for any table, each byte of the sum looked
// up in its whole byte table by byte permutes (AVX-512 VBMI and GFNI), or
// through the table's rows of 16 entries by byte shuffles (AVX2).
// Built where the compiler can target such instructions; elsewhere it is
// never available.
#pragma once

#include "block.hpp"

namespace blockcore {

enum class ShuffleForm { Avx2, Avx512, Bytes512, Rows };

bool ShuffleRoundAvailable(ShuffleForm form);

// The engine's form of a table.  For the 4-bit forms, row i holds the
// replacement of 4-bit unit i (units 2j and 2j+1 are the low and high
// halves of byte j), the high halves already in their place (shifted by
// 4), and junk is what the AVX2 form's shuffles leave in the bytes they do
// not own, gathered into one word to take out again.  The byte form reads
// the expanded table itself, which must outlive the context.  The rows
// form holds byte table j's rows h and h + 8 (the entries whose high half
// is h) side by side in pairs[j][h].
struct ShuffleRows {
    alignas(16) std::uint8_t row[8][16];
    Word junk;
    const std::uint8_t* expanded;
    alignas(32) std::uint8_t pairs[4][8][32];
};

// False when the expanded table is not made of 4-bit units and the form
// needs them.
bool PrepareShuffleRows(ShuffleForm form, const std::uint8_t* expanded, ShuffleRows& out);

// The routines of the engine, each over a whole run: the cycle of one
// block (the MAC alongside a parallel mode), gammaLE, imito, and gammaLE
// with imito of its input (32 and 16 rounds) side by side.
Pair ShuffleCycle(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word n1, Word n2);
void ShuffleGammaLE(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                    std::uint8_t* data, Word blocks);
void ShuffleImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, Word* state,
                  const std::uint8_t* data, Word blocks);
// Each of count blocks at p replaced by its cycle output (N2, N1): a call of
// the parallel modes on too few blocks to fill a batch.
void ShuffleBlocks(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, Word rounds, std::uint8_t* p,
                   Word count);
void ShuffleGammaLEImito(ShuffleForm form, const ShuffleRows& rows, const Word* schedule, const Word* macKey,
                         Word* state, Word* mac, std::uint8_t* data, Word blocks);

// The engine as the modes take it (cycle.hpp); the two serial modes have
// their own overloads below, which keep the chain in a register from
// block to block.
template <class Rounds>
struct ShuffleChain {
    const ShuffleRows& rows;
    const Word* schedule;
    Rounds rounds;
    ShuffleForm form;

    Pair Cycle(Word n1, Word n2) const { return ShuffleCycle(form, rows, schedule, Word(rounds), n1, n2); }
    Pair Part(Pair p, Word first, Word count) const {
        return ShuffleCycle(form, rows, schedule + first, count, p.n1, p.n2);
    }
};

template <class Rounds>
void GammaLEWith(const ShuffleChain<Rounds>& e, Word* state, std::uint8_t* data, Word blocks) {
    ShuffleGammaLE(e.form, e.rows, e.schedule, Word(e.rounds), state, data, blocks);
}

template <class Rounds>
void ImitoWith(const ShuffleChain<Rounds>& e, Word* state, const std::uint8_t* data, Word blocks) {
    ShuffleImito(e.form, e.rows, e.schedule, Word(e.rounds), state, data, blocks);
}

}  // namespace blockcore
