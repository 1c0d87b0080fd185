/* A client that links both libblockcore and glibc's libm, which exports a
 * gamma of its own.  Run with libm preloaded, so that libm comes first in
 * the lookup order: the version node must still bind gamma to ours.
 * Prints "ok" and exits 0 only when our gamma ran. */
#include <stdio.h>
#include <string.h>

#include "blockcore.h"

double lgamma(double); /* from libm; <math.h> would declare gamma again */

int main(void) {
    static const unsigned char zero_cht[128];
    unsigned char table[1024];
    uint32_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, schedule[32];
    uint32_t state[2] = {0, 0};
    unsigned char data[8], want[8];
    uint32_t counter[2] = {0x01010101u, 0x01010104u};

    ExpCht(zero_cht, table);
    ExpandKey(key, schedule, 8, 4, 8);
    memset(data, 0, sizeof data);
    gamma(schedule, state, table, data, 1, 32);

    /* Gamma over zeros from counter (0, 0) is the cycle of the stepped
     * counter: simple replacement of (0x01010101, 0x01010104). */
    memcpy(want, counter, sizeof want);
    simple(schedule, want, table, 1, 32);
    if (memcmp(data, want, sizeof data) != 0 || state[1] != 0x01010104u) {
        printf("gamma did not run our code\n");
        return 1;
    }
    if (lgamma(3.0) < 0.69 || lgamma(3.0) > 0.70) { /* libm is really there */
        printf("libm not usable\n");
        return 1;
    }
    printf("ok\n");
    return 0;
}
