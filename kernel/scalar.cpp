// scalar: the parallel modes' table engine, four independent blocks
// interleaved so that their lookups overlap, on the byte tables folded
// into 32-bit tables with the shift into place and the rotation by 11.
// Every CPU, any table.  Not constant time: each byte of the sum is an
// address into the tables.
#include "code_entries.hpp"

namespace blockcore {
namespace {

// Scalar engine on the folded 32-bit tables.  Independent blocks go four
// at a time so that their lookups overlap.
template <class Rounds>
struct ScalarEngine {
    static constexpr std::size_t kLanes = 4;

    const RoundTable& folded;
    const Word* schedule;
    Rounds rounds;

    Word F(Word x) const {
        return folded.t[0][x & 0xFF] ^ folded.t[1][x >> 8 & 0xFF] ^ folded.t[2][x >> 16 & 0xFF] ^
               folded.t[3][x >> 24];
    }

    Pair Cycle(Word n1, Word n2) const {
        const Word r = rounds;
        Word i = 0;
        // Two rounds per step leave N1 and N2 in place; an odd count ends
        // with one more round and its exchange.
        for (; i + 2 <= r; i += 2) {
            n2 ^= F(n1 + LoadWord(schedule, i));
            n1 ^= F(n2 + LoadWord(schedule, i + 1));
        }
        if (i < r) {
            const Word n = n2 ^ F(n1 + LoadWord(schedule, i));
            n2 = n1;
            n1 = n;
        }
        return {n1, n2};
    }

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        const Word r = rounds;
        // The shadow's steps spread over the rounds, one for each of the
        // lanes' blocks, all before they are stored.
        const Word stepEvery = r / kLanes > 2 ? r / kLanes & ~Word(1) : 2;
        for (; count >= kLanes; count -= kLanes, p += kLanes * kBlockBytes) {
            Word a[kLanes], b[kLanes];
            for (std::size_t j = 0; j < kLanes; ++j) {
                a[j] = Load32(p + 8 * j);
                b[j] = Load32(p + 8 * j + 4);
            }
            Word i = 0, steps = 0;
            for (; i + 2 <= r; i += 2) {
                if (i % stepEvery == 0 && steps < kLanes) {
                    shadow.Step();
                    ++steps;
                }
                const Word k0 = LoadWord(schedule, i), k1 = LoadWord(schedule, i + 1);
                for (std::size_t j = 0; j < kLanes; ++j) b[j] ^= F(a[j] + k0);
                for (std::size_t j = 0; j < kLanes; ++j) a[j] ^= F(b[j] + k1);
            }
            if (i < r) {
                for (std::size_t j = 0; j < kLanes; ++j) {
                    const Word n = b[j] ^ F(a[j] + LoadWord(schedule, i));
                    b[j] = a[j];
                    a[j] = n;
                }
            }
            for (; steps < kLanes; ++steps) shadow.Step();
            for (std::size_t j = 0; j < kLanes; ++j) {
                Store32(p + 8 * j, b[j]);
                Store32(p + 8 * j + 4, a[j]);
            }
        }
        for (; count; --count, p += kBlockBytes) {
            shadow.Step();
            const Pair o = Cycle(Load32(p), Load32(p + 4));
            Store32(p, o.n2);
            Store32(p + 4, o.n1);
        }
    }
};

struct Form {
    template <class Rounds>
    static ScalarEngine<Rounds> Code(const ContextBase& c, const Word* schedule, Rounds rounds) {
        return {StateOf<RoundTable>(c), schedule, rounds};
    }
};
static_assert(sizeof(RoundTable) <= kParallelStateBytes);

void Prepare(ContextBase& c, const NibbleTable*) { FoldTable(c.table, StateOf<RoundTable>(c)); }
void WipeFolded(ContextBase& c) { Wipe(&StateOf<RoundTable>(c), sizeof(RoundTable)); }

}  // namespace

extern const Engine kScalarEngine = WithCode<Form, kParallel>({
    .name = "scalar",
    .constantTime = false,
    .cpu = 0,
    .tables = Tables::Any,
    .needs = "",
    .autoTakes = nullptr,
    .prepare = Prepare,
    .wipe = WipeFolded,
    .scratchBytes = 0,
});

}  // namespace blockcore
