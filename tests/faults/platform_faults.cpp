// A platform layer for tests that fails one chosen operation: the real
// layer (built into namespace platform_real) does the work, and the
// environment variable FILECIPHER_FAULT="OP:N" makes the N-th call of OP
// fail as the operating system would make it fail.  OP is one of open,
// read, write, flush, delete, move, alloc; "read-short" and "write-short"
// make the N-th call move half its bytes instead.  Only this test build
// reads the variable.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.hpp"

// The real layer's entry points, as its file declares them when built under
// the name platform_real.
namespace platform_real {
enum class Replace { Done, CannotRemoveTarget, Failed };
void* Allocate(std::size_t bytes);
platform::File OpenRead(const char* name);
bool Length(platform::File f, std::int64_t& length);
std::int64_t Read(platform::File f, void* into, std::size_t n);
std::int64_t Write(platform::File f, const void* from, std::size_t n);
bool Finish(platform::File f);
bool Flush(platform::File f, const char* name);
void Close(platform::File f);
bool SameFile(platform::File f, const char* name);
platform::File CreateResult(const char* name);
platform::File CreateTemporary(const char* name);
bool CanRemove(const char* name);
bool Delete(const char* name);
Replace ReplaceWith(const char* from, const char* target);
}  // namespace platform_real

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

void* Allocate(std::size_t bytes) { return Hit("alloc") ? nullptr : platform_real::Allocate(bytes); }

File OpenRead(const char* name) { return Hit("open") ? kNoFile : platform_real::OpenRead(name); }

bool Length(File f, std::int64_t& length) { return platform_real::Length(f, length); }

std::int64_t Read(File f, void* into, std::size_t n) {
    if (Hit("read")) return -1;
    if (Hit("read-short")) n /= 2;
    return platform_real::Read(f, into, n);
}

std::int64_t Write(File f, const void* from, std::size_t n) {
    if (Hit("write")) return -1;
    if (Hit("write-short")) n /= 2;
    return platform_real::Write(f, from, n);
}

bool Finish(File f) { return platform_real::Finish(f); }

bool Flush(File f, const char* name) { return !Hit("flush") && platform_real::Flush(f, name); }

void Close(File f) { platform_real::Close(f); }

bool SameFile(File f, const char* name) { return platform_real::SameFile(f, name); }

File CreateResult(const char* name) { return Hit("open") ? kNoFile : platform_real::CreateResult(name); }

File CreateTemporary(const char* name) {
    return Hit("open") ? kNoFile : platform_real::CreateTemporary(name);
}

bool CanRemove(const char* name) { return platform_real::CanRemove(name); }

bool Delete(const char* name) { return !Hit("delete") && platform_real::Delete(name); }

Replace ReplaceWith(const char* from, const char* target) {
    if (Hit("move")) return Replace::Failed;
    return Replace(int(platform_real::ReplaceWith(from, target)));
}

}  // namespace platform
