// The byte-sliced engine on AVX2.  32 blocks go through the cycle together:
// byte j of N1 (of N2) of all 32 blocks forms one 32-byte plane.  A round
// adds the round key byte by byte with carries, splits each byte of the sum
// into its two 4-bit halves, and looks the halves up with 16-entry byte
// shuffles whose entries already sit where the rotation by 11 moves them:
//
//   output byte m = (s[m-2] >> 5) | (s[m-1] << 3)      (indices mod 4)
//   s[j]          = hi[j][h] << 4 | lo[j][l]
//   so output m   = A[m-2][h(m-2)] | B[m-1][l(m-1)] | C[m-1][h(m-1)]
//   with A = hi >> 1, B = lo << 3, C = (hi & 1) << 7.
//
// Planes are kept with their top bit flipped, which XOR carries through
// unchanged, so that the carry of the key addition is a signed compare.
//
// Constant time: the table lives in registers as shuffle rows and the key
// as broadcast bytes, so no branch and no memory address depends on the
// key, the table or the data; a batch short of 32 blocks is padded.  Only
// the check that the table is made of 4-bit units chooses a path, and its
// answer is made public (public.hpp).
#include <immintrin.h>

#include <atomic>
#include <type_traits>
#include <utility>

#include "block.hpp"
#include "fused.hpp"
#include "public.hpp"
#include "shuffle.hpp"
#include "table.hpp"

namespace blockcore {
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
// byte these are k ^ 0x80 and k ^ 0x7F.
void PrepareKeys(const Word* schedule, Word rounds, SimdRoundKey* keys) {
    for (Word i = 0; i < rounds; ++i) {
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
        if (table.byRows)
            Batch<true>(keys, piece, table, work, none);
        else
            Batch<false>(keys, piece, table, work, none);
        done += piece;
    }
    Wipe(more, sizeof more);
}

}  // namespace

bool SimdAvailable() {
    static std::atomic<std::uint32_t> avx2{0};
    return AskedOnce(avx2, [] {
               // Also where no runtime start-up code ran (a DLL without the C runtime).
               __builtin_cpu_init();
               return __builtin_cpu_supports("avx2") ? 1u : 0u;
           }) & 1;
}

namespace {

// A shuffle that moves byte 0 of each half to byte r of it, and zeroes the
// rest (byte 0 is all that is left of it).
__attribute__((target("avx2"))) inline __m256i Spread(int r) {
    alignas(16) std::uint8_t idx[16];
    for (int b = 0; b < 16; ++b) idx[b] = b == r ? 0 : 0x80;
    const __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(idx));
    return _mm256_broadcastsi128_si256(half);
}

// SplitNibbles with AVX2, two rows of a byte table at a time: the check of
// all 1024 bytes is most of what a per-call preparation costs.
__attribute__((target("avx2"))) bool SplitNibblesAvx2(const std::uint8_t* expanded, NibbleTable& out) {
    const __m256i low = _mm256_set1_epi8(0x0F), high = _mm256_set1_epi8(char(0xF0));
    const __m256i first = _mm256_setzero_si256();  // byte 0 of each row, to every byte of it
    const __m256i byte0 = _mm256_setr_epi64x(0xFF, 0, 0xFF, 0);
    __m256i differ = _mm256_setzero_si256();
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* t = expanded + 256 * j;
        const __m256i base = _mm256_and_si256(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t))), low);
        // Byte 0 of row 2r + half gathered into byte r of half `half`.
        __m256i heads = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r) {
            const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32 * r));
            const __m256i want = _mm256_or_si256(base, _mm256_and_si256(_mm256_shuffle_epi8(rows, first), high));
            differ = _mm256_or_si256(differ, _mm256_xor_si256(rows, want));
            heads = _mm256_or_si256(heads, _mm256_shuffle_epi8(_mm256_and_si256(rows, byte0), Spread(r)));
        }
        // Whole words, so that reading them back waits on no byte store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.lo[j]),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_set1_epi8(0x0F)));
        // Rows in order (even ones from the low half, odd ones from the
        // high), each row's high half.
        const __m128i even = _mm256_castsi256_si128(heads), odd = _mm256_extracti128_si256(heads, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.hi[j]),
                         _mm_and_si128(_mm_srli_epi16(_mm_unpacklo_epi8(even, odd), 4), _mm_set1_epi8(0x0F)));
    }
    return _mm256_testz_si256(differ, differ);
}

}  // namespace

