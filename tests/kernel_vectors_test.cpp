// The published known-answer vectors, through every path of the kernel.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>

#include "kernel_test_util.hpp"
#include "vectors.hpp"

using namespace testutil;
using blockcore::Word;

namespace {

// Runs the published cases through the kernel and compares each result with the file's expected
// values. CheckCase checks one case on one path, branching on the case's mode; the first suite
// feeds it each path open to the case's table, the second each engine in turn. The second suite
// also compares per-call and prepared-context runs with the literal cycle on random data, since
// the published cases alone do not reach its larger batches by design of the block counts chosen
// here. Routines work in place and advance the state they are given, so buffers and states are
// made afresh for each run.
class Vectors : public ::testing::TestWithParam<vectors::Case> {};

// Rounds the length up to whole 8-byte blocks with zeros: 13 bytes become (13 + 7) / 8 * 8 = 16,
// while 16 and 0 stay as they are.
Bytes Padded(Bytes b) {
    b.resize((b.size() + 7) / 8 * 8, 0);
    return b;
}

// Modes t and cycle are handled before the key is read, since they use none; each branch returns
// once its checks are done.
void CheckCase(const vectors::Case& c, const Path& path) {
    SCOPED_TRACE(c.file + " " + c["case"] + " path " + PathName(path));
    const Bytes table = Expand(vectors::Hex(c["cht"]));
    const std::string mode = c["mode"];

    if (mode == "t") {
        // One round from (x, 0) with key word 0 gives N1 = rotl11(t(x)).
        const Word in = vectors::Words(c["in"])[0], out = vectors::Words(c["out"])[0];
        const Word zero = 0;
        Bytes block(8, 0);
        blockcore::Store32(block.data(), in);
        // The one-round result is read from the second half of the block below, because simple
        // stores N2 first and N1 after it.
        blockcore::simple(&zero, block.data(), table.data(), 1, 1, path);
        EXPECT_EQ(blockcore::Load32(block.data() + 4), blockcore::Rotl11(out));
        return;
    }
    if (mode == "cycle") {
        // The case gives the schedule as word values, while the kernel reads words in their
        // little-endian memory form.
        const Words sched = InMemory(vectors::Words(c["schedule"]));
        const Words in = vectors::Words(c["in"]);
        Words rounds;
        {
            // This stream hides the input words of the same name only inside these braces; the
            // loop below reads the words again.
            std::istringstream in(c["rounds"]);
            for (Word r; in >> r;) rounds.push_back(r);
        }
        // One output pair per round count, separated by semicolons. With "a b;c d" the first pass
        // takes "a b" and leaves "c d"; the second finds no semicolon, takes the rest and leaves
        // an empty string.
        std::string outs = c["out"];
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            auto semi = outs.find(';');
            const Words out = vectors::Words(outs.substr(0, semi));
            outs = semi == std::string::npos ? "" : outs.substr(semi + 1);
            // Each round count starts again from the input block, not from the previous count's
            // result.
            Bytes block(8);
            blockcore::Store32(block.data(), in[0]);
            blockcore::Store32(block.data() + 4, in[1]);
            blockcore::simple(sched.data(), block.data(), table.data(), 1, rounds[i], path);
            // The mode stores (N2, N1) of what the cycle returns.
            EXPECT_EQ(blockcore::Load32(block.data()), out[1]) << "rounds " << rounds[i];
            EXPECT_EQ(blockcore::Load32(block.data() + 4), out[0]) << "rounds " << rounds[i];
        }
        return;
    }

    // KeyWords copies 32 bytes unconditionally, so the key field must decode to at least that
    // many.
    const Words key = KeyWords(vectors::Hex(c["key"]));
    const Words enc = Schedule(key, blockcore::kEncryptMask);
    if (mode == "keywords") {
        EXPECT_EQ(Values(enc), vectors::Words(c["words"]));
        return;
    }
    if (mode == "imito") {
        const Bytes in = vectors::Hex(c["macinput"]);
        const Words mac = vectors::Words(c["mac"]);
        // The MAC runs 16 rounds and so needs 16 key words: the key twice, which is also how the
        // encryption schedule begins. Both forms must give the same MAC.
        Words macKey(key);
        macKey.insert(macKey.end(), key.begin(), key.end());
        // The cast gives both list elements one pointer type; enc is const and macKey is not, so
        // the list's type could not be deduced otherwise.
        for (const Words* k : {&enc, static_cast<const Words*>(&macKey)}) {
            // imito chains through the state, so each key form starts from zero.
            Word state[2] = {0, 0};
            blockcore::imito(k->data(), state, table.data(), in.data(), Word(in.size() / 8), 16,
                             path);
            EXPECT_EQ(blockcore::LoadWord(state, 0), mac[0]);
            EXPECT_EQ(blockcore::LoadWord(state, 1), mac[1]);
            if (c.Has("published_bytes")) {
                // The source's notation is a prefix of the state's bytes,
                // word 0 then word 1, each little-endian.
                Bytes state_bytes(8);
                blockcore::Store32(state_bytes.data(), mac[0]);
                blockcore::Store32(state_bytes.data() + 4, mac[1]);
                // rfind with position 0 returns 0 only when the string starts with the given text,
                // so a shortened published value still matches.
                EXPECT_EQ(HexOf(state_bytes).rfind(c["published_bytes"], 0), 0u) << c["published_bytes"];
            }
            if (c.Has("printed")) {
                char printed[16];
                // %lx drops leading zeros, so 0x00ab12cd prints as "ab12cd"; the expected text
                // must be in that form.
                std::snprintf(printed, sizeof printed, "%lx",
                              static_cast<unsigned long>(blockcore::LoadWord(state, 1)));
                EXPECT_EQ(printed, c["printed"]);
            }
        }
        return;
    }

