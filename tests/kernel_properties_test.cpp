// Properties of the kernel that catch real faults: round trips, splitting a
// message over calls, every path against the literal cycle, and the odd
// corners of the counter, the table expansion and the key schedule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel_test_util.hpp"

using namespace testutil;
using blockcore::Word;

namespace {

// Gives the tests one argument order for all routines. r rounds use r schedule words, so k must
// hold at least that many.
void RunMode(const Routine& m, const Words& k, Word* state, const Bytes& t, std::uint8_t* data, Word n, Word r,
             Path p) {
    m.call(k.data(), state, t.data(), data, n, r, p);
}

// Random tables of three kinds: made from 4-bit units (every standard
// table is), arbitrary bytes, and arbitrary bytes that are no permutation.
Bytes RandomTable(Rng& rng, int kind) {
    // Clearing the upper four bits of each compact entry keeps the low and high units apart in the
    // expanded byte, which makes the table fit for the nibble engines.
    if (kind == 0) {
        Bytes compact = rng.Fill(128);
        for (auto& x : compact) x &= 15;
        return Expand(compact);
    }
    Bytes t = rng.Fill(1024);
    if (kind == 2) t[5] = t[6];  // surely not a permutation
    return t;
}

// Decryption is the same routine with the round keys in reverse. Encryption takes the key forward
// three times and then backward; read from the end, that is forward once and backward three times,
// which is the decryption mask's order. The table need not be a permutation, because a round only
// XORs its output into the other half. 77 blocks make two batches of 32 and 13 left over.
TEST(KernelRoundTrip, SimpleDecryptionScheduleRestoresForAnyTable) {
    Rng rng(1);
    for (int kind = 0; kind < 3; ++kind) {
        const Bytes t = RandomTable(rng, kind);
        const Words key = rng.FillWords(8);
        const Words enc = Schedule(key, blockcore::kEncryptMask);
        const Words dec = Schedule(key, blockcore::kDecryptMask);
        const Bytes plain = rng.Fill(8 * 77);
        for (Path p : PathsFor(t.data())) {
            SCOPED_TRACE(std::string("table kind ") + std::to_string(kind) + " " + PathName(p));
            Bytes data = plain;
            blockcore::simple(enc.data(), data.data(), t.data(), 77, 32, p);
            // Without this check a routine that did nothing would pass the round trip.
            EXPECT_NE(data, plain);
            blockcore::simple(dec.data(), data.data(), t.data(), 77, 32, p);
            EXPECT_EQ(HexOf(data), HexOf(plain));
        }
    }
}

// 200 blocks go past a gamma run of 128 and leave a part of the next.
TEST(KernelRoundTrip, GammaTwiceAndFeedbackPairRestore) {
    Rng rng(2);
    for (int kind = 0; kind < 3; ++kind) {
        const Bytes t = RandomTable(rng, kind);
        const Words enc = Schedule(rng.FillWords(8), blockcore::kEncryptMask);
        const Bytes plain = rng.Fill(8 * 200);
        const Words start = rng.FillWords(2);
        for (Path p : PathsFor(t.data())) {
            SCOPED_TRACE(PathName(p));
            Bytes data = plain;
            // Both calls start from the same state, so they XOR the same gamma into the data, and
            // the second takes the first away.
            Word s1[2] = {start[0], start[1]}, s2[2] = {start[0], start[1]};
            blockcore::gamma(enc.data(), s1, t.data(), data.data(), 200, 32, p);
            EXPECT_NE(data, plain);
            blockcore::gamma(enc.data(), s2, t.data(), data.data(), 200, 32, p);
            EXPECT_EQ(HexOf(data), HexOf(plain));
            EXPECT_EQ(s1[0], s2[0]);
            EXPECT_EQ(s1[1], s2[1]);

            Word le[2] = {start[0], start[1]}, ld[2] = {start[0], start[1]};
            blockcore::gammaLE(enc.data(), le, t.data(), data.data(), 200, 32, p);
            // After encryption the state is the last ciphertext block, number 199 of 200. This has
            // to be checked now, before gammaLD overwrites the data.
            EXPECT_EQ(blockcore::LoadWord(le, 0), blockcore::Load32(data.data() + 8 * 199));
            EXPECT_EQ(blockcore::LoadWord(le, 1), blockcore::Load32(data.data() + 8 * 199 + 4));
            // Decryption uses the encryption schedule too: in the feedback modes the cipher only
            // makes gamma and is never run backward.
            blockcore::gammaLD(enc.data(), ld, t.data(), data.data(), 200, 32, p);
            EXPECT_EQ(HexOf(data), HexOf(plain));
            // Both directions end on the same ciphertext block, gammaLE having written it and
            // gammaLD having read it.
            EXPECT_EQ(le[0], ld[0]);
            EXPECT_EQ(le[1], ld[1]);
        }
    }
}

// Every path, every split of the message over calls and any alignment of
// the data give exactly what the literal cycle gives in one call.
TEST(KernelPaths, EveryPathAndSplitEqualsPlainWholeCall) {
    Rng rng(3);
    for (int trial = 0; trial < 60; ++trial) {
        const Bytes t = RandomTable(rng, trial % 3);
        // 600 words cover the longest case below, 250 rounds plus a draw below 350.
        const Words sched = rng.FillWords(600);
        // The tests go in order, so trial 35 takes the first branch although 7 divides it as well.
        // Trial 7 gets 250 rounds or more, which can pass the 256 that the byte-sliced engine
        // keeps prepared; trial 1 gets 32 and trial 2 gets 16.
        const Word rounds = trial % 5 == 0   ? 1 + rng.Below(32)
                            : trial % 7 == 0 ? 250 + rng.Below(350)
                                             : (trial % 2 ? 32 : 16);
        // Every fourth trial may be long enough for two runs of 128 blocks; the others stay short.
        const Word n = 1 + rng.Below(trial % 4 == 0 ? 300 : 70);
        const Bytes plain = rng.Fill(8 * n);
        const Words start = rng.FillWords(2);
        for (const Routine& m : kRoutines) {
            Bytes want = plain;
            Word ws[2] = {start[0], start[1]};
            // The second entry of PathsFor is the yardstick for all the others. Reordering that
            // list would change what this test compares against.
            RunMode(m, sched, ws, t, want.data(), n, rounds, PathsFor(t.data())[1]);
            if (std::string(m.name) == "imito") {
                EXPECT_EQ(want, plain) << "imito must not write the data";
            }
            for (Path p : PathsFor(t.data())) {
                SCOPED_TRACE(std::string(m.name) + " " + PathName(p) + " n=" +
                             std::to_string(n) + " rounds=" + std::to_string(rounds));
                // Moves the data up to 7 bytes off the buffer's start, so engines must not count
                // on aligned blocks.
                const std::size_t shift = rng.Below(8);
                Bytes buf(plain.size() + shift);
                std::copy(plain.begin(), plain.end(), buf.begin() + shift);
                std::uint8_t* data = buf.data() + shift;
                Word s[2] = {start[0], start[1]};
                for (Word done = 0; done < n;) {
                    // Pieces of up to 3 or 40 blocks, or up to the whole
                    // message, so that the fast engines get long calls too.
                    const Word most = trial % 3 == 0 ? n : trial % 2 ? 40 : 3;
                    // The smaller of the draw and what is left, and at least 1, so the loop ends
                    // exactly at n.
                    const Word part = std::min<Word>(n - done, 1 + rng.Below(most));
                    // s is carried from piece to piece; the chained modes match the whole call
                    // only if each piece leaves it where the next one begins.
                    RunMode(m, sched, s, t, data + 8 * done, part, rounds, p);
                    done += part;
                }
                EXPECT_EQ(HexOf(data, plain.size()), HexOf(want));
                // Simple does not chain, so there is no state worth comparing.
                if (std::string(m.name) != "simple") {
                    EXPECT_EQ(s[0], ws[0]);
                    EXPECT_EQ(s[1], ws[1]);
                }
            }
        }
    }
}

// The prepared form, in the library's round count and the utility's fixed
// one, on any engine and fed chunk by chunk, equals one per-call run.
TEST(KernelForms, PreparedContextsChunkByChunkEqualPerCallForm) {
    Rng rng(4);
    for (int kind = 0; kind < 3; ++kind) {
        const Bytes t = RandomTable(rng, kind);
        const Words sched = rng.FillWords(32);
        const Bytes plain = rng.Fill(8 * 99);
        const Words start = rng.FillWords(2);
        for (const Routine& m : kRoutines)
            for (const Path& p : PathsFor(t.data())) {
                SCOPED_TRACE(std::string(m.name) + " " + p.name + " table kind " + std::to_string(kind));
                Bytes want = plain;
                Word ws[2] = {start[0], start[1]};
                // The expected result comes from the per-call form with a default Path, in one
                // call of 99 blocks.
                m.call(sched.data(), ws, t.data(), want.data(), 99, m.rounds, {});
                Contexts c;
                m.Prepare(c, sched.data(), t.data(), m.rounds, p);
                // Both forms run on the one context prepared above, so a run must leave the
                // context fit for another. Data and state start afresh for each.
                for (auto run : {m.onContext, m.onFixed}) {
                    Bytes got = plain;
                    Word s[2] = {start[0], start[1]};
                    for (Word done = 0; done < 99;) {
                        const Word part = std::min<Word>(99 - done, 1 + rng.Below(40));
                        run(c, s, got.data() + 8 * done, part);
                        done += part;
                    }
                    EXPECT_EQ(HexOf(got), HexOf(want));
                    EXPECT_EQ(s[0], ws[0]);
                    EXPECT_EQ(s[1], ws[1]);
                }
            }
    }
}

// The encryption schedule begins with the key forward twice, and 16 rounds read no further. Those
// 16 words are the same as the MAC key, so both calls must give one result.
TEST(KernelForms, ImitoWithEncryptionScheduleEqualsMacKeySequence) {
    Rng rng(5);
    const Bytes t = RandomTable(rng, 0);
    const Words key = rng.FillWords(8);
    Words macKey(key);
    macKey.insert(macKey.end(), key.begin(), key.end());
    const Words enc = Schedule(key, blockcore::kEncryptMask);
    const Bytes data = rng.Fill(8 * 40);
    Word a[2] = {0, 0}, b[2] = {0, 0};
    blockcore::SerialContext mac;
    // PrepareMac takes no round count: the fixed form runs the MAC's 16 rounds, which the per-call
    // form below is told outright.
    blockcore::fixed::PrepareMac(mac, macKey.data(), t.data());
    blockcore::fixed::imito(mac, a, data.data(), 40);
    blockcore::imito(enc.data(), b, t.data(), data.data(), 40, 16);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

TEST(KernelCycle, OneRoundAndIdentityTable) {
    Rng rng(6);
    Bytes identity(1024);
    blockcore::FillIdentityCht(identity.data());
    const Bytes t = RandomTable(rng, 1);
    for (int i = 0; i < 20; ++i) {
        const Word n1 = Word(rng.Next()), n2 = Word(rng.Next()), k0 = Word(rng.Next());
        // One round of simple: word 0 stays, word 1 takes the rotated,
        // replaced sum of word 0 and K[0].
        Bytes block(8);
        blockcore::Store32(block.data(), n1);
        blockcore::Store32(block.data() + 4, n2);
        // The schedule is a temporary that lives until the end of this statement, long enough for
        // the call.
        blockcore::simple(InMemory({k0}).data(), block.data(), t.data(), 1, 1);
        // Unsigned addition drops the carry out of bit 31, as the round requires.
        const Word sum = n1 + k0;
        // Byte j of the sum looks in the j-th 256 bytes of the table, and the result goes back to
        // byte j. A sum of 0x04030201 reads t[1], t[256 + 2], t[512 + 3] and t[768 + 4].
        const Word s = Word(t[sum & 255]) | Word(t[256 + (sum >> 8 & 255)]) << 8 |
                       Word(t[512 + (sum >> 16 & 255)]) << 16 | Word(t[768 + (sum >> 24)]) << 24;
        EXPECT_EQ(blockcore::Load32(block.data()), n1);
        EXPECT_EQ(blockcore::Load32(block.data() + 4), n2 ^ (s << 11 | s >> 21));
        // Identity table, zero key: (N1, N2) -> (rotl11(N1) ^ N2, N1).
        const Word zero = 0;
        const auto r = blockcore::BaseCycle(n1, n2, &zero, identity.data(), 1u);
        // BaseCycle returns the halves as the round leaves them, the new one in n1. Simple stores
        // n2 first, which is why its word 0 above is the unchanged half.
        EXPECT_EQ(r.n1, (n1 << 11 | n1 >> 21) ^ n2);
        EXPECT_EQ(r.n2, n1);
    }
}

// Runs of blocks whose counters pass the end-around edges at every place in
// the run (the counter of a run is made two blocks at a time): each block's
// gamma is the cycle of the counter stepped once per block.
TEST(KernelCounter, RunsCrossTheEdgesAtEveryPlace) {
    Bytes identity(1024);
    blockcore::FillIdentityCht(identity.data());
    const Words sched(32, 0x5A5A5A5Au);
    // An independent model of the counter. The sum is made in 64 bits to see the carry. Taking
    // away 2^32 - 1 drops the carry and adds 1, and the comparison is strict, so a sum of exactly
    // 0xFFFFFFFF is kept.
    const auto step = [](Word& c0, Word& c1) {
        c0 += 0x01010101u;
        const std::uint64_t sum = std::uint64_t(c1) + 0x01010104u;
        c1 = sum > 0xFFFFFFFFu ? Word(sum - 0xFFFFFFFFu) : Word(sum);
    };
    for (const Word edge : {0xFEFEFEFBu, 0xFEFEFEFCu, 0xFFFFFFFFu, 0u})
        for (Word back = 0; back < 5; ++back) {
            // Starts back steps before the edge. With edge 0xFEFEFEFC and back 3 the start is
            // 0xFBFBFBF0: blocks 0 to 2 climb to the edge, and block 3 passes 2^32 and gets 1. Six
            // blocks leave at least one after the latest crossing.
            const Word start = edge - back * 0x01010104u;
            for (Path p : PathsFor(identity.data())) {
                Words state = InMemory({7, start});
                // Zero data makes the output the gamma itself, to be compared directly with the
                // cycle.
                Bytes data(8 * 6, 0);
                blockcore::gamma(sched.data(), state.data(), identity.data(), data.data(), 6, 32, p);
                Word c0 = 7, c1 = start;
                for (int b = 0; b < 6; ++b) {
                    step(c0, c1);
                    const auto g = blockcore::BaseCycle(c0, c1, sched.data(), identity.data(), 32u);
                    EXPECT_EQ(blockcore::Load32(data.data() + 8 * b), g.n2) << PathName(p) << " block " << b;
                    EXPECT_EQ(blockcore::Load32(data.data() + 8 * b + 4), g.n1) << PathName(p) << " block " << b;
                }
                // The state is left at the last counter used, not one step ahead, so that the next
                // call steps before its first block.
                EXPECT_EQ(Values(state), (Words{c0, c1})) << PathName(p) << " from " << start;
            }
        }
}

// Checks single steps against written values instead of a model. 0xFFFFFFFF acts as zero in the
// second word: adding 0x01010104 gives 0x01010104 once the carry comes round.
TEST(KernelCounter, StepsAddModuloTwoTo32AndTwoTo32MinusOne) {
    Bytes identity(1024);
    blockcore::FillIdentityCht(identity.data());
    const Words sched(32, 0);
    struct {
        Word c0, c1, want0, want1;
    } cases[] = {
        {0, 0, 0x01010101, 0x01010104},
        {0x11111111, 0xFEFEFEFC, 0x12121212, 1},           // sum 2^32 becomes 1
        {0x11111111, 0xFEFEFEFB, 0x12121212, 0xFFFFFFFF},  // exactly 0xFFFFFFFF stays
        {0x11111111, 0xFFFFFFFF, 0x12121212, 0x01010104},
        {0xFFFFFFFF, 5, 0x01010100, 0x01010109},           // C0's carry never reaches C1
    };
    for (auto& c : cases) {
        for (Path p : PathsFor(identity.data())) {
            Words state = InMemory({c.c0, c.c1});
            Bytes data(8, 0);
            blockcore::gamma(sched.data(), state.data(), identity.data(), data.data(), 1, 32, p);
            EXPECT_EQ(Values(state), (Words{c.want0, c.want1})) << PathName(p);
            // The gamma is the cycle of the stepped counter, never of the
            // counter's encryption.
            const auto g = blockcore::BaseCycle(c.want0, c.want1, sched.data(), identity.data(), 32u);
            EXPECT_EQ(blockcore::Load32(data.data()), g.n2);
            EXPECT_EQ(blockcore::Load32(data.data() + 4), g.n1);
        }
    }
}

// Zero rounds is a rule of its own and not what the arithmetic would give: a gamma with an empty
// cycle would still step the counter and XOR it into the data. The routines must therefore return
// before touching either.
TEST(KernelContract, ZeroBlocksOrZeroRoundsTouchNothing) {
    Rng rng(7);
    const Bytes t = RandomTable(rng, 0);
    const Words sched = rng.FillWords(32);
    const Bytes plain = rng.Fill(64);
    for (const Routine& m : kRoutines)
        for (Path p : PathsFor(t.data()))
            for (auto [n, r] : {std::pair<Word, Word>{0, 32}, {8, 0}}) {
                Bytes data = plain;
                Word state[2] = {0x12345678, 0x9abcdef0};
                RunMode(m, sched, state, t, data.data(), n, r, p);
                EXPECT_EQ(data, plain) << m.name << " " << PathName(p);
                EXPECT_EQ(state[0], 0x12345678u);
                EXPECT_EQ(state[1], 0x9abcdef0u);
            }
}

TEST(KernelTable, ExpChtOrsLowEntriesWholeAndTouchesExactly1024Bytes) {
    Bytes compact(128, 0);
    compact[0] = 0x3A;   // unit 0, entry 0
    compact[16] = 0xF5;  // unit 1, entry 0
    // The 16 bytes past the table are a guard, checked at the end for a write beyond 1024.
    Bytes out(1024 + 16, 0xEE);
    blockcore::ExpCht(compact.data(), out.data());
    EXPECT_EQ(out[0x00], 0x7A);  // high 0xF5 keeps 5 -> 0x50, ORed with the whole 0x3A
    EXPECT_EQ(out[0x01], 0x50);  // the high entry alone
    EXPECT_EQ(out[0x10], 0x3A);  // the low entry alone, bits 4 and 5 included
    for (std::size_t i = 1024; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(KernelTable, ExpChtOfNibbleTablesSplitsBackAndOfOddBytesDoesNot) {
    Rng rng(8);
    Bytes compact = rng.Fill(128);
    for (auto& x : compact) x &= 15;
    blockcore::NibbleTable nt;
    EXPECT_TRUE(blockcore::SplitNibbles(Expand(compact).data(), nt));
    // Entry 3 of unit 0 goes into every byte whose low index is 3. Bit 6 is then set there
    // whatever the high index, so the upper half no longer depends on the high index alone and the
    // split must refuse.
    compact[3] |= 0x40;  // a low-unit entry above 15 spills into the high half
    EXPECT_FALSE(blockcore::SplitNibbles(Expand(compact).data(), nt));
}

// An engine's own check of the table gives SplitNibbles' answer and units:
// on a table of 4-bit units, and with any one bit of any byte changed.
TEST(KernelTable, EnginesSplitNibblesAgreeWithThePortableCheck) {
    Rng rng(9);
    Bytes compact = rng.Fill(128);
    for (auto& x : compact) x &= 15;
    const Bytes good = Expand(compact);
    int engines = 0;
    for (const blockcore::Engine* e : blockcore::EngineList()) {
        if (!e->splitNibbles || !blockcore::CpuHas(e->cpu)) continue;
        ++engines;
        blockcore::NibbleTable want, got;
        ASSERT_TRUE(blockcore::SplitNibbles(good.data(), want));
        ASSERT_TRUE(e->splitNibbles(good.data(), got)) << e->name;
        EXPECT_EQ(HexOf(got.lo[0], sizeof got.lo), HexOf(want.lo[0], sizeof want.lo)) << e->name;
        EXPECT_EQ(HexOf(got.hi[0], sizeof got.hi), HexOf(want.hi[0], sizeof want.hi)) << e->name;
        for (std::size_t at = 0; at < good.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes bad = good;
                bad[at] ^= std::uint8_t(1 << bit);
                EXPECT_EQ(e->splitNibbles(bad.data(), got), blockcore::SplitNibbles(bad.data(), want))
                    << e->name << " byte " << at << " bit " << bit;
            }
    }
    if (!engines) GTEST_SKIP() << "no engine with its own check runs on this CPU";
}

TEST(KernelSchedule, PassesMasksAndLimits) {
    Words key(8);
    for (Word i = 0; i < 8; ++i) key[i] = i;
    // Builds the expected words from one flag per pass: 0 gives words 0 to 7, 1 gives 7 down to 0.
    auto seq = [](std::initializer_list<int> passes) {
        Words w;
        for (int reversed : passes)
            for (Word i = 0; i < 8; ++i) w.push_back(reversed ? 7 - i : i);
        return w;
    };
    // Bit i of the mask belongs to pass i, counted from the lowest: 8 is binary 1000 and reverses
    // only pass 3, while 14 is 1110 and reverses passes 1 to 3.
    EXPECT_EQ(Schedule(key, 8), seq({0, 0, 0, 1}));
    EXPECT_EQ(Schedule(key, 14), seq({0, 1, 1, 1}));
    EXPECT_EQ(Schedule(key, 0), seq({0, 0, 0, 0}));
    EXPECT_EQ(Schedule(key, 0xFFFFFFF8u), seq({0, 0, 0, 1})) << "mask bits above 4 passes count";

    // The count is signed. Read as unsigned, -1 would be a huge number of passes, so the marker
    // words must survive.
    for (std::int32_t passes : {0, -1, -100}) {
        Words s(32, 0xAAAAAAAA);
        blockcore::ExpandKey(key.data(), s.data(), 8, passes, 8);
        EXPECT_EQ(s, Words(32, 0xAAAAAAAA)) << passes;
    }
    // A key of one word reads the same in both orders, so the mask changes nothing. Four passes
    // write four words, and the fifth shows that the writing stops there.
    Words one(5, 0);
    const Word k = 42;
    blockcore::ExpandKey(&k, one.data(), 1, 4, 0b1010);
    EXPECT_EQ(one, (Words{42, 42, 42, 42, 0}));
}

// BLOCKCORE_CPU only takes features away: a name after a minus sign,
// names it does not know ignored, nothing added.
TEST(KernelCpu, TheMaskOnlyTakesAway) {
    using namespace blockcore;
    const std::uint32_t all = ~0u;
    struct Case {
        const char* text;
        std::uint32_t off;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"-avx512", kCpuAvx512},
        {"-avx512,-avx2", kCpuAvx512 | kCpuAvx2 | kCpuGfni},
        {"-gfni,-bmi", kCpuGfni | kCpuBmi1},
        {"avx2,+avx512,-sse9,-,,-avx5", 0},
        {"-avx2,-", kCpuAvx512 | kCpuAvx2 | kCpuGfni},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskedFeatures(all, c.text), all & ~c.off) << (c.text ? c.text : "(none)");
        EXPECT_EQ(MaskedFeatures(0, c.text), 0u) << "a feature the CPU lacks stays absent";
    }
    EXPECT_EQ(MaskedFeatures(kCpuAmd | kCpu64Bit, "-amd,-avx2"), kCpuAmd | kCpu64Bit) << "facts that are not features";
}

// The process's features are what the mask in its environment leaves
// (run again under masks by ctest), and an engine that needs one of the
// features taken away is not available.
TEST(KernelCpu, TheEnvironmentsMaskHolds) {
    using namespace blockcore;
    const char* text = std::getenv("BLOCKCORE_CPU");
    EXPECT_EQ(CpuFeatures() & ~MaskedFeatures(~0u, text), 0u) << (text ? text : "(none)");
    const Bytes any(1024, 7);
    for (const Engine* e : EngineList())
        if ((e->cpu & ~MaskedFeatures(~0u, text)) != 0) {
            EXPECT_FALSE(Available(*e, any.data())) << e->name;
        }
}

// Every engine of the list gives what its families need, under a name the
// list knows it by; a MAC in a parallel engine's shadow takes a serial
// engine's blocks one at a time or whole runs.
TEST(KernelList, EveryEngineServesItsFamilies) {
    using namespace blockcore;
    ASSERT_FALSE(EngineList().empty());
    for (const Engine* e : EngineList()) {
        SCOPED_TRACE(e->name);
        EXPECT_EQ(FindEngine(e->name), e);
        EXPECT_NE(e->families, 0u);
        EXPECT_TRUE(e->prepare && e->wipe);
        if (e->families & kParallel) {
            EXPECT_TRUE(e->blocks);
        }
        if (e->families & kSerial) {
            EXPECT_TRUE(e->gammaLE && e->imito);
            EXPECT_TRUE(e->wholeRuns || e->cycle);
        }
    }
    // Auto's walk ends at the first engine of a family that takes every
    // call; engines after it are there to be forced.
    for (const Family f : {Family::Parallel, Family::Serial}) {
        const Engine* every = nullptr;
        for (const Engine* e : EngineList())
            if ((e->families & FamilyBit(f)) && !e->autoTakes && e->cpu == 0 && e->tables == Tables::Any) {
                every = e;
                break;
            }
        EXPECT_TRUE(every) << "no engine of a family takes every call";
    }
}

}  // namespace
