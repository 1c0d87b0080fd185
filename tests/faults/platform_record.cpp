// The program's operations for the crash tests: the system's own operations
// do the work, and every operation that changes files is written, as it
// returns, to the file named by FILECIPHER_RECORD, one line each:
//
//   create FILE NAME          NAME created or truncated, opened as FILE
//   write FILE OFFSET HEX     bytes written at OFFSET
//   mode FILE                 FILE given the permission bits of the source
//   flush FILE NAME           FILE's data, mode and NAME's directory entry durable
//   replace FROM TO           FROM put in TO's place, durably
//   delete NAME               NAME removed, durably
//
// Only this test build reads the variable.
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
        system.Allocate,
        system.Wipe,
        system.OpenRead,
        system.Length,
        system.Read,
        [](File f, const void* from, std::size_t n) {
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
        system.Finish,
        [](File f, const char* name) {
            const bool ok = system.Flush(f, name);
            auto it = Files().find(f);
            if (ok && it != Files().end() && Log()) std::fprintf(Log(), "flush %d %s\n", it->second.id, name), std::fflush(Log());
            return ok;
        },
        [](File f) {
            Files().erase(f);
            system.Close(f);
        },
        system.SameFile,
        system.SoleName,
        [](File from, File to, const char* toName) {
            const bool ok = system.KeepMode(from, to, toName);
            auto it = Files().find(to);
            if (ok && it != Files().end() && Log())
                std::fprintf(Log(), "mode %d\n", it->second.id), std::fflush(Log());
            return ok;
        },
        [](const char* name, bool diskOnly) { return Created(system.CreateResult(name, diskOnly), name); },
        [](const char* name) { return Created(system.CreateTemporary(name), name); },
        system.Rewind,
        system.CanRemove,
        [](const char* name) {
            const bool ok = system.Delete(name);
            if (ok) Deleted(name);
            return ok;
        },
        system.Gone,
        [](File from, const char* fromName, const char* target) {
            const Replace r = system.ReplaceWith(from, fromName, target);
            if (r == Replace::Done && Log())
                std::fprintf(Log(), "replace %s %s\n", fromName, target), std::fflush(Log());
            return r;
        },
        [](File f, const char* name) {
            // Recorded as a deletion when the name went.
            system.Discard(f, name);
            if (system.Gone(name)) Deleted(name);
        },
        [](const char* target, char* name) { return Created(system.CreateBeside(target, name), name); },
    };
    return recording;
}

}  // namespace platform
