// The published vectors through the seven exported routines as a client
// calls them: the table, both schedules, each mode one block per call one
// way and whole buffers back, and the MAC block by block.  The Linux test
// calls the loaded libblockcore.so, the Windows test blockcore.dll.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vectors.hpp"

struct ClientApi {
    using Mode = std::function<void(const uint32_t*, uint32_t*, const unsigned char*, void*, uint32_t, uint32_t)>;
    std::function<void(const unsigned char*, unsigned char*)> ExpCht;
    std::function<void(const uint32_t*, uint32_t*, uint32_t, int32_t, uint32_t)> ExpandKey;
    std::function<void(const uint32_t*, void*, const unsigned char*, uint32_t, uint32_t)> simple;
    Mode gamma, gammaLE, gammaLD;
    std::function<void(const uint32_t*, uint32_t*, const unsigned char*, const void*, uint32_t, uint32_t)> imito;
};

// check(ok, what) takes each result; returns the number of cases run.
inline int CheckPublishedVectors(const ClientApi& api, const std::function<void(bool, const std::string&)>& check,
                                 const std::string& label = "") {
    auto le = [](const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; };
    int checked = 0;
    for (const auto& c : vectors::LoadAll()) {
        const std::string mode = c["mode"], name = c["case"] + label;
        if (!c.Has("key") || mode == "keywords" || mode == "cycle") continue;
        unsigned char table[1024];
        api.ExpCht(vectors::Hex(c["cht"]).data(), table);
        const auto keyBytes = vectors::Hex(c["key"]);
        std::uint32_t key[8], enc[32], dec[32];
        std::memcpy(key, keyBytes.data(), sizeof key);  // words lie little-endian on every host
        api.ExpandKey(key, enc, 8, 4, 8);
        api.ExpandKey(key, dec, 8, 4, 14);
        ++checked;
        if (mode == "imito") {
            auto in = vectors::Hex(c["macinput"]);
            std::uint32_t state[2] = {0, 0};
            // One block per call: the state carries over.
            for (std::size_t i = 0; i < in.size(); i += 8) api.imito(enc, state, table, &in[i], 1, 16);
            const auto* m = reinterpret_cast<const std::uint8_t*>(state);
            check(std::vector<std::uint32_t>{le(m), le(m + 4)} == vectors::Words(c["mac"]), name + " mac");
            continue;
        }
        auto plain = vectors::Hex(c["plain"]);
        const auto cipher = vectors::Hex(c["cipher"]);
        const std::size_t bytes = plain.size();
        plain.resize((bytes + 7) / 8 * 8);
        auto data = plain;
        const auto blocks = std::uint32_t(data.size() / 8);
        auto same = [&](const std::vector<std::uint8_t>& want) {
            return std::equal(want.begin(), want.begin() + std::ptrdiff_t(bytes), data.begin());
        };
        if (mode == "simple") {
            api.simple(enc, data.data(), table, blocks, 32);
            check(same(cipher), name + " simple");
            api.simple(dec, data.data(), table, blocks, 32);
        } else {
            const auto s = vectors::Hex(c["synchro"]);
            std::uint32_t state[2], state2[2];
            std::memcpy(state, s.data(), sizeof state);
            std::memcpy(state2, s.data(), sizeof state2);
            const ClientApi::Mode& forth = mode == "gamma" ? api.gamma : api.gammaLE;
            const ClientApi::Mode& back = mode == "gamma" ? api.gamma : api.gammaLD;
            if (mode == "gamma") api.simple(enc, state, table, 1, 32);
            for (std::uint32_t i = 0; i < blocks; ++i) forth(enc, state, table, &data[8 * i], 1, 32);
            check(same(cipher), name + " " + mode);
            if (mode == "gamma") api.simple(enc, state2, table, 1, 32);
            back(enc, state2, table, data.data(), blocks, 32);
        }
        check(same(plain), name + " back");
    }
    return checked;
}
