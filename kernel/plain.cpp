// plain: the literal cycle on the byte tables, as the standard writes it;
// the reference every other engine must match bit for bit.  Every CPU,
// any table, both families; it needs no preparation, and takes calls of
// fewer blocks than preparing another engine would pay for.  Not constant
// time: each byte of the sum is an address into the table.
#include "code_entries.hpp"

namespace blockcore {
namespace {

// The literal cycle on the byte tables; the reference every other engine
// must match bit for bit.
template <class Rounds>
struct PlainEngine {
    const std::uint8_t* table;
    const Word* schedule;
    Rounds rounds;

    Pair Cycle(Word n1, Word n2) const { return BaseCycle(n1, n2, schedule, table, rounds); }

    // An even number of exchanges leaves N1 and N2 in place.
    Pair Part(Pair p, Word first, Word count) const {
        return BaseCycle(p.n1, p.n2, schedule + first, table, count);
    }

    template <class Shadow = NoShadow>
    void Blocks(std::uint8_t* p, std::size_t count, Shadow&& shadow = {}) const {
        BlocksOneByOne(*this, p, count, shadow);
    }
};

struct Form {
    template <class Rounds>
    static PlainEngine<Rounds> Code(const ContextBase& c, const Word* schedule, Rounds rounds) {
        return {c.table, schedule, rounds};
    }
};

void Prepare(ContextBase&, const NibbleTable*) {}

bool AutoTakes(Choice& q) { return q.blocks < kFewBlocks; }

}  // namespace

extern const Engine kPlainEngine = WithCode<Form, kParallel | kSerial>({
    .name = "plain",
    .constantTime = false,
    .cpu = 0,
    .tables = Tables::Any,
    .needs = "",
    .autoTakes = AutoTakes,
    .prepare = Prepare,
    .wipe = WipeNothing,
    .scratchBytes = 0,
});

}  // namespace blockcore
