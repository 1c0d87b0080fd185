// wide: the serial modes' table engine for tables of 4-bit units, three
// lookups a round over 12-bit indices (chain_table.hpp), 34 KiB of tables:
// the shortest round where the first-level data cache holds them.  Every
// CPU; Auto takes it for long runs where the cache says it is large
// enough.  Not constant time.
#include "chain_table.hpp"

namespace blockcore {
namespace {

// Three lookups over 12-bit indices: the high one takes one shift, and the
// middle one, which takes a shift and a mask, comes last.  A round is a
// cycle shorter than four lookups where byte 2 takes two instructions.
struct WideRound {
    using Table = WideTable;

    static Word Round(const WideTable& table, Word n1, Word n2, Word k) {
        const Word* t0 = table.t0 + (k & 0xFF);
        Pin(t0);
        Word low = n2 ^ t0[n1 & 0xFF];
        Pin(low);
        const Word x = n1 + k;
        Word a = low ^ table.high[x >> 20];
        Pin(a);
        return a ^ table.mid[x >> 8 & 0xFFF];
    }
};

static_assert(sizeof(WideTable) <= kSerialStateBytes);

// The tables pay for themselves from this many blocks on.
constexpr Word kWideBlocks = 2048;

bool AutoTakes(Choice& q) {
    return q.blocks >= kWideBlocks && CpuL1DataBytes() >= sizeof(WideTable) + 8 * 1024;
}

void Prepare(ContextBase& c, const NibbleTable* nibbles) { FoldWideTable(c.table, *nibbles, StateOf<WideTable>(c)); }
void WipeWide(ContextBase& c) { Wipe(&StateOf<WideTable>(c), sizeof(WideTable)); }

}  // namespace

extern const Engine kWideEngine = WithCode<ChainForm<WideRound>, kSerial>({
    .name = "wide",
    .constantTime = false,
    .cpu = 0,
    .tables = Tables::FourBit,
    .needs = "",
    .autoTakes = AutoTakes,
    .prepare = Prepare,
    .wipe = WipeWide,
    .scratchBytes = 0,
});

}  // namespace blockcore