    const Bytes plain = vectors::Hex(c["plain"]), cipher = vectors::Hex(c["cipher"]);
    const Word blocks = Word((plain.size() + 7) / 8);
    Bytes data = Padded(plain);
    if (mode == "simple") {
        blockcore::simple(enc.data(), data.data(), table.data(), blocks, 32, path);
        // The padded buffer is compared whole here, unlike in the stream modes, so these cases
        // must hold whole blocks.
        EXPECT_EQ(HexOf(data), HexOf(cipher));
        // Decryption is the same routine; only the order of the key words in the schedule differs.
        const Words dec = Schedule(key, blockcore::kDecryptMask);
        blockcore::simple(dec.data(), data.data(), table.data(), blocks, 32, path);
        EXPECT_EQ(HexOf(data), HexOf(plain));
        return;
    }
    const Bytes sync = vectors::Hex(c["synchro"]);
    // The state record is the synchro-message's block as it lies in memory.
    Word synchro[2];
    std::memcpy(synchro, sync.data(), sizeof synchro);
    data.resize(blocks * 8);
    if (mode == "gamma") {
        // Gamma is its own inverse: one routine turns plain into cipher and, from the same
        // starting state, cipher into plain.
        for (int direction = 0; direction < 2; ++direction) {
            Word state[2] = {synchro[0], synchro[1]};
            // The counter starts from the encrypted synchro-message, so this step must come before
            // gamma.
            blockcore::simple(enc.data(), state, table.data(), 1, 32, path);
            Bytes buf = Padded(direction ? cipher : plain);
            blockcore::gamma(enc.data(), state, table.data(), buf.data(), blocks, 32, path);
            // Cuts off the padding, which gamma has turned into keystream bytes.
            buf.resize(plain.size());
            EXPECT_EQ(HexOf(buf), HexOf(direction ? plain : cipher));
        }
        return;
    }
    if (mode == "gammaLE") {
        // Unlike gamma, the feedback modes take the synchro-message unencrypted.
        Word se[2] = {synchro[0], synchro[1]};
        blockcore::gammaLE(enc.data(), se, table.data(), data.data(), blocks, 32, path);
        Bytes got(data.begin(), data.begin() + plain.size());
        EXPECT_EQ(HexOf(got), HexOf(cipher));
        // Feedback uses the whole last block: decrypt what gammaLE wrote.
        Word sd[2] = {synchro[0], synchro[1]};
        blockcore::gammaLD(enc.data(), sd, table.data(), data.data(), blocks, 32, path);
        EXPECT_EQ(HexOf(Bytes(data.begin(), data.begin() + plain.size())), HexOf(plain));
        // Both directions chain on the ciphertext, so they must finish with the same state.
        EXPECT_EQ(se[0], sd[0]);
        EXPECT_EQ(se[1], sd[1]);
        return;
    }
    // A mode with no branch fails here instead of passing unchecked.
    ADD_FAILURE() << "unknown mode " << mode;
}

TEST_P(Vectors, EveryPathGivesThePublishedResult) {
    const auto& c = GetParam();
    const Bytes table = Expand(vectors::Hex(c["cht"]));
    for (const Path& p : PathsFor(table.data())) CheckCase(c, p);
}

// Every engine of the list one by one, forced, each over every published
// case and against the literal cycle on both kinds of table it takes (a
// byte table built from a case's table rotated is no longer 4-bit units),
// per call and on a prepared context, at block counts about its batches
// and runs; an engine the CPU lacks shows as skipped with its reason
// rather than as one path fewer.
class EngineVectors : public ::testing::TestWithParam<const blockcore::Engine*> {};

