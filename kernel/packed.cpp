// packed: the serial modes' portable engine for tables of 4-bit units, and
// the parallel ones' a block at a time (for calls too short for a batch of
// the bitsliced engine): plain C++ on general registers, for every CPU
// (the fallback where no vector engine fits).  Not yet taken by Auto: it
// stands after the table engines in the list.  Constant time: no branch
// and no memory address depends on the key, the table or the data, on
// CPUs whose variable shifts take the same time whatever the count.  That
// holds for every CPU the project builds for: x86 since the 80386 (a
// barrel shifter), ARMv7 and ARMv8 (a shift or rotation by register is one
// instruction of fixed latency) and z/Architecture (RLLG, SRLG); see
// LowOfRotr64 for the 32-bit builds.
//
// Each unit's 16 entries lie in one 64-bit word, entry v in bits 4v to
// 4v + 3, the word turned left by four times the unit's number: turned
// right by four times the index, it has the entry where the unit's output
// goes, and a mask takes it out.  A round is eight such lookups, an
// addition, a rotation and an XOR: about 37 operations, which the CPU
// issues in about the time of the round's chain of 11.  The words stay in
// registers where the CPU has enough of them.
#include "code_entries.hpp"

namespace blockcore {
namespace {

// Unit u's 16 entries in one word, entry v in bits 4v to 4v + 3, turned
// left by 4u bits.  64 bytes.
struct PackedTable {
    std::uint64_t unit[8];
};
static_assert(sizeof(PackedTable) <= kSerialStateBytes && sizeof(PackedTable) <= kParallelStateBytes);

void Prepare(ContextBase& c, const NibbleTable* nibbles) {
    PackedTable& out = StateOf<PackedTable>(c);
    for (int u = 0; u < 8; ++u) {
        const std::uint8_t* entries = u % 2 ? nibbles->hi[u / 2] : nibbles->lo[u / 2];
        std::uint64_t w = 0;
        for (int v = 0; v < 16; ++v) w |= std::uint64_t(entries[v] & 15) << (4 * v);
        // Turned left by 4u: turned right by four times an index, the word
        // has that index's entry in bits 4u to 4u + 3, where the unit's
        // output goes.
        out.unit[u] = u ? w << 4 * u | w >> (64 - 4 * u) : w;
    }
}

void WipePacked(ContextBase& c) { Wipe(&StateOf<PackedTable>(c), sizeof(PackedTable)); }

// w turned right by the low six bits of c.  (Written apart from its
// truncation below, or GCC does not find the rotation.)
inline std::uint64_t Rotr64(std::uint64_t w, Word c) { return w >> (c & 63) | w << (-c & 63); }

// The low word of w turned right by the low six bits of c.  With 64-bit
// registers that is one rotation, whose count the CPU masks so (x86-64,
// ARMv8, z/Architecture); on armhf compilers make it of shifts by register,
// which give 0 past 31 bits, with no condition.  On 32-bit x86 they make
// it of double shifts and conditional moves on bit 5 of the count, a
// condition taken from the data: there the halves are chosen by a mask.
inline Word LowOfRotr64(std::uint64_t w, Word c) {
#if defined(__i386__)
    const Word lo = Word(w), hi = Word(w >> 32);
    const Word swap = (lo ^ hi) & (0 - (c >> 5 & 1));
    const Word a = lo ^ swap, b = hi ^ swap, n = c & 31;
    return a >> n | (b << 1) << (31 - n);
#else
    return Word(Rotr64(w, c));
#endif
}

template <class Rounds>
struct PackedCode {
    const PackedTable& t;
    const Word* schedule;
    Rounds rounds;

    // The rotated substitution of x.  Four times the index of each unit,
    // for the even units in the bytes of one word and for the odd ones in
    // another: a rotation takes only the low six bits of its count.
    static Word F(const PackedTable& t, Word x) {
        const Word even = x << 2 & 0x3C3C3C3Cu, odd = x >> 2 & 0x3C3C3C3Cu;
        Word s = 0;
        for (unsigned j = 0; j < 4; ++j) {
            s |= LowOfRotr64(t.unit[2 * j], std::uint8_t(even >> 8 * j)) & 0x0Fu << 8 * j;
            s |= LowOfRotr64(t.unit[2 * j + 1], std::uint8_t(odd >> 8 * j)) & 0xF0u << 8 * j;
        }
        return Rotl11(s);
    }

    Pair Part(Pair p, Word first, Word count) const {
        for (Word i = first; i < first + count; i += 2) {
            p.n2 ^= F(t, p.n1 + LoadWord(schedule, i));
            p.n1 ^= F(t, p.n2 + LoadWord(schedule, i + 1));
        }
        return p;
    }

    Pair Cycle(Word n1, Word n2) const {
        const Word r = rounds;
        Word i = 0;
        // Unrolled, the schedule's words are loads at fixed offsets, and
        // the registers a loop would take hold the table.
#pragma GCC unroll 16
        for (; i + 2 <= r; i += 2) {
            n2 ^= F(t, n1 + LoadWord(schedule, i));
            n1 ^= F(t, n2 + LoadWord(schedule, i + 1));
        }
        if (i < r) {
            const Word n = n2 ^ F(t, n1 + LoadWord(schedule, i));
            n2 = n1;
            n1 = n;
        }
        return {n1, n2};
    }

    // The parallel modes a block at a time.
    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        BlocksOneByOne(*this, p, count, shadow);
    }
};

struct Form {
    template <class Rounds>
    static PackedCode<Rounds> Code(const ContextBase& c, const Word* schedule, Rounds rounds) {
        return {StateOf<PackedTable>(c), schedule, rounds};
    }
};

}  // namespace

// What the compiler spills of the table, the key and the data lies within
// the scratch below the routine's frame, wiped after the run (the largest
// frame: 280 bytes, on s390x).
extern const Engine kPackedEngine = WithWipedCode<Form, kParallel | kSerial, 1024>({
    .name = "packed",
    .constantTime = true,
    .cpu = 0,
    .tables = Tables::FourBit,
    .needs = "",
    .autoTakes = nullptr,
    .prepare = Prepare,
    .wipe = WipePacked,
});

}  // namespace blockcore