bool SplitNibblesFast(const std::uint8_t* expanded, NibbleTable& out) {
    return SimdAvailable() ? SplitNibblesAvx2(expanded, out) : SplitNibbles(expanded, out);
}

bool PrepareSimd(const Word* schedule, Word rounds, const std::uint8_t* expanded, SimdTable& out) {
    NibbleTable table;
    // Whether the table is made of 4-bit units chooses the engine: the one
    // fact about a secret that may.
    bool fourBit = SplitNibblesAvx2(expanded, table);
    Public(fourBit);
    if (!fourBit) {
        Wipe(&table, sizeof table);
        return false;
    }
    // Eight entries at a time: entries are below 16, so no shift carries
    // into the next byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    for (int j = 0; j < 4; ++j)
        for (int half = 0; half < 2; ++half) {
            std::uint64_t lo, hi;
            std::memcpy(&lo, table.lo[j] + 8 * half, 8);
            std::memcpy(&hi, table.hi[j] + 8 * half, 8);
            const std::uint64_t a = hi >> 1 & 0x7F * kOnes, b = lo << 3, c = (hi & kOnes) << 7;
            for (int lane = 0; lane < 2; ++lane) {
                std::memcpy(out.a[j] + 16 * lane + 8 * half, &a, 8);
                std::memcpy(out.b[j] + 16 * lane + 8 * half, &b, 8);
                std::memcpy(out.c[j] + 16 * lane + 8 * half, &c, 8);
            }
        }
    PrepareKeys(schedule, rounds < kSimdKeyRounds ? rounds : kSimdKeyRounds, out.keys);
    Wipe(&table, sizeof table);
    out.byRows = false;
    return true;
}

void PrepareSimdRows(const Word* schedule, Word rounds, const std::uint8_t* expanded, SimdTable& out) {
    for (int j = 0; j < 4; ++j)
        for (int v = 0; v < 256; ++v) {
            const unsigned e = expanded[256 * j + v];
            out.rows[j][v >> 4][v & 15] = std::uint8_t(e << 3 | e >> 5);
        }
    PrepareKeys(schedule, rounds < kSimdKeyRounds ? rounds : kSimdKeyRounds, out.keys);
    out.byRows = true;
}

namespace {

template <class Shadow>
__attribute__((target("avx2"))) void BlocksWith(const SimdTable& table, const Word* schedule, Word rounds,
                                                std::uint8_t* p, std::size_t count, Shadow& shadow) {
    std::uint8_t tail[kBatch * kBlockBytes];
    bool tailUsed = false;
    while (count) {
        const std::size_t m = count < kBatch ? count : kBatch;
        std::uint8_t* work = p;
        if (m < kBatch) {
            std::memcpy(tail, p, m * kBlockBytes);
            std::memset(tail + m * kBlockBytes, 0, (kBatch - m) * kBlockBytes);
            work = tail;
            tailUsed = true;
        }
        if (rounds <= kSimdKeyRounds) {
            if (table.byRows)
                Batch<true>(table.keys, rounds, table, work, shadow);
            else
                Batch<false>(table.keys, rounds, table, work, shadow);
        } else {
            LongBatch(table, schedule, rounds, work);
            for (std::size_t b = 0; b < kBatch; ++b) shadow.Step();
        }
        if (work == tail) std::memcpy(p, tail, m * kBlockBytes);
        p += m * kBlockBytes;
        count -= m;
    }
    if (tailUsed) Wipe(tail, sizeof tail);
    // The shuffle rows, planes and keys that Batch (and LongBatch) spilled,
    // and the MAC's state and data beside them: the rows form takes a frame
    // of 0.8-1.1 KiB in 64-bit builds, each form up to 1.3 KiB in 32-bit
    // ones and on Windows.
    if (rounds > kSimdKeyRounds)
        WipeStackBelow<6144>();
    else
        WipeStackBelow<1536>();
}

}  // namespace

void SimdBlocks(const SimdTable& table, const Word* schedule, Word rounds, std::uint8_t* p, std::size_t count) {
    NoShadow none;
    BlocksWith(table, schedule, rounds, p, count, none);
}

void SimdBlocks(const SimdTable& table, const Word* schedule, Word rounds, std::uint8_t* p, std::size_t count,
                MacShadow& shadow) {
    BlocksWith(table, schedule, rounds, p, count, shadow);
}

}  // namespace blockcore
