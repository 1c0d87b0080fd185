// Deliberate faults for the AVX-512 code check (vector_code.sh --control):
// one of each kind it must find.  Built, never run.
// GCC 12's AVX-512 headers warn of their own code (see the kernel's).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#define VECTOR_CONTROL_TARGET __attribute__((target("avx512f,avx512bw,avx512vl"), noinline))

// A table lookup at data indices.
VECTOR_CONTROL_TARGET __m512i Gather(const int* table, __m512i data) {
    return _mm512_i32gather_epi32(_mm512_and_si512(data, _mm512_set1_epi32(255)), table, 4);
}

// Data into a general register, and from there into an address.
VECTOR_CONTROL_TARGET int Extract(const int* table, __m512i data) {
    return table[_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_add_epi32(data, data))) & 255];
}

// A branch on a test of data.
VECTOR_CONTROL_TARGET int Branch(__m512i data, __m256i other) {
    return _mm256_testz_si256(_mm512_castsi512_si256(_mm512_add_epi32(data, data)), other) ? 3 : 5;
}

// A mask made from data.
VECTOR_CONTROL_TARGET __m512i Mask(__m512i data, __m512i other) {
    return _mm512_maskz_mov_epi8(_mm512_cmpgt_epi8_mask(data, other), other);
}
