/*
 * blockcore - the GOST 28147-89 cipher kernel.
 *
 * Seven routines: four cipher modes, the MAC (imitovstavka), replacement
 * table expansion and key-schedule expansion.  The library keeps no state,
 * allocates nothing and does no input or output: every table, schedule,
 * state record and data buffer belongs to the caller.  Calls on distinct
 * records may run on different threads at the same time.  What a call
 * derives from the key and the table on its stack is wiped before it
 * returns; wiping the caller's own schedule and table is the caller's.  A
 * call takes up to about 48 KiB of stack (gammaLE and imito fold the table
 * into 34 KiB of lookup tables there).
 *
 * Words are unsigned 32-bit and little-endian in memory.  A block is 8
 * bytes: word 0 (bytes 0-3) enters the cycle as N1, word 1 as N2.  Data
 * are transformed in place; counts are in blocks, never bytes.
 *
 * The word arguments (key, schedule, state) are little-endian in memory
 * too, on every host: a uint32_t array here is read as its bytes, 4 per
 * word, low byte first.  On a little-endian host that is the plain value
 * of each element.  On a big-endian host an element holds its word
 * byte-reversed, so a caller MUST fill the arrays from bytes (the 32 bytes
 * of a key, the 8 bytes of a synchro-message, copied as they are) and read
 * a MAC back from bytes, never assign or print the element as a number.
 * The state is thereby a block like any other, which simple can encrypt
 * in place, and the results are the same bytes on every host.
 *
 * The routines test nothing and report nothing.  The caller MUST keep to:
 *   - block count and round count of at least 1 (0 does no work and
 *     touches nothing);
 *   - a data buffer of 8 x block count bytes (any alignment);
 *   - a schedule of at least round-count words;
 *   - a 1024-byte expanded table, a 128-byte compact table;
 *   - one state record used by one call at a time.
 *
 * Constant time.  The table is a secret like the key.  On x86 with AVX2
 * (both Linux builds and both Windows builds) all seven routines run on
 * every table, at any block count, with no branch and no memory address
 * that depends on the key, the schedule, the table, the state or the
 * data; elsewhere (x86 without AVX2, aarch64, armhf, s390x) only ExpCht
 * and ExpandKey do, and the modes look tables up in memory with secret
 * indexes, which someone who shares the CPU's caches may learn from.
 * Whether a 1024-byte table is the expansion of a 4-bit table (as every
 * standard table is) is the one fact about it that may choose how a call
 * runs; 4-bit tables run fastest.
 *
 * Which schedule for which use (see ExpandKey):
 *   simple, encryption ........ encryption schedule, 32 rounds
 *   simple, decryption ........ decryption schedule, 32 rounds
 *   gamma, gammaLE, gammaLD ... encryption schedule, 32 rounds, both ways
 *   imito ..................... MAC key sequence K0..K7 K0..K7 (the first
 *                               16 words of the encryption schedule), 16
 *                               rounds
 */
#ifndef BLOCKCORE_H
#define BLOCKCORE_H

#include <stdint.h>

#if defined(_WIN32)
#  define BLOCKCORE_CALL __cdecl
#  if defined(BLOCKCORE_BUILDING)
#    define BLOCKCORE_API __declspec(dllexport)
#  else
#    define BLOCKCORE_API __declspec(dllimport)
#  endif
#else
#  define BLOCKCORE_CALL
#  if defined(BLOCKCORE_BUILDING)
#    define BLOCKCORE_API __attribute__((visibility("default")))
#  else
#    define BLOCKCORE_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* C compilers know gamma as a built-in of <math.h> and glibc's libm exports
 * one: include this header, not <math.h>, in a unit that calls ours.  At
 * link and load time the library's version node keeps the two apart. */
#if defined(__clang__)
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Wincompatible-library-redeclaration"
#elif defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wbuiltin-declaration-mismatch"
#endif

/* ---- Preparation ------------------------------------------------------ */

/* Expands a compact table (8 units of 16 four-bit entries, unit 0 for the
 * lowest four bits of the sum) into the four 256-byte tables the cycle
 * uses.  Entries of the high unit of a byte keep their low four bits; those
 * of the low unit are ORed in whole. */
BLOCKCORE_API void BLOCKCORE_CALL ExpCht(const unsigned char compact[128],
                                         unsigned char expanded[1024]);

/* Writes pass_count x word_count words to schedule: pass p takes the key
 * words in reverse order when bit p of pass_mask is set, else in order.
 * With the 8 key words and 4 passes, mask 8 gives the encryption schedule
 * K0..K7 K0..K7 K0..K7 K7..K0 and mask 14 the decryption schedule
 * K0..K7 K7..K0 K7..K0 K7..K0.  A pass count of 0 or less writes nothing;
 * pass_count MUST NOT exceed 32. */
BLOCKCORE_API void BLOCKCORE_CALL ExpandKey(const uint32_t *key, uint32_t *schedule,
                                            uint32_t word_count, int32_t pass_count,
                                            uint32_t pass_mask);

/* ---- Simple replacement ----------------------------------------------- */

/* Encrypts (encryption schedule) or decrypts (decryption schedule) each
 * block by itself.  Note the order: data before table. */
BLOCKCORE_API void BLOCKCORE_CALL simple(const uint32_t *schedule, void *data,
                                         const unsigned char table[1024],
                                         uint32_t blocks, uint32_t rounds);

/* ---- Gamma (counter mode) --------------------------------------------- */

/* Adds the gamma to the blocks; the same call encrypts and decrypts.
 * Before the first call of a message the state MUST hold the
 * synchro-message encrypted in place with simple (encryption schedule, one
 * block, 32 rounds).  After a call it holds the counter of the last block,
 * ready for the next call. */
BLOCKCORE_API void BLOCKCORE_CALL gamma(const uint32_t *schedule, uint32_t state[2],
                                        const unsigned char table[1024], void *data,
                                        uint32_t blocks, uint32_t rounds);

/* ---- Gamma with feedback ---------------------------------------------- */

/* Encrypt (gammaLE) or decrypt (gammaLD) with feedback.  Before the first
 * call of a message the state MUST hold the synchro-message itself, not
 * encrypted.  After a call it holds the last ciphertext block. */
BLOCKCORE_API void BLOCKCORE_CALL gammaLE(const uint32_t *schedule, uint32_t state[2],
                                          const unsigned char table[1024], void *data,
                                          uint32_t blocks, uint32_t rounds);
BLOCKCORE_API void BLOCKCORE_CALL gammaLD(const uint32_t *schedule, uint32_t state[2],
                                          const unsigned char table[1024], void *data,
                                          uint32_t blocks, uint32_t rounds);

/* ---- MAC (imitovstavka) ----------------------------------------------- */

/* Folds the blocks into the MAC state; the data are only read.  A new MAC
 * MUST start from state (0, 0).  After the last block word 0 holds N1 and
 * word 1 holds N2 after the last round, the exchange not undone. */
BLOCKCORE_API void BLOCKCORE_CALL imito(const uint32_t *schedule, uint32_t state[2],
                                        const unsigned char table[1024], const void *data,
                                        uint32_t blocks, uint32_t rounds);

#if defined(__clang__)
#  pragma clang diagnostic pop
#elif defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

/* For each mode: splitting a message into runs of whole blocks and passing
 * the same state record to one call per run gives the same data and the
 * same final state as one call over the whole message. */

#ifdef __cplusplus
}
#endif

#endif /* BLOCKCORE_H */
