// The program's operations for the crash tests: the system's own operations
// do the work, and every operation that changes files is written, as it
// returns, to the file named by FILECIPHER_RECORD, one line each:
//
//   create FILE NAME          NAME created or truncated, opened as FILE
//   write FILE OFFSET HEX     bytes written at OFFSET
//   mode FILE                 FILE, in the source's place, given its permission
//                             bits, durably
//   flush FILE NAME           FILE's data and NAME's directory entry durable
//   replace FROM TO           FROM put in TO's place, durably
//   delete NAME               NAME removed, durably
//
// Only this test build reads the variable.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform.hpp"

namespace platform {
namespace {

const Operations& system = System();

std::FILE* Log() {
    static std::FILE* log = [] {
        const char* name = std::getenv("FILECIPHER_RECORD");
        return name ? std::fopen(name, "w") : nullptr;
    }();
    return log;
}

struct Tracked {
    int id;
    std::int64_t offset;
};
std::map<File, Tracked>& Files() {
    static std::map<File, Tracked> files;
    return files;
}

File Created(File f, const char* name) {
    if (f == kNoFile) return f;
    static int count = 0;
    const int id = ++count;
    Files()[f] = {id, 0};
    if (Log()) std::fprintf(Log(), "create %d %s\n", id, name), std::fflush(Log());
    return f;
}

void Deleted(const char* name) {
    if (Log()) std::fprintf(Log(), "delete %s\n", name), std::fflush(Log());
}

}  // namespace

const Operations& Active() {
    static const Operations recording = {
        .Allocate = system.Allocate,
        .Wipe = system.Wipe,
        .OpenRead = system.OpenRead,
        .Hold = system.Hold,
        .OpenSource = system.OpenSource,
        .Length = system.Length,
        .Read = system.Read,
        .Write = [](File f, const void* from, std::size_t n) {
            const std::int64_t put = system.Write(f, from, n);
            auto it = Files().find(f);
            if (put > 0 && it != Files().end() && Log()) {
                std::fprintf(Log(), "write %d %lld ", it->second.id, static_cast<long long>(it->second.offset));
                for (std::int64_t i = 0; i < put; ++i) std::fprintf(Log(), "%02x", static_cast<const unsigned char*>(from)[i]);
                std::fprintf(Log(), "\n");
                std::fflush(Log());
                it->second.offset += put;
            }
            return put;
        },
        .Finish = system.Finish,
        .Flush = [](File f, const Place& place) {
            const bool ok = system.Flush(f, place);
            auto it = Files().find(f);
            if (ok && it != Files().end() && Log())
                std::fprintf(Log(), "flush %d %s\n", it->second.id, place.name), std::fflush(Log());
            return ok;
        },
        .Close = [](File f) {
            Files().erase(f);
            system.Close(f);
        },
        .IsSource = system.IsSource,
        .KeepMode = [](const Source& source, File to) {
            const bool ok = system.KeepMode(source, to);
            auto it = Files().find(to);
            if (ok && it != Files().end() && Log())
                std::fprintf(Log(), "mode %d\n", it->second.id), std::fflush(Log());
            return ok;
        },
        .CreateResult = [](const Place& place, bool diskOnly, const Source& source) {
            return Created(system.CreateResult(place, diskOnly, source), place.name);
        },
        .CreateTemporary = [](const Place& place) { return Created(system.CreateTemporary(place), place.name); },
        .Rewind = system.Rewind,
        .CanRemove = system.CanRemove,
        .Delete = [](const Place& place, const Source& source) {
            const Removal r = system.Delete(place, source);
            if (r == Removal::Done) Deleted(place.name);
            return r;
        },
        .Gone = system.Gone,
        .ReplaceWith = [](File from, const Place& fromPlace, const Place& target, const Source& source) {
            const Replace r = system.ReplaceWith(from, fromPlace, target, source);
            if (r == Replace::Done && Log())
                std::fprintf(Log(), "replace %s %s\n", fromPlace.name, target.name), std::fflush(Log());
            return r;
        },
        .SafeToReplace = system.SafeToReplace,
        .Discard = [](File f, const Place& place) {
            // Recorded as a deletion when the name went.
            system.Discard(f, place);
            struct stat st;
            if (lstat(place.name, &st) != 0) Deleted(place.name);
        },
        .CreateBeside = [](const Place& target, Place& beside) {
            const File f = system.CreateBeside(target, beside);
            return Created(f, f == kNoFile ? "" : beside.name);
        },
    };
    return recording;
}

}  // namespace platform
