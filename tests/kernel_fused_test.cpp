// The cipher with its MAC in one pass against the two passes one after the
// other, as the utility made them before: every mode and direction, every
// pair of engines, both kinds of table, chunks that split batches, runs and
// blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel_test_util.hpp"

using namespace testutil;
using blockcore::Word;
namespace bf = blockcore::fixed;
using bf::MacSide;

namespace {

enum class Mode { Simple, Gamma, GammaLD, GammaLE };

// One way of pairing a cipher mode with the MAC: side says whether the MAC takes the data before
// or after the cipher has changed it.
struct Case {
    const char* name;
    Mode mode;
    MacSide side;
};

// Encrypting rows take the MAC before the cipher and decrypting rows after it, so that both cover
// plaintext. "gammaLD before" is the odd one, with the MAC over the incoming ciphertext. GammaLE
// has no After row because its fused form takes no side.
const Case kCases[] = {
    {"es", Mode::Simple, MacSide::Before}, {"ds", Mode::Simple, MacSide::After},
    {"e", Mode::Gamma, MacSide::Before},   {"d", Mode::Gamma, MacSide::After},
    {"db", Mode::GammaLD, MacSide::After}, {"gammaLD before", Mode::GammaLD, MacSide::Before},
    {"eb", Mode::GammaLE, MacSide::Before},
};

// Contexts for one run: the cipher's (parallel or serial by mode) and the MAC's.
struct Pass {
    // Only one of parallel and serial is prepared, by mode, so a Pass must be used with the mode
    // it was built for, or with another of the same kind.
    blockcore::ParallelContext parallel;
    blockcore::SerialContext serial, mac;

    Pass(Mode mode, const Words& sched, const Words& macKey, const Bytes& t, blockcore::Engines e,
         Word rounds = 32) {
        if (mode == Mode::GammaLE)
            blockcore::Prepare(serial, sched.data(), t.data(), rounds, e.serial);
        else
            blockcore::Prepare(parallel, sched.data(), t.data(), rounds, e.parallel);
        blockcore::Prepare(mac, macKey.data(), t.data(), 16, e.serial);
    }

    // The two-pass half of the comparison: whole blocks only, with the MAC left to the caller.
    // Simple ignores s.
    void Cipher(Mode mode, Word* s, std::uint8_t* d, Word n) const {
        switch (mode) {
            case Mode::Simple: bf::simple(parallel, d, n); break;
            case Mode::Gamma: bf::gamma(parallel, s, d, n); break;
            case Mode::GammaLD: bf::gammaLD(parallel, s, d, n); break;
            case Mode::GammaLE: bf::gammaLE(serial, s, d, n); break;
        }
    }