TEST_P(EngineVectors, PublishedCasesAndAnyTableEqualTheLiteralCycle) {
    const blockcore::Engine& e = *GetParam();
    const auto cases = vectors::LoadAll();
    // Stops the test before cases[0] is read from an empty list.
    ASSERT_FALSE(cases.empty());
    const Bytes nibbleTable = Expand(vectors::Hex(cases[0]["cht"]));
    Bytes byteTable(nibbleTable);
    // The rotation runs over all 1024 bytes, so each 256-byte row ends with the next row's first
    // entry: byteTable[255] is nibbleTable[256].
    std::rotate(byteTable.begin(), byteTable.begin() + 1, byteTable.end());
    if (!blockcore::Available(e, nibbleTable.data()) && !blockcore::Available(e, byteTable.data()))
        GTEST_SKIP() << "this CPU (or BLOCKCORE_CPU) has no " << e.needs;
    // A family the engine does not serve stays on Auto, so published cases of that family still
    // run.
    const Path forced{e.name, Forced(e)};
    for (const auto& c : cases) {
        const Bytes table = Expand(vectors::Hex(c["cht"]));
        if (blockcore::Available(e, table.data())) CheckCase(c, forced);
    }
    // The fixed seed makes the keys and data the same on every run.
    Rng rng(31);
    const Words sched = Schedule(rng.FillWords(8), blockcore::kEncryptMask);
    for (const Bytes* table : {&nibbleTable, static_cast<const Bytes*>(&byteTable)}) {
        if (!blockcore::Available(e, table->data())) continue;
        for (Word blocks : {1u, 3u, 4u, 31u, 64u, 2048u}) {
            const Bytes plain = rng.Fill(8 * blocks);
            for (const Routine& r : kRoutines) {
                // Without this skip Auto would choose the engine for an unserved family, and the
                // comparison would say nothing about e.
                if (!(e.families & (r.serial ? blockcore::kSerial : blockcore::kParallel))) continue;
                SCOPED_TRACE(std::string(r.name) + " " + std::to_string(blocks) + " blocks");
                Bytes want(plain), got(plain), prepared(plain);
                Word ws[2] = {1, 2}, gs[2] = {1, 2}, ps[2] = {1, 2};
                r.call(sched.data(), ws, table->data(), want.data(), blocks, r.rounds, Literal());
                r.call(sched.data(), gs, table->data(), got.data(), blocks, r.rounds, forced);
                EXPECT_EQ(HexOf(got), HexOf(want)) << "per call";
                // imito leaves its data unchanged, so for it these state checks, not the buffer
                // comparison, carry the result.
                EXPECT_EQ(gs[0], ws[0]);
                EXPECT_EQ(gs[1], ws[1]);
                Contexts contexts;
                r.Prepare(contexts, sched.data(), table->data(), r.rounds, forced);
                // Confirms that the context holds the engine under test; a match from another
                // engine would prove nothing.
                ASSERT_EQ(r.serial ? contexts.serial.engine : contexts.parallel.engine, &e) << "prepared as asked";
                r.onContext(contexts, ps, prepared.data(), blocks);
                EXPECT_EQ(HexOf(prepared), HexOf(want)) << "prepared";
                EXPECT_EQ(ps[0], ws[0]);
                EXPECT_EQ(ps[1], ws[1]);
            }
        }
    }
}

// Google Test accepts only letters, digits and underscores here, and names must be unique, so
// engine names must fit that as they are.
std::string EngineName(const ::testing::TestParamInfo<const blockcore::Engine*>& info) { return info.param->name; }

// The two EngineList calls must give iterators into the same range.
INSTANTIATE_TEST_SUITE_P(List, EngineVectors, ::testing::ValuesIn(blockcore::EngineList().begin(),
                                                                   blockcore::EngineList().end()),
                         EngineName);

TEST(VectorTables, ChtFilesMatchTheVectorsAndIdentityExpandsToIdentity) {
    int seen = 0;
    for (const auto& c : vectors::LoadAll()) {
        const Bytes file = vectors::ReadFile(vectors::Dir() + "/" + c["table"] + ".cht");
        EXPECT_EQ(HexOf(file), c["cht"]) << c["case"];
        ++seen;
    }
    // With no cases loaded, the loop above would check nothing and still pass.
    EXPECT_GT(seen, 0);
    const Bytes id = Expand(vectors::ReadFile(vectors::Dir() + "/identity.cht"));
    // The expanded table is four rows of 256 entries, so id[300] must be 44.
    for (std::size_t k = 0; k < id.size(); ++k) ASSERT_EQ(id[k], k % 256) << k;
}

// Replacing characters can make two names equal, as with "a-b" and "a.b"; the index at the end
// keeps them distinct.
std::string CaseName(const ::testing::TestParamInfo<vectors::Case>& info) {
    std::string n = info.param["case"];
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Published, Vectors, ::testing::ValuesIn(vectors::LoadAll()), CaseName);

}  // namespace
