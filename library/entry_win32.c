/* The DLL's entry point and the little of the C runtime that the compiler
 * may call on its own or the kernel asks for: the library imports nothing
 * at all. */
#include <stddef.h>
#include <windows.h>

BOOL WINAPI DllEntry(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}

void *memcpy(void *dst, const void *src, size_t n) {
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    unsigned char *d = dst;
    const unsigned char *s = src;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    unsigned char *d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

/* The DLL reads no environment (it would have to import it): BLOCKCORE_CPU
 * masks nothing here, and the kernel uses every feature the CPU has. */
char *getenv(const char *name) {
    (void)name;
    return NULL;
}