    // The length is in bytes here, not blocks, since the fused form deals with an unfinished last
    // block itself. The MacRun carries the MAC from one chunk to the next and must be finished
    // after the last.
    void Fused(Mode mode, MacSide side, Word* s, bf::MacRun& m, std::uint8_t* d, std::size_t bytes) const {
        switch (mode) {
            case Mode::Simple: bf::simple(parallel, mac, m, side, d, bytes); break;
            case Mode::Gamma: bf::gamma(parallel, s, mac, m, side, d, bytes); break;
            case Mode::GammaLD: bf::gammaLD(parallel, s, mac, m, side, d, bytes); break;
            case Mode::GammaLE: bf::gammaLE(serial, s, mac, m, d, bytes); break;
        }
    }
};

// Every pair of a parallel and a serial engine of the list that can run
// here with the table.
std::vector<blockcore::Engines> Pairs(const Bytes& t) {
    std::vector<blockcore::Engines> pairs;
    for (const blockcore::Engine* p : blockcore::EngineList())
        for (const blockcore::Engine* s : blockcore::EngineList())
            if ((p->families & blockcore::kParallel) && (s->families & blockcore::kSerial) &&
                blockcore::Available(*p, t.data()) && blockcore::Available(*s, t.data()))
                pairs.push_back({p, s});
    return pairs;
}

// Kind 0 a table of 4-bit units, kind 1 any 1024 bytes.
Bytes TableOfKind(Rng& rng, int kind) {
    if (kind == 1) return rng.Fill(1024);
    Bytes compact = rng.Fill(128);
    for (auto& x : compact) x &= 15;
    return Expand(compact);
}

std::string NameOf(const blockcore::Engines& e) { return std::string(e.parallel->name) + "/" + e.serial->name; }

TEST(KernelFused, CipherWithMacInOnePassEqualsTwoPasses) {
    Rng rng(20);
    const Words key = rng.FillWords(8);
    Words macKey(key);
    macKey.insert(macKey.end(), key.begin(), key.end());
    const Words sched = Schedule(key, blockcore::kEncryptMask);
    for (int kind = 0; kind < 2; ++kind) {
        const Bytes t = TableOfKind(rng, kind);
        const std::vector<blockcore::Engines> pairs = Pairs(t);
        if (kind == 0) {
            EXPECT_GE(pairs.size(), 6u) << "the scalar and wide engines run on every CPU";
        }
        const Pass reference(Mode::Simple, sched, macKey, t, Literal());
        const Pass referenceLE(Mode::GammaLE, sched, macKey, t, Literal());
        // Chunks of the exchange buffer's sizes, the last one short: a few
        // blocks, one block short of and past a batch of 32, past a run of
        // 128, past two runs; lengths that end inside a block.
        for (std::size_t buffer : {8u, 40u, 248u, 264u, 512u, 1032u, 2056u, 4096u})
            for (std::size_t length : {buffer * 3 + 5, buffer * 2, buffer + 1, std::size_t(3)}) {
                const Bytes plain = rng.Fill(length);
                const Words start = rng.FillWords(2);
                for (const Case& c : kCases) {
                    // The two passes once: every chunk as it leaves the
                    // buffer (its fill included), the MAC and the state.
                    const Pass& ref = c.mode == Mode::GammaLE ? referenceLE : reference;
                    Bytes wantChunks;
                    Word ws[2] = {start[0], start[1]};
                    Word wantMac[2] = {0, 0};
                    std::vector<std::uint8_t> a(buffer);
                    for (std::size_t done = 0; done < length; done += buffer) {
                        const std::size_t chunk = std::min(buffer, length - done);
                        const Word n = Word((chunk + 7) / 8);
                        // Whatever the buffer held stays in the fill.
                        std::fill(a.begin(), a.end(), 0xEE);
                        std::copy_n(plain.begin() + long(done), chunk, a.begin());
                        if (c.side == MacSide::Before) {
                            std::fill(a.begin() + long(chunk), a.begin() + long(8 * n), 0);
                            bf::imito(ref.mac, wantMac, a.data(), n);
                        }
                        ref.Cipher(c.mode, ws, a.data(), n);
                        if (c.side == MacSide::After) {
                            std::fill(a.begin() + long(chunk), a.begin() + long(8 * n), 0);
                            bf::imito(ref.mac, wantMac, a.data(), n);
                        }
                        wantChunks.insert(wantChunks.end(), a.begin(), a.begin() + long(8 * n));
                    }
                    for (const auto& e : pairs) {
                        SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(buffer) + " length " +
                                     std::to_string(length) + " engines " + NameOf(e) + " table kind " + std::to_string(kind));
                        const Pass run(c.mode, sched, macKey, t, e);
                        ASSERT_EQ(c.mode == Mode::GammaLE ? run.serial.engine : run.parallel.engine,
                                  c.mode == Mode::GammaLE ? e.serial : e.parallel);
                        ASSERT_EQ(run.mac.engine, e.serial);
                        Word gs[2] = {start[0], start[1]};
                        bf::MacRun m = {};
                        std::vector<std::uint8_t> b(buffer);
                        std::size_t at = 0;
                        for (std::size_t done = 0; done < length; done += buffer) {
                            const std::size_t chunk = std::min(buffer, length - done);
                            const std::size_t bytes = 8 * ((chunk + 7) / 8);
                            std::fill(b.begin(), b.end(), 0xEE);
                            std::copy_n(plain.begin() + long(done), chunk, b.begin());
                            run.Fused(c.mode, c.side, gs, m, b.data(), chunk);
                            const std::uint8_t* want = wantChunks.data() + at;
                            if (!std::equal(b.begin(), b.begin() + long(bytes), want))
                                FAIL() << "at " << done << ": " << HexOf(b.data(), bytes) << " want "
                                       << HexOf(want, bytes);
                            at += bytes;
                        }
                        bf::Finish(run.mac, m);
                        EXPECT_EQ(m.state[0], wantMac[0]);
                        EXPECT_EQ(m.state[1], wantMac[1]);
                        EXPECT_EQ(m.held, 0u);
                        EXPECT_EQ(std::count(m.heldData, m.heldData + sizeof m.heldData, 0), long(sizeof m.heldData))
                            << "Finish leaves the held plaintext";
                        if (c.mode != Mode::Simple) {
                            EXPECT_EQ(gs[0], ws[0]);
                            EXPECT_EQ(gs[1], ws[1]);
                        }
                    }
                }
            }
    }
}

// The rule for a MAC in a parallel engine's shadow (engine.hpp), on every
// engine that takes one: every block of the MAC before any output is
// stored over it, whatever the engine does, a schedule longer than its
// prepared keys included (the AVX2 byte-sliced engines run such a cycle
// in pieces).  The MAC must be the plaintext's.
TEST(KernelFused, EveryParallelEngineTakesTheMacBeforeItStores) {
    Rng rng(21);
    const Words key = rng.FillWords(8);
    Words macKey(key);
    macKey.insert(macKey.end(), key.begin(), key.end());
    const Words longSchedule = rng.FillWords(300);
    for (int kind = 0; kind < 2; ++kind) {
        const Bytes t = TableOfKind(rng, kind);
        for (const blockcore::Engines& e : Pairs(t))
            for (const Word rounds : {Word(32), Word(300)})
                for (const std::size_t blocks : {std::size_t(3), std::size_t(40), std::size_t(200)}) {
                    SCOPED_TRACE(NameOf(e) + " rounds " + std::to_string(rounds) + " blocks " +
                                 std::to_string(blocks) + " table kind " + std::to_string(kind));
                    const Pass run(Mode::Simple, longSchedule, macKey, t, e, rounds);
                    const Bytes plain = rng.Fill(8 * blocks);
                    Bytes want(plain), got(plain);
                    Word wantMac[2] = {0, 0};
                    bf::imito(run.mac, wantMac, want.data(), Word(blocks));
                    blockcore::simple(run.parallel, want.data(), Word(blocks));
                    bf::MacRun m = {};
                    bf::simple(run.parallel, run.mac, m, MacSide::Before, got.data(), got.size());
                    bf::Finish(run.mac, m);
                    EXPECT_EQ(HexOf(got), HexOf(want));
                    EXPECT_EQ(m.state[0], wantMac[0]);
                    EXPECT_EQ(m.state[1], wantMac[1]);
                }
    }
}

}  // namespace
