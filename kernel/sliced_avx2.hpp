// The byte-sliced engines on AVX2 (simd.cpp for tables of 4-bit units,
// rows.cpp for any table), the parts they share.  32 blocks go through the
// cycle together: byte j of N1 (of N2) of all 32 blocks forms one 32-byte
// plane.  A round adds the round key byte by byte with carries, then looks
// each byte of the sum up (each engine its own way) with its rotation by
// 11 folded in.  Planes are kept with their top bit flipped, which XOR
// carries through unchanged, so that the carry of the key addition is a
// signed compare.
//
// Constant time: the table lives in registers as shuffle rows and the key
// as broadcast bytes, so no branch and no memory address depends on the
// key, the table or the data; a batch short of 32 blocks is padded.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "batches.hpp"
#include "block.hpp"
#include "engine.hpp"
#include "fused.hpp"

namespace blockcore {

// A round key as bytes: the key byte plus 0x80 and the carry threshold.
struct SimdRoundKey {
    std::uint8_t add[4];
    std::uint8_t limit[4];
};

// The engines' form of a table and a schedule: for 4-bit tables the
// shuffle tables (each 16-entry row twice, one per 128-bit lane, ready to
// load), for any table its rows (byte table j as 16 rows of 16 entries,
// row h holding the entries whose high half is h, each entry rotated left
// by 3 within its byte); and the keys of the first kSimdKeyRounds rounds
// (longer schedules are read in pieces as they run).
constexpr Word kSimdKeyRounds = 256;
struct SimdTable {
    alignas(32) std::uint8_t a[4][32];
    alignas(32) std::uint8_t b[4][32];
    alignas(32) std::uint8_t c[4][32];
    alignas(16) std::uint8_t rows[4][16][16];
    SimdRoundKey keys[kSimdKeyRounds];
};
static_assert(sizeof(SimdTable) <= kParallelStateBytes);

// How deep below the descriptor's run a run of either form writes, a long
// schedule's pieces aside (they wipe their own).
constexpr std::size_t kSlicedScratchBytes = 1792;

namespace {

constexpr std::size_t kBatch = 32;  // blocks per batch

// A shuffle table row as the engine loads it.
__attribute__((target("avx2"))) inline __m256i Row(const std::uint8_t (&row)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
}

// In-lane 8x8 transpose of 16-bit elements; it is its own inverse.
__attribute__((target("avx2"))) inline void Transpose(__m256i r[8]) {
    __m256i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    b[0] = _mm256_unpacklo_epi32(a[0], a[2]);
    b[1] = _mm256_unpackhi_epi32(a[0], a[2]);
    b[2] = _mm256_unpacklo_epi32(a[1], a[3]);
    b[3] = _mm256_unpackhi_epi32(a[1], a[3]);
    b[4] = _mm256_unpacklo_epi32(a[4], a[6]);
    b[5] = _mm256_unpackhi_epi32(a[4], a[6]);
    b[6] = _mm256_unpacklo_epi32(a[5], a[7]);
    b[7] = _mm256_unpackhi_epi32(a[5], a[7]);
    for (int i = 0; i < 4; ++i) {
        r[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        r[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

// 256 bytes of blocks -> planes p[0..7] (byte position 0..7 of a block), top
// bits flipped.  Within a lane the two blocks' bytes are first interleaved
// so that each 16-bit element holds one byte position of both.
__attribute__((target("avx2"))) inline void Load(const std::uint8_t* src, __m256i p[8]) {
    const __m256i gather = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                            0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    for (int r = 0; r < 8; ++r)
        p[r] = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * r)), gather);
    Transpose(p);
    for (int r = 0; r < 8; ++r) p[r] = _mm256_xor_si256(p[r], flip);
}

__attribute__((target("avx2"))) inline void Store(std::uint8_t* dst, __m256i p[8]) {
    const __m256i scatter = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                             0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    for (int r = 0; r < 8; ++r) p[r] = _mm256_xor_si256(p[r], flip);
    Transpose(p);
    for (int r = 0; r < 8; ++r)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * r),
                            _mm256_shuffle_epi8(p[r], scatter));
}

// Round keys as bytes: for each byte j, the key byte plus 0x80 (undoing
// the flip while adding) and the flipped carry threshold 255 - k; byte by
// byte these are k ^ 0x80 and k ^ 0x7F.  Eight keys at a time, for a
// per-call preparation makes them at every call.
__attribute__((target("avx2"))) void PrepareKeys(const Word* schedule, Word rounds, SimdRoundKey* keys) {
    static_assert(sizeof(SimdRoundKey) == 8);
    const __m256i add = _mm256_set1_epi32(int(0x80808080u)), limit = _mm256_set1_epi32(0x7F7F7F7F);
    Word i = 0;
    for (; i + 8 <= rounds; i += 8) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(schedule + i));
        const __m256i a = _mm256_xor_si256(k, add), l = _mm256_xor_si256(k, limit);
        // (add, limit) pairs: keys 0, 1, 4, 5 and 2, 3, 6, 7, then in order.
        const __m256i low = _mm256_unpacklo_epi32(a, l), high = _mm256_unpackhi_epi32(a, l);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + i + 4), _mm256_permute2x128_si256(low, high, 0x31));
    }
    for (; i < rounds; ++i) {
        const Word k = LoadWord(schedule, i);
        Store32(keys[i].add, k ^ 0x80808080u);
        Store32(keys[i].limit, k ^ 0x7F7F7F7Fu);
    }
}

