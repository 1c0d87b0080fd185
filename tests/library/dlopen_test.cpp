// Loads libblockcore.so as a client program would and calls it by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blockcore.h"
#include "kernel_test_util.hpp"
#include "vectors.hpp"

namespace {

struct Library {
    void* handle = dlopen(BLOCKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <class F>
    F* Get(const char* name) {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};

TEST(Library, LoadsAndFindsTheSevenRoutines) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : {"gamma", "gammaLD", "gammaLE", "simple", "imito", "ExpCht", "ExpandKey"})
        EXPECT_NE(lib.Get<void>(name), nullptr) << name;
    for (const char* name : {"BaseCycle", "ShuffleBlocks", "_ZN9blockcore6ExpChtEPKhPh"})
        EXPECT_EQ(lib.Get<void>(name), nullptr) << name << " must stay inside the library";
}

// The end-to-end use of a client: table, schedules, each mode buffer by
// buffer, the MAC, all through the loaded library, against the vectors.
TEST(Library, PublishedVectorsThroughTheLoadedLibrary) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto expCht = lib.Get<decltype(::ExpCht)>("ExpCht");
    auto expandKey = lib.Get<decltype(::ExpandKey)>("ExpandKey");
    auto simpleFn = lib.Get<decltype(::simple)>("simple");
    auto gammaFn = lib.Get<decltype(::gamma)>("gamma");
    auto gammaLE = lib.Get<decltype(::gammaLE)>("gammaLE");
    auto gammaLD = lib.Get<decltype(::gammaLD)>("gammaLD");
    auto imitoFn = lib.Get<decltype(::imito)>("imito");
    int checked = 0;
    for (const auto& c : vectors::LoadAll()) {
        const std::string mode = c["mode"];
        if (!c.Has("key") || mode == "keywords" || mode == "cycle") continue;
        SCOPED_TRACE(c["case"]);
        unsigned char table[1024];
        expCht(vectors::Hex(c["cht"]).data(), table);
        const auto keyBytes = vectors::Hex(c["key"]);
        const auto key = testutil::KeyWords(keyBytes);
        uint32_t enc[32], dec[32];
        expandKey(key.data(), enc, 8, 4, 8);
        expandKey(key.data(), dec, 8, 4, 14);
        if (mode == "imito") {
            auto in = vectors::Hex(c["macinput"]);
            uint32_t state[2] = {0, 0};
            // One block per call: the state carries over.
            for (std::size_t i = 0; i < in.size(); i += 8) imitoFn(enc, state, table, &in[i], 1, 16);
            EXPECT_EQ(state[0], vectors::Words(c["mac"])[0]);
            EXPECT_EQ(state[1], vectors::Words(c["mac"])[1]);
            ++checked;
            continue;
        }
        auto plain = vectors::Hex(c["plain"]);
        const auto cipher = vectors::Hex(c["cipher"]);
        const std::size_t bytes = plain.size();
        plain.resize((bytes + 7) / 8 * 8);
        auto data = plain;
        const uint32_t blocks = uint32_t(data.size() / 8);
        if (mode == "simple") {
            simpleFn(enc, data.data(), table, blocks, 32);
            EXPECT_EQ(testutil::HexOf(data), testutil::HexOf(cipher));
            simpleFn(dec, data.data(), table, blocks, 32);
        } else {
            const auto s = vectors::Hex(c["synchro"]);
            uint32_t state[2] = {blockcore::Load32(s.data()), blockcore::Load32(s.data() + 4)};
            uint32_t state2[2] = {state[0], state[1]};
            if (mode == "gamma") simpleFn(enc, state, table, 1, 32);
            for (uint32_t i = 0; i < blocks; ++i)
                (mode == "gamma" ? gammaFn : gammaLE)(enc, state, table, &data[8 * i], 1, 32);
            EXPECT_EQ(testutil::HexOf(data.data(), bytes), testutil::HexOf(cipher));
            if (mode == "gamma") {
                simpleFn(enc, state2, table, 1, 32);
                gammaFn(enc, state2, table, data.data(), blocks, 32);
            } else {
                gammaLD(enc, state2, table, data.data(), blocks, 32);
            }
        }
        EXPECT_EQ(testutil::HexOf(data.data(), bytes), testutil::HexOf(plain.data(), bytes));
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

}  // namespace
