// The program's operations for tests, failing one chosen operation: the
// system's own operations do the work, and the environment variable FILECIPHER_FAULT="OP:N" makes the N-th call of OP
// fail as the operating system would make it fail.  OP is one of open,
// read, write, flush, delete, move, alloc; "read-short" and "write-short"
// make the N-th call move half its bytes instead; "delete-stays" makes the
// N-th deletion report success and leave the file, as a file system may.
// "hold" stops the N-th replace before it starts: the program says
// "holding" on standard error and goes on when a line (or the end) comes
// on standard input, so that a test can act while a run holds its
// finished temporary file.  Only this test build reads the variable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.hpp"

namespace platform {
namespace {

struct Fault {
    std::string op;
    long n = 0;
    Fault() {
        if (const char* text = std::getenv("FILECIPHER_FAULT")) {
            const char* colon = std::strchr(text, ':');
            if (colon) {
                op.assign(text, colon);
                n = std::atol(colon + 1);
            }
        }
    }
};

// Counts calls of op; true when this one is to fail.
bool Hit(const char* op) {
    static Fault fault;
    static long calls[16];
    static const char* names[16];
    int i = 0;
    while (names[i] && std::strcmp(names[i], op) != 0) ++i;
    names[i] = op;
    return fault.op == op && ++calls[i] == fault.n;
}

}  // namespace

const Operations& Active() {
    static const Operations& system = System();
    static const Operations faulty = {
        [](std::size_t bytes) { return Hit("alloc") ? nullptr : system.Allocate(bytes); },
        system.Wipe,
        [](const char* name, bool readAhead, bool alone) {
            return Hit("open") ? kNoFile : system.OpenRead(name, readAhead, alone);
        },
        system.Length,
        [](File f, void* into, std::size_t n) -> std::int64_t {
            if (Hit("read")) return -1;
            if (Hit("read-short")) n /= 2;
            return system.Read(f, into, n);
        },
        [](File f, const void* from, std::size_t n) -> std::int64_t {
            if (Hit("write")) return -1;
            if (Hit("write-short")) n /= 2;
            return system.Write(f, from, n);
        },
        system.Finish,
        [](File f, const char* name) { return !Hit("flush") && system.Flush(f, name); },
        system.Close,
        system.SameFile,
        system.SoleName,
        system.KeepMode,
        [](const char* name, bool diskOnly) { return Hit("open") ? kNoFile : system.CreateResult(name, diskOnly); },
        [](const char* name) { return Hit("open") ? kNoFile : system.CreateTemporary(name); },
        system.Rewind,
        system.CanRemove,
        [](const char* name) {
            if (Hit("delete")) return false;
            return Hit("delete-stays") || system.Delete(name);
        },
        system.Gone,
        [](File from, const char* fromName, const char* target) {
            if (Hit("hold")) {
                std::fputs("holding\n", stderr);
                std::fflush(stderr);
                for (int c; (c = std::getchar()) != EOF && c != '\n';) {}
            }
            return Hit("move") ? Replace::Failed : system.ReplaceWith(from, fromName, target);
        },
        system.Discard,
        [](const char* target, char* name) { return Hit("open") ? kNoFile : system.CreateBeside(target, name); },
    };
    return faulty;
}

}  // namespace platform
