// The seven exported routines: C linkage, undecorated names, the caller's
// argument order.  Each one only hands over to the kernel.
#define BLOCKCORE_BUILDING
#include "blockcore.h"

#include "kernel.hpp"

extern "C" {

// The blockcore:: prefix is needed: inside this function the bare name would find the wrapper
// itself and call it without end.
void BLOCKCORE_CALL ExpCht(const unsigned char compact[128], unsigned char expanded[1024]) {
    blockcore::ExpCht(compact, expanded);
}

// Bit i of pass_mask reverses the word order of pass i, so mask 8 over 4 passes reverses only the
// last. A pass_count of zero or below writes nothing, which is why it stays signed.
void BLOCKCORE_CALL ExpandKey(const uint32_t* key, uint32_t* schedule, uint32_t word_count,
                              int32_t pass_count, uint32_t pass_mask) {
    blockcore::ExpandKey(key, schedule, word_count, pass_count, pass_mask);
}

// This routine takes data before table and has no state; the chained ones take state second and
// data after the table.
void BLOCKCORE_CALL simple(const uint32_t* schedule, void* data, const unsigned char table[1024],
                           uint32_t blocks, uint32_t rounds) {
    blockcore::simple(schedule, data, table, blocks, rounds);
}

void BLOCKCORE_CALL gamma(const uint32_t* schedule, uint32_t state[2],
                          const unsigned char table[1024], void* data, uint32_t blocks,
                          uint32_t rounds) {
    blockcore::gamma(schedule, state, table, data, blocks, rounds);
}

// The state ends as the last ciphertext block, so a message may be split over calls.
void BLOCKCORE_CALL gammaLE(const uint32_t* schedule, uint32_t state[2],
                            const unsigned char table[1024], void* data, uint32_t blocks,
                            uint32_t rounds) {
    blockcore::gammaLE(schedule, state, table, data, blocks, rounds);
}

void BLOCKCORE_CALL gammaLD(const uint32_t* schedule, uint32_t state[2],
                            const unsigned char table[1024], void* data, uint32_t blocks,
                            uint32_t rounds) {
    blockcore::gammaLD(schedule, state, table, data, blocks, rounds);
}

// Only state changes; the data is read and not written.
void BLOCKCORE_CALL imito(const uint32_t* schedule, uint32_t state[2],
                          const unsigned char table[1024], const void* data, uint32_t blocks,
                          uint32_t rounds) {
    blockcore::imito(schedule, state, table, data, blocks, rounds);
}

}  // extern "C"
