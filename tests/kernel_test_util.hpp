// Helpers shared by the kernel tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "cycle.hpp"
#include "engine.hpp"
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

// An engine of each family, forced by the tests: one entry runs the
// parallel routines on its parallel engine and the serial ones on its
// serial engine (null: Auto).
struct Path {
    const char* name;
    blockcore::Engines engines;
    operator blockcore::Engines() const { return engines; }
};

inline const char* PathName(const Path& p) { return p.name; }

// An engine forced for each family it serves, Auto for the other.
inline blockcore::Engines Forced(const blockcore::Engine& e) {
    blockcore::Engines out;
    if (e.families & blockcore::kParallel) out.parallel = &e;
    if (e.families & blockcore::kSerial) out.serial = &e;
    return out;
}

// The literal cycle for both families: the reference.
inline blockcore::Engines Literal() {
    const blockcore::Engine* plain = blockcore::FindEngine("plain");
    return {plain, plain};
}

// Auto, the literal cycle, then every engine of the list that can run here
// with this table.
inline std::vector<Path> PathsFor(const std::uint8_t* table) {
    std::vector<Path> out = {{"auto", {}}, {"plain", Literal()}};
    for (const blockcore::Engine* e : blockcore::EngineList())
        if (e != Literal().parallel && blockcore::Available(*e, table)) out.push_back({e->name, Forced(*e)});
    return out;
}

// Every routine of the kernel in one table, for the tests, the fuzzer and
// the benchmarks: called per call, on contexts prepared beforehand, and in
// the utility's fixed form.
struct Contexts {
    blockcore::ParallelContext parallel;
    blockcore::SerialContext serial;
};

using blockcore::Engines;
using blockcore::ParallelContext;
using blockcore::SerialContext;
using blockcore::Word;
using Data = std::uint8_t*;

// Adapters that give every routine the table's two signatures.
template <void (*F)(const Word*, void*, const std::uint8_t*, Word, Word, Engines)>
void PerCall(const Word* k, Word*, const std::uint8_t* t, Data d, Word n, Word r, Engines e) { F(k, d, t, n, r, e); }
template <void (*F)(const Word*, Word*, const std::uint8_t*, void*, Word, Word, Engines)>
void PerCall(const Word* k, Word* s, const std::uint8_t* t, Data d, Word n, Word r, Engines e) { F(k, s, t, d, n, r, e); }
template <void (*F)(const Word*, Word*, const std::uint8_t*, const void*, Word, Word, Engines)>
void PerCall(const Word* k, Word* s, const std::uint8_t* t, Data d, Word n, Word r, Engines e) { F(k, s, t, d, n, r, e); }
template <void (*F)(const ParallelContext&, void*, Word)>
void OnContext(const Contexts& c, Word*, Data d, Word n) { F(c.parallel, d, n); }
template <void (*F)(const ParallelContext&, Word*, void*, Word)>
void OnContext(const Contexts& c, Word* s, Data d, Word n) { F(c.parallel, s, d, n); }
template <void (*F)(const SerialContext&, Word*, void*, Word)>
void OnContext(const Contexts& c, Word* s, Data d, Word n) { F(c.serial, s, d, n); }
template <void (*F)(const SerialContext&, Word*, const void*, Word)>
void OnContext(const Contexts& c, Word* s, Data d, Word n) { F(c.serial, s, d, n); }

struct Routine {
    const char* name;
    bool serial;  // gammaLE and imito: one chain of blocks
    Word rounds;  // the utility's round count
    void (*call)(const Word* schedule, Word* state, const std::uint8_t* table, Data data, Word blocks, Word rounds,
                 Engines e);
    void (*onContext)(const Contexts& c, Word* state, Data data, Word blocks);
    void (*onFixed)(const Contexts& c, Word* state, Data data, Word blocks);

    // Makes c ready for this routine (the family's context only).
    void Prepare(Contexts& c, const Word* schedule, const std::uint8_t* table, Word r, Engines e = {}) const {
        if (serial)
            blockcore::Prepare(c.serial, schedule, table, r, e.serial);
        else
            blockcore::Prepare(c.parallel, schedule, table, r, e.parallel);
    }
};

namespace bc = blockcore;
namespace bf = blockcore::fixed;
inline const Routine kRoutines[] = {
    {"simple", false, 32, PerCall<bc::simple>, OnContext<bc::simple>, OnContext<bf::simple>},
    {"gamma", false, 32, PerCall<bc::gamma>, OnContext<bc::gamma>, OnContext<bf::gamma>},
    {"gammaLE", true, 32, PerCall<bc::gammaLE>, OnContext<bc::gammaLE>, OnContext<bf::gammaLE>},
    {"gammaLD", false, 32, PerCall<bc::gammaLD>, OnContext<bc::gammaLD>, OnContext<bf::gammaLD>},
    {"imito", true, 16, PerCall<bc::imito>, OnContext<bc::imito>, OnContext<bf::imito>},
};

// Key, schedule and state words lie in memory little-endian, as the key
// file's bytes do: these move between that form and the words' values.
inline Words KeyWords(const Bytes& key) {
    Words k(8);
    std::memcpy(k.data(), key.data(), 32);
    return k;
}

inline Words Values(const Words& memory) {
    Words v(memory.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = blockcore::LoadWord(memory.data(), i);
    return v;
}

inline Words InMemory(const Words& values) {
    Words m(values.size());
    for (std::size_t i = 0; i < m.size(); ++i) blockcore::StoreWord(m.data(), i, values[i]);
    return m;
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
