/* The MAC alone over a file, as a client of the library would take it: the
 * file read in 1 MiB buffers, each folded into the MAC with imito.  The
 * end-to-end benchmark times it beside the program's runs with /i over the
 * same file.
 *
 *   mac_alone FILE
 *
 * Prints the second word of the MAC state, as the program does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <blockcore.h>

#define BUFFER_BYTES (1u << 20)

int main(int argc, char **argv) {
    unsigned char compact[128], table[1024];
    uint32_t key[8], schedule[16], state[2] = {0, 0};
    unsigned char *buffer;
    FILE *f;
    size_t n;
    int i;

    if (argc != 2) {
        fprintf(stderr, "usage: mac_alone FILE\n");
        return 2;
    }
    /* Any table of 4-bit units and any key: the speed is the same. */
    for (i = 0; i < 128; ++i) compact[i] = (unsigned char)((i * 7 + i / 16) & 15);
    ExpCht(compact, table);
    for (i = 0; i < 8; ++i) key[i] = 0x01234567u * (uint32_t)(i + 1);
    ExpandKey(key, schedule, 8, 2, 0); /* K0..K7 K0..K7 */

    buffer = malloc(BUFFER_BYTES);
    f = fopen(argv[1], "rb");
    if (!buffer || !f) {
        perror(argv[1]);
        return 1;
    }
    while ((n = fread(buffer, 1, BUFFER_BYTES, f)) > 0) {
        memset(buffer + n, 0, (8 - n % 8) % 8);
        imito(schedule, state, table, buffer, (uint32_t)((n + 7) / 8), 16);
    }
    fclose(f);
    free(buffer);
    printf("%08lx\n", (unsigned long)state[1]);
    return 0;
}
