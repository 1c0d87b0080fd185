// Words, blocks and their byte order.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace blockcore {

using Word = std::uint32_t;

// A round count known at compile time (the utility's fixed form) or a plain
// Word (the library form): the kernel is written once over either.
template <Word N>
using Fixed = std::integral_constant<Word, N>;

// Words are little-endian in memory.  On a little-endian host that is one
// plain access, which compilers do not always find in the byte form.
inline Word Load32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    return Word(p[0]) | Word(p[1]) << 8 | Word(p[2]) << 16 | Word(p[3]) << 24;
}

inline void Store32(std::uint8_t* p, Word w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, sizeof w);
        return;
    }
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}

// Key, schedule and state words lie in memory as every word does, little-
// endian: the 32 bytes of a key file are the key words on every host, and a
// state record is the block that simple encrypts in place.  On a
// little-endian host these are plain word accesses.
inline Word LoadWord(const Word* words, std::size_t i) {
    return Load32(reinterpret_cast<const std::uint8_t*>(words + i));
}

inline void StoreWord(Word* words, std::size_t i, Word w) {
    Store32(reinterpret_cast<std::uint8_t*>(words + i), w);
}

inline Word Rotl11(Word x) { return x << 11 | x >> 21; }

struct Pair {
    Word n1, n2;
};

constexpr std::size_t kBlockBytes = 8;

// Zeroes n bytes at p so that the compiler cannot leave it out: what a call
// kept of round keys or tables on its stack does not outlive it.
// The C library's memset, called through a pointer the compiler cannot
// see through: it is not left out, and it is the fast one (compilers write
// a small memset inline as a string instruction that is slow to start).
inline void Wipe(void* p, std::size_t n) {
    static void* (*const volatile set)(void*, int, std::size_t) = std::memset;
    set(p, 0, n);
    asm volatile("" : : "r"(p) : "memory");
}

// What a check of the CPU found, asked once: detect() gives the bits, kept
// with bit 31 set.  The slot is set up at compile time, so that nothing of
// the C++ runtime is needed (the Windows DLL has none), and threads that
// ask at once store the same bits.
template <class Detect>
inline std::uint32_t AskedOnce(std::atomic<std::uint32_t>& slot, Detect detect) {
    std::uint32_t bits = slot.load(std::memory_order_relaxed);
    if (!bits) {
        bits = detect() | 0x80000000u;
        slot.store(bits, std::memory_order_relaxed);
    }
    return bits;
}

// GCC for Windows keeps the stack aligned to 16 bytes only, and a function
// that spills 64-byte vectors aligns its frame by hand: the AVX-512
// engines' frames are larger there, and the wipes after them reach this
// much further.
#if defined(_WIN32)
constexpr std::size_t kHandAlignedFrameBytes = 2048;
#else
constexpr std::size_t kHandAlignedFrameBytes = 0;
#endif

// The most a wipe below the caller's frame reaches: the deepest engine's
// scratch (engine.hpp) with room to spare.
constexpr std::size_t kStackWipeBytes = 6144 + kHandAlignedFrameBytes;

// Zeroes bytes (at most kStackWipeBytes) of the stack just below the
// caller's frame, where the functions it called kept their locals and the
// registers they spilled: called right after them, it wipes what no name
// reaches.
[[gnu::noinline]] inline void WipeStackBelow(std::size_t bytes) {
    std::uint8_t area[kStackWipeBytes];
    if (bytes > sizeof area) bytes = sizeof area;
    Wipe(area + sizeof area - bytes, bytes);
}

// The same over a size known at compile time, for a caller whose frames
// below reach further (the utility's run).
template <std::size_t Bytes>
[[gnu::noinline]] void WipeStackBelow() {
    std::uint8_t area[Bytes];
    Wipe(area, sizeof area);
}

}  // namespace blockcore