// A MAC in the shadow takes a block between rounds: its chain and the
// batch's shuffles run side by side.  At least one block for each of the
// batch's, all before the batch is stored.
// Byte j of the sum looked up by rows: row h is kept where the high half
// of the sum is h.  The index of row h is the sum with its high half XORed
// with h, plus 0x70 with unsigned saturation: the low half below 0x80 where
// the high half was h, and 0x80 or more (a zero from the shuffle)
// everywhere else.
__attribute__((target("avx2"))) inline __m256i ByRows(const std::uint8_t (&rows)[16][16], __m256i sum) {
    const __m256i lift = _mm256_set1_epi8(0x70);
    __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int h = 0; h < 16; ++h) {
        const __m256i row = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[h])));
        const __m256i index = _mm256_adds_epu8(_mm256_xor_si256(sum, _mm256_set1_epi8(char(h << 4))), lift);
        acc[h & 1] = _mm256_or_si256(acc[h & 1], _mm256_shuffle_epi8(row, index));
    }
    return _mm256_or_si256(acc[0], acc[1]);
}

template <bool Rows, class Shadow>
[[gnu::noinline]] __attribute__((target("avx2"))) void Batch(const SimdRoundKey* keys, Word rounds, const SimdTable& t,
                                           std::uint8_t* blocks, Shadow& shadow) {
    __m256i p[8];
    Load(blocks, p);
    __m256i* n1 = p;
    __m256i* n2 = p + 4;
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (Word i = 0; i < rounds; ++i) {
        shadow.Step();
        const SimdRoundKey& k = keys[i];
        // Sum = N1 + K with the carry running up from byte 0.  With x the
        // flipped byte, x > limit (signed) is a carry out of x + k alone, and
        // x == limit a carry out only when one comes in.
        __m256i sum[4], carry;
        {
            const __m256i lim = _mm256_set1_epi8(char(k.limit[0]));
            sum[0] = _mm256_add_epi8(n1[0], _mm256_set1_epi8(char(k.add[0])));
            carry = _mm256_cmpgt_epi8(n1[0], lim);
        }
        for (int j = 1; j < 4; ++j) {
            const __m256i x = n1[j];
            sum[j] = _mm256_sub_epi8(_mm256_add_epi8(x, _mm256_set1_epi8(char(k.add[j]))), carry);
            if (j < 3) {
                const __m256i lim = _mm256_set1_epi8(char(k.limit[j]));
                carry = _mm256_or_si256(_mm256_cmpgt_epi8(x, lim),
                                        _mm256_and_si256(carry, _mm256_cmpeq_epi8(x, lim)));
            }
        }
        __m256i out[4];
        if constexpr (Rows) {
            // Entries rotated by 3: output byte m is the top five bits of
            // byte m-1's and the low three of byte m-2's.
            __m256i r[4];
            for (int j = 0; j < 4; ++j) r[j] = ByRows(t.rows[j], sum[j]);
            const __m256i top = _mm256_set1_epi8(char(0xF8));
            for (int m = 0; m < 4; ++m) {
                const __m256i r1 = r[(m + 3) & 3], r2 = r[(m + 2) & 3];
                out[m] = _mm256_xor_si256(r2, _mm256_and_si256(_mm256_xor_si256(r1, r2), top));
            }
        } else {
            __m256i l[4], h[4];
            for (int j = 0; j < 4; ++j) {
                l[j] = _mm256_and_si256(sum[j], low);
                h[j] = _mm256_and_si256(_mm256_srli_epi16(sum[j], 4), low);
            }
            for (int m = 0; m < 4; ++m) {
                const int j2 = (m + 2) & 3, j1 = (m + 3) & 3;
                out[m] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(Row(t.a[j2]), h[j2]),
                                                         _mm256_shuffle_epi8(Row(t.b[j1]), l[j1])),
                                         _mm256_shuffle_epi8(Row(t.c[j1]), h[j1]));
            }
        }
        for (int m = 0; m < 4; ++m) {
            const __m256i next = _mm256_xor_si256(out[m], n2[m]);
            n2[m] = n1[m];
            n1[m] = next;
        }
    }
    for (Word i = rounds; i < kBatch; ++i) shadow.Step();
    // The mode's output block is (N2, N1).
    __m256i q[8] = {n2[0], n2[1], n2[2], n2[3], n1[0], n1[1], n1[2], n1[3]};
    Store(blocks, q);
}

