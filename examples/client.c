/* A client of the installed blockcore library, as a program of your own
 * would use it: expand the table, lay out the schedules, then run a mode
 * over a message buffer by buffer, carrying the state from call to call.
 *
 *   client MODE TABLE KEY SYNCHRO DATA
 *
 * MODE is simple, simple-decrypt, gamma, gammaLE, gammaLD or imito; TABLE
 * (128 bytes), KEY (32 bytes), SYNCHRO (8 bytes) and DATA are hex.  Prints
 * the result in hex, or for imito the two words of the MAC state.
 *
 *   cc client.c $(pkg-config --cflags --libs blockcore) -o client
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <blockcore.h>

#define BUFFER_BLOCKS 3 /* small on purpose: the state carries across calls */

static size_t from_hex(const char *hex, unsigned char *out, size_t max) {
    size_t n = 0;
    if (strcmp(hex, "-") == 0) return 0;
    for (; hex[0] && hex[1] && n < max; hex += 2) {
        unsigned v;
        if (sscanf(hex, "%2x", &v) != 1) break;
        out[n++] = (unsigned char)v;
    }
    return n;
}

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char **argv) {
    unsigned char compact[128], table[1024], key_bytes[32], synchro[8];
    uint32_t key[8], enc[32], dec[32], state[2];
    size_t len, blocks, done, i;
    unsigned char *data;
    const char *mode;

    if (argc != 6) {
        fprintf(stderr, "usage: client MODE TABLE KEY SYNCHRO DATA\n");
        return 2;
    }
    mode = argv[1];
    if (from_hex(argv[2], compact, sizeof compact) != 128 || from_hex(argv[3], key_bytes, 32) != 32 ||
        from_hex(argv[4], synchro, 8) != 8) {
        fprintf(stderr, "client: a 128-byte table, a 32-byte key and an 8-byte synchro-message, in hex\n");
        return 2;
    }
    len = strlen(argv[5]) / 2;
    blocks = (len + 7) / 8;
    data = calloc(blocks ? blocks * 8 : 8, 1);
    if (!data) return 1;
    from_hex(argv[5], data, len);

    /* The table and the schedules, once. */
    ExpCht(compact, table);
    memcpy(key, key_bytes, sizeof key); /* words lie little-endian in memory, on every host */
    ExpandKey(key, enc, 8, 4, 8);  /* encryption: K0..K7 K0..K7 K0..K7 K7..K0 */
    ExpandKey(key, dec, 8, 4, 14); /* decryption: K0..K7 K7..K0 K7..K0 K7..K0 */

    memcpy(state, synchro, sizeof state); /* the state is a block, as the data are */
    if (strcmp(mode, "gamma") == 0) simple(enc, state, table, 1, 32); /* counter gamma starts encrypted */
    if (strcmp(mode, "imito") == 0) state[0] = state[1] = 0;           /* a MAC starts at zero */

    /* Buffer after buffer, the same state record throughout. */
    for (done = 0; done < blocks; done += BUFFER_BLOCKS) {
        unsigned char *p = data + 8 * done;
        uint32_t n = (uint32_t)(blocks - done < BUFFER_BLOCKS ? blocks - done : BUFFER_BLOCKS);
        if (strcmp(mode, "simple") == 0) simple(enc, p, table, n, 32);
        else if (strcmp(mode, "simple-decrypt") == 0) simple(dec, p, table, n, 32);
        else if (strcmp(mode, "gamma") == 0) gamma(enc, state, table, p, n, 32);
        else if (strcmp(mode, "gammaLE") == 0) gammaLE(enc, state, table, p, n, 32);
        else if (strcmp(mode, "gammaLD") == 0) gammaLD(enc, state, table, p, n, 32);
        else if (strcmp(mode, "imito") == 0) imito(enc, state, table, p, n, 16);
        else {
            fprintf(stderr, "client: unknown mode %s\n", mode);
            return 2;
        }
    }

    if (strcmp(mode, "imito") == 0) {
        const unsigned char *mac = (const unsigned char *)state;
        printf("%08lx %08lx\n", (unsigned long)le32(mac), (unsigned long)le32(mac + 4));
    } else {
        for (i = 0; i < len; ++i) printf("%02x", data[i]);
        printf("\n");
    }
    free(data);
    return 0;
}
