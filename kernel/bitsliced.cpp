// bitsliced: the parallel modes' portable engine for tables of 4-bit
// units: plain C++ on 64-bit words, for every CPU (the fallback where no
// vector engine fits).  Not yet taken by Auto: it stands after the table
// engines in the list.  Constant time: no branch and no memory address
// depends on the key, the table or the data.
//
// A batch of 64 blocks is turned on its side: word c holds bit c of every
// block, N1's bits in words 0 to 31 and N2's in 32 to 63 (or a pair of
// words, two batches, where the compiler keeps pairs in one register).  A
// round is then the same handful of operations on whole words for all the
// blocks:
// - the round key is added by a ripple-carry adder, each key bit spread
//   over a word (all ones or zero), so that its sum and carry are a few
//   logical operations on words;
// - each 4-bit unit is four Boolean functions of its four index bits, in
//   algebraic normal form with coefficient words prepared from the table,
//   evaluated as A ^ x2 B ^ x3 (C ^ x2 D), each of A to D a function of
//   x0 and x1: 30 operations an output bit, whatever the table;
// - the rotation by 11 is which word an output bit goes to, and the XOR
//   into N2 is the last operation of each output bit.
#include "code_entries.hpp"

namespace blockcore {
namespace {

// 64 blocks go through the cycle together, one bit of each block to a
// word: a batch.  Where the compiler has 128-bit registers for plain
// operators on pairs of words (SSE2 on x86-64, NEON on aarch64), two
// batches go side by side, one in each half.
constexpr std::size_t kBitslicedBlocks = 64;

// Two 64-bit words that the compiler keeps in one register where it can
// (GCC's vector extension: plain operators, the same code on every CPU).
typedef std::uint64_t WordPair __attribute__((vector_size(16)));

// Each 4-bit unit as four Boolean functions of its index bits, one per
// output bit, each in algebraic normal form: coefficient m of output j of
// unit u is all ones where the monomial of the index bits in m is in that
// output's function; twice, for both halves of a pair.  8192 bytes.
struct BitslicedTable {
    WordPair anf[8][4][16];
};
static_assert(sizeof(BitslicedTable) == 8192);
static_assert(sizeof(BitslicedTable) <= kParallelStateBytes);

void Prepare(ContextBase& context, const NibbleTable* table) {
    const NibbleTable& nibbles = *table;
    BitslicedTable& out = StateOf<BitslicedTable>(context);
    for (int u = 0; u < 8; ++u) {
        const std::uint8_t* entries = u % 2 ? nibbles.hi[u / 2] : nibbles.lo[u / 2];
        for (int j = 0; j < 4; ++j) {
            // The truth table of output bit j, then its Moebius transform:
            // coefficient m is the XOR of the values at every index within m.
            std::uint64_t c[16];
            for (int v = 0; v < 16; ++v) c[v] = entries[v] >> j & 1;
            for (int bit = 1; bit < 16; bit <<= 1)
                for (int m = 0; m < 16; ++m)
                    if (m & bit) c[m] ^= c[m ^ bit];
            for (int m = 0; m < 16; ++m) out.anf[u][j][m] = WordPair{0 - c[m], 0 - c[m]};
            Wipe(c, sizeof c);
        }
    }
}

void WipeBitsliced(ContextBase& c) { Wipe(&StateOf<BitslicedTable>(c), sizeof(BitslicedTable)); }

using Slice = std::uint64_t;

// Whether two batches side by side in pairs of words cost less than two
// apart: where pairs live in one register.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr bool kPairsInRegisters = true;
#else
constexpr bool kPairsInRegisters = false;
#endif

// Coefficient m of output j of unit u, as the slices take it.
inline const WordPair* Coefficients(const BitslicedTable& t, unsigned u, unsigned j) { return t.anf[u][j]; }
inline Slice Lane(const WordPair& c, Slice) { return c[0]; }
inline const WordPair& Lane(const WordPair& c, const WordPair&) { return c; }

// Transposes the 64 x 64 bit matrix in place: bit c of word k and bit k of
// word c change places (bit 0 the least significant).  Six steps, each
// exchanging blocks of j bits between words j apart.
void Transpose(Slice* w) {
    Slice m = 0x00000000FFFFFFFFull;
    for (unsigned j = 32; j; j >>= 1, m ^= m << j)
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const Slice t = ((w[k] >> j) ^ w[k | j]) & m;
            w[k] ^= t << j;
            w[k | j] ^= t;
        }
}

// One output bit of a unit from its 16 coefficients c and its index bits;
// S is a word (one batch) or a pair of words (two).
template <class S>
inline S Output(const WordPair* c, S x0, S x1, S x01, S x2, S x3) {
    auto k = [c](unsigned m) { return Lane(c[m], S{}); };
    const S a = k(0) ^ (x0 & k(1)) ^ (x1 & k(2)) ^ (x01 & k(3));
    const S b = k(4) ^ (x0 & k(5)) ^ (x1 & k(6)) ^ (x01 & k(7));
    const S d = k(8) ^ (x0 & k(9)) ^ (x1 & k(10)) ^ (x01 & k(11));
    const S e = k(12) ^ (x0 & k(13)) ^ (x1 & k(14)) ^ (x01 & k(15));
    return a ^ (x2 & b) ^ (x3 & (d ^ (x2 & e)));
}

// n2 ^= the rotated substitution of n1 + k, for the batch.
template <class S>
inline void Round(const BitslicedTable& t, const S* n1, S* n2, Word k) {
    S sum[32];
    // Bit i of the key, all ones or zero over the word.
    auto key = [k](unsigned i) { return S{} - Slice(k >> i & 1); };
    S kb = key(0);
    sum[0] = n1[0] ^ kb;
    S carry = n1[0] & kb;
    for (unsigned i = 1; i < 31; ++i) {
        kb = key(i);
        const S x = n1[i] ^ carry;
        sum[i] = x ^ kb;
        carry = (n1[i] & carry) ^ (kb & x);
    }
    sum[31] = n1[31] ^ carry ^ key(31);
    for (unsigned u = 0; u < 8; ++u) {
        const S x0 = sum[4 * u], x1 = sum[4 * u + 1], x2 = sum[4 * u + 2], x3 = sum[4 * u + 3];
        const S x01 = x0 & x1;
        for (unsigned j = 0; j < 4; ++j)
            n2[(4 * u + j + 11) % 32] ^= Output(Coefficients(t, u, j), x0, x1, x01, x2, x3);
    }
}

template <class S, class Rounds>
void Batch(const BitslicedTable& t, const Word* schedule, Rounds rounds, S* w) {
    S* const a = w;       // N1
    S* const b = w + 32;  // N2
    const Word r = rounds;
    Word i = 0;
    // Two rounds a step leave N1 and N2 in place.
    for (; i + 2 <= r; i += 2) {
        Round(t, a, b, LoadWord(schedule, i));
        Round(t, b, a, LoadWord(schedule, i + 1));
    }
    if (i < r) {
        // The last round's exchange leaves (N2, N1) where the output block
        // wants them.
        Round(t, a, b, LoadWord(schedule, i));
        return;
    }
    for (unsigned c = 0; c < 32; ++c) {
        const S x = a[c];
        a[c] = b[c];
        b[c] = x;
    }
}

// Up to 64 blocks at p into a batch, on its side, the rest zero.
void Load(const std::uint8_t* p, std::size_t n, Slice* w) {
    std::size_t l = 0;
    for (; l < n; ++l) w[l] = Load32(p + 8 * l) | Slice(Load32(p + 8 * l + 4)) << 32;
    for (; l < kBitslicedBlocks; ++l) w[l] = 0;
    Transpose(w);
}

void Store(Slice* w, std::uint8_t* p, std::size_t n) {
    Transpose(w);
    for (std::size_t l = 0; l < n; ++l) {
        Store32(p + 8 * l, Word(w[l]));
        Store32(p + 8 * l + 4, Word(w[l] >> 32));
    }
}

template <class Rounds>
void Run(const BitslicedTable& t, const Word* schedule, Rounds rounds, std::uint8_t* p, std::size_t count) {
    Slice w[2][kBitslicedBlocks];
    if constexpr (kPairsInRegisters) {
        WordPair pairs[kBitslicedBlocks];
        while (count > kBitslicedBlocks) {
            const std::size_t n = count < 2 * kBitslicedBlocks ? count : 2 * kBitslicedBlocks;
            Load(p, kBitslicedBlocks, w[0]);
            Load(p + kBitslicedBlocks * kBlockBytes, n - kBitslicedBlocks, w[1]);
            for (std::size_t c = 0; c < kBitslicedBlocks; ++c) pairs[c] = WordPair{w[0][c], w[1][c]};
            Batch(t, schedule, rounds, pairs);
            for (std::size_t c = 0; c < kBitslicedBlocks; ++c) {
                w[0][c] = pairs[c][0];
                w[1][c] = pairs[c][1];
            }
            Store(w[0], p, kBitslicedBlocks);
            Store(w[1], p + kBitslicedBlocks * kBlockBytes, n - kBitslicedBlocks);
            p += n * kBlockBytes;
            count -= n;
        }
        Wipe(pairs, sizeof pairs);
    }
    while (count) {
        const std::size_t n = count < kBitslicedBlocks ? count : kBitslicedBlocks;
        Load(p, n, w[0]);
        Batch(t, schedule, rounds, w[0]);
        Store(w[0], p, n);
        p += n * kBlockBytes;
        count -= n;
    }
    Wipe(w, sizeof w);
}

// The engine as the modes take it.  A MAC in its shadow takes its steps
// for the blocks before the run starts: a batch stores its blocks only at
// its end, but a run of several batches stores the first before it has
// read the last.
template <class Rounds>
struct BitslicedCode {
    const BitslicedTable& table;
    const Word* schedule;
    Rounds rounds;

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        for (std::size_t i = 0; i < count; ++i) shadow.Step();
        Run(table, schedule, rounds, p, count);
    }
};

struct Form {
    template <class Rounds>
    static BitslicedCode<Rounds> Code(const ContextBase& c, const Word* schedule, Rounds rounds) {
        return {StateOf<BitslicedTable>(c), schedule, rounds};
    }
};

}  // namespace

// The batches are wiped before a run returns; what the rounds leave of
// sums and spills lies within the scratch below the routine's frame,
// wiped after the run (the run's frames take 1.1 KiB, 2.2-2.3 KiB where pairs
// of words are in registers; the rounds' 0.5 KiB more where not inlined).
extern const Engine kBitslicedEngine = WithWipedCode<Form, kParallel, 4096>({
    .name = "bitsliced",
    .constantTime = true,
    .cpu = 0,
    .tables = Tables::FourBit,
    .needs = "",
    .autoTakes = nullptr,
    .prepare = Prepare,
    .wipe = WipeBitsliced,
});

}  // namespace blockcore
