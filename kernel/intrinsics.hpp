// The compiler's vector intrinsics, for the engines that use AVX-512.
// GCC 12's AVX-512 headers start some results from a register they call
// uninitialized (_mm512_undefined_epi32) and warn of their own code: those
// warnings are off in every file that includes this one.
#pragma once

#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
