// Helpers shared by the kernel tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cycle.hpp"
#include "kernel.hpp"

namespace testutil {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

inline std::string HexOf(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}
inline std::string HexOf(const Bytes& v) { return HexOf(v.data(), v.size()); }

inline const char* PathName(blockcore::Path p) {
    switch (p) {
        case blockcore::Path::Auto: return "auto";
        case blockcore::Path::Plain: return "plain";
        case blockcore::Path::Scalar: return "scalar";
        case blockcore::Path::Shuffle: return "shuffle";
        case blockcore::Path::Extract: return "extract";
    }
    return "?";
}

inline std::vector<blockcore::Path> PathsFor(const std::uint8_t* table) {
    std::vector<blockcore::Path> out;
    for (auto p : {blockcore::Path::Auto, blockcore::Path::Plain, blockcore::Path::Scalar,
                   blockcore::Path::Shuffle, blockcore::Path::Extract})
        if (blockcore::PathAvailable(p, table)) out.push_back(p);
    return out;
}

inline Words KeyWords(const Bytes& key) {
    Words k(8);
    for (int i = 0; i < 8; ++i) k[i] = blockcore::Load32(key.data() + 4 * i);
    return k;
}

inline Words Schedule(const Words& key, std::uint32_t mask) {
    Words s(32);
    blockcore::ExpandKey(key.data(), s.data(), 8, 4, mask);
    return s;
}

inline Bytes Expand(const Bytes& compact) {
    Bytes t(1024);
    blockcore::ExpCht(compact.data(), t.data());
    return t;
}

// A simple xorshift generator: the tests must not depend on the library's
// random engines.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::uint32_t Below(std::uint32_t n) { return std::uint32_t(Next() % n); }
    Bytes Fill(std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = std::uint8_t(Next() >> 24);
        return b;
    }
    Words FillWords(std::size_t n) {
        Words w(n);
        for (auto& x : w) x = std::uint32_t(Next() >> 16);
        return w;
    }
};

}  // namespace testutil
