// A fact about a secret that may choose a path, made public.
//
// The constant-time test runs the kernel under memcheck with the key, the
// table and the data marked undefined: any branch or memory address taken
// from them is an error there.  The one fact allowed to choose a path,
// whether a table is made of 4-bit units, goes through Public where it is
// decided, and is known from then on.  Where memcheck's header is not at
// hand (cross builds) Public does nothing; outside memcheck its request
// costs a few instructions that do nothing.
#pragma once

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define BLOCKCORE_MEMCHECK_REQUESTS 1
#endif
#endif

namespace blockcore {

template <class T>
inline void Public(T& value) {
#ifdef BLOCKCORE_MEMCHECK_REQUESTS
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
#else
    (void)value;
#endif
}

}  // namespace blockcore
