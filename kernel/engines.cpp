// The engines, in Auto's order of preference: Auto takes the first that
// runs on this CPU with this table and whose own check takes the call.
// Adding an engine is its file, its line here and its line in the build;
// an engine this build cannot compile has no line in it.
#include "engine.hpp"
#include "public.hpp"

namespace blockcore {

extern const Engine kBytes512Engine, kShuffle512Engine, kShuffleEngine, kRowchainEngine, kPermuteEngine,
    kSimdEngine, kRowsEngine, kPlainEngine, kWideEngine, kBextrEngine, kChainEngine, kScalarEngine,
    kBitslicedEngine, kPackedEngine;

namespace {

const Engine* const kEngines[] = {
#if defined(__x86_64__)
    &kBytes512Engine,
    &kShuffle512Engine,
#endif
#if defined(__x86_64__) || defined(__i386__)
    &kShuffleEngine,
    &kRowchainEngine,
#endif
#if defined(__x86_64__)
    &kPermuteEngine,
#endif
#if defined(__x86_64__) || defined(__i386__)
    &kSimdEngine,
    &kRowsEngine,
#endif
    &kPlainEngine,
    &kWideEngine,
#if defined(__x86_64__) || defined(__i386__)
    &kBextrEngine,
#endif
    &kChainEngine,
    &kScalarEngine,
    // Constant time on every CPU; after the engines that take every call,
    // so that Auto does not take them yet.
    &kBitslicedEngine,
    &kPackedEngine,
};

}  // namespace

std::span<const Engine* const> EngineList() { return kEngines; }

bool Choice::FourBit() {
    if (fourBit < 0) {
        bool yes = false;
        bool asked = false;
        const std::uint32_t features = CpuFeatures();
        for (const Engine* e : kEngines)
            if (e->splitNibbles && (features & e->cpu) == e->cpu) {
                yes = e->splitNibbles(table, nibbles);
                asked = true;
                break;
            }
        if (!asked) yes = SplitNibbles(table, nibbles);
        // Whether the table is made of 4-bit units chooses the engine:
        // the one fact about a secret that may.
        Public(yes);
        fourBit = yes ? 1 : 0;
    }
    return fourBit == 1;
}

Choice::~Choice() {
    if (fourBit >= 0) Wipe(&nibbles, sizeof nibbles);
}

namespace {

// Runs, with the CPU's features asked once for a walk of the list.
bool RunsOn(std::uint32_t features, const Engine& e, Family family, Choice& choice) {
    return (e.families & FamilyBit(family)) && (features & e.cpu) == e.cpu &&
           (e.tables == Tables::Any || choice.FourBit());
}

}  // namespace

bool Runs(const Engine& e, Family family, Choice& choice) { return RunsOn(CpuFeatures(), e, family, choice); }

const Engine& AutoEngine(Choice& choice) {
    const std::uint32_t features = CpuFeatures();
    for (const Engine* e : kEngines)
        if (RunsOn(features, *e, choice.family, choice) && (!e->autoTakes || e->autoTakes(choice))) return *e;
    // Not reached: an engine of each family takes every call.
    return kPlainEngine;
}

const Engine* FindEngine(const char* name) {
    for (const Engine* e : kEngines) {
        const char* a = e->name;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return e;
    }
    return nullptr;
}

bool Available(const Engine& engine, const std::uint8_t* table) {
    for (const Family f : {Family::Parallel, Family::Serial}) {
        Choice choice(f, kPreparedBlocks, table);
        if (Runs(engine, f, choice)) return true;
    }
    return false;
}

bool ConstantTime(Family family, const std::uint8_t* table) {
    // The block counts at which some engine's check changes its answer.
    for (const Word blocks : {Word(1), Word(2), kFewBlocks, kPreparedBlocks}) {
        Choice choice(family, blocks, table);
        if (!AutoEngine(choice).constantTime) return false;
    }
    return true;
}

}  // namespace blockcore