// More rounds than prepared keys: the cycle in pieces of kSimdKeyRounds.
// A piece ends with (N2, N1) stored, so the halves swap back before the
// next.
template <bool Rows>
[[gnu::noinline]] void LongBatch(const SimdTable& table, const Word* schedule, Word rounds, std::uint8_t* work) {
    SimdRoundKey more[kSimdKeyRounds];
    for (Word done = 0; done < rounds;) {
        const Word piece = rounds - done < kSimdKeyRounds ? rounds - done : kSimdKeyRounds;
        const SimdRoundKey* keys = table.keys;
        if (done) {
            PrepareKeys(schedule + done, piece, more);
            keys = more;
            for (std::size_t b = 0; b < kBatch; ++b) {
                Word w[2];
                std::memcpy(w, work + 8 * b, 8);
                std::swap(w[0], w[1]);
                std::memcpy(work + 8 * b, w, 8);
            }
        }
        NoShadow none;
        Batch<Rows>(keys, piece, table, work, none);
        done += piece;
    }
    Wipe(more, sizeof more);
    // What the batches spilled below this frame: the long cycle's own,
    // so that the entry point's wipe need not reach past its keys.
    WipeStackBelow(1536);
}

template <bool Rows, class Shadow>
__attribute__((target("avx2"))) void BlocksWith(const SimdTable& table, const Word* schedule, Word rounds,
                                                std::uint8_t* p, std::size_t count, Shadow& shadow) {
    PaddedBatches<kBatch>(p, count, [&](std::uint8_t* work) {
        if (rounds <= kSimdKeyRounds) {
            Batch<Rows>(table.keys, rounds, table, work, shadow);
        } else {
            // The long cycle takes no MAC between its pieces: the MAC's
            // blocks go first, before anything is stored.
            for (std::size_t b = 0; b < kBatch; ++b) shadow.Step();
            LongBatch<Rows>(table, schedule, rounds, work);
        }
    });
}

}  // namespace

// The descriptor's run.  The shuffle rows, planes and keys that Batch
// spilled, and the MAC's state and data beside them, are wiped after the
// run (kSlicedScratchBytes): the rows form takes a frame of 0.8-1.1 KiB in
// 64-bit builds, each form up to 1.3 KiB in 32-bit ones and on Windows.
template <bool Rows>
void SlicedBlocks(const ContextBase& c, std::uint8_t* p, std::size_t count, MacShadow* shadow) {
    const SimdTable& t = StateOf<SimdTable>(c);
    if (shadow) {
        BlocksWith<Rows>(t, c.schedule, c.rounds, p, count, *shadow);
    } else {
        NoShadow none;
        BlocksWith<Rows>(t, c.schedule, c.rounds, p, count, none);
    }
    WipeStackBelow(kSlicedScratchBytes);
}

// What the preparation of either form derived: its form of the table
// (the shuffle tables, or the rows) and the keys it prepared.
template <bool Rows>
void WipeSliced(ContextBase& c) {
    SimdTable& t = StateOf<SimdTable>(c);
    if (Rows)
        Wipe(t.rows, sizeof t.rows);
    else
        Wipe(t.a, offsetof(SimdTable, rows));
    Wipe(t.keys, sizeof(SimdRoundKey) * std::min(c.rounds, kSimdKeyRounds));
}



}  // namespace blockcore
