// The program's operations for tests, failing one chosen operation: the
// system's own operations do the work, and the environment variable
// FILECIPHER_FAULT="OP:N" (or several, "OP:N,OP:N") makes the N-th call of
// OP fail as the operating system would make it fail.  OP is one of open, read, write, flush,
// delete, move, alloc; "read-short" and "write-short" make the N-th call
// move half its bytes instead; "delete-stays" makes the N-th deletion
// report success and leave the file, as a file system may.
//
// "hold" stops the N-th replace before it starts, "hold-delete" the N-th
// deletion; "hold-POINT" stops the run the N-th time an operation reaches
// its point POINT inside (stage: the temporary file checked and about to
// move into the source's directory; exchange: about to change names with
// the source; unlink: the source checked and about to be deleted; result:
// the named result checked not to be the source and about to be opened);
// "no-exchange" makes the N-th replace go as on a file system that cannot
// exchange two names, "no-probe" the N-th look for that step find none.  The
// program says "holding" on standard error and goes on when a line (or
// the end) comes on standard input, so that a test can act, as another
// user or program would, at that moment.  Only this test build reads the
// variable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.hpp"

namespace platform {
namespace {

// Up to four faults, "OP:N,OP:N".
struct Fault {
    std::string op[4];
    long n[4] = {};
    Fault() {
        const char* text = std::getenv("FILECIPHER_FAULT");
        for (int i = 0; text && *text && i < 4; ++i) {
            const char* colon = std::strchr(text, ':');
            if (!colon) break;
            op[i].assign(text, colon);
            n[i] = std::atol(colon + 1);
            text = std::strchr(colon, ',');
            if (text) ++text;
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
    ++calls[i];
    for (int k = 0; k < 4; ++k)
        if (fault.op[k] == op && calls[i] == fault.n[k]) return true;
    return false;
}

// Waits for the test at a hold.
void Holding() {
    std::fputs("holding\n", stderr);
    std::fflush(stderr);
    for (int c; (c = std::getchar()) != EOF && c != '\n';) {}
}

bool AtPoint(const char* point) {
    for (const char* op : {"hold-stage", "hold-exchange", "hold-unlink", "hold-result"})
        if (std::strcmp(op + 5, point) == 0 && Hit(op)) Holding();
    if (std::strcmp(point, "probe") == 0) return Hit("no-probe");
    return std::strcmp(point, "exchange") == 0 && Hit("no-exchange");
}

}  // namespace

const Operations& Active() {
    static const Operations& system = System();
    static const Operations faulty = {
        .Allocate = [](std::size_t bytes) { return Hit("alloc") ? nullptr : system.Allocate(bytes); },
        .Wipe = system.Wipe,
        .OpenRead = [](const char* name, bool readAhead) { return Hit("open") ? kNoFile : system.OpenRead(name, readAhead); },
        .Hold = system.Hold,
        .OpenSource = [](const Place& place, bool alone, Source& source) {
            return Hit("open") ? kNoFile : system.OpenSource(place, alone, source);
        },
        .Length = system.Length,
        .Read = [](File f, void* into, std::size_t n) -> std::int64_t {
            if (Hit("read")) return -1;
            if (Hit("read-short")) n /= 2;
            return system.Read(f, into, n);
        },
        .Write = [](File f, const void* from, std::size_t n) -> std::int64_t {
            if (Hit("write")) return -1;
            if (Hit("write-short")) n /= 2;
            return system.Write(f, from, n);
        },
        .Finish = system.Finish,
        .Flush = [](File f, const Place& place) { return !Hit("flush") && system.Flush(f, place); },
        .Close = system.Close,
        .IsSource = system.IsSource,
        .KeepMode = system.KeepMode,
        .CreateResult = [](const Place& place, bool diskOnly, const Source& source) {
            return Hit("open") ? kNoFile : system.CreateResult(place, diskOnly, source);
        },
        .CreateTemporary = [](const Place& place) { return Hit("open") ? kNoFile : system.CreateTemporary(place); },
        .Rewind = system.Rewind,
        .CanRemove = system.CanRemove,
        .Delete = [](const Place& place, const Source& source) {
            if (Hit("hold-delete")) Holding();
            if (Hit("delete")) return Removal::Failed;
            return Hit("delete-stays") ? Removal::Done : system.Delete(place, source);
        },
        .Gone = system.Gone,
        .ReplaceWith = [](File from, const Place& fromPlace, const Place& target, const Source& source) {
            if (Hit("hold")) Holding();
            return Hit("move") ? Replace::Failed : system.ReplaceWith(from, fromPlace, target, source);
        },
        .SafeToReplace = system.SafeToReplace,
        .Discard = system.Discard,
        .CreateBeside = [](const Place& target, Place& beside) {
            return Hit("open") ? kNoFile : system.CreateBeside(target, beside);
        },
    };
    SetPause(AtPoint);
    return faulty;
}

}  // namespace platform
