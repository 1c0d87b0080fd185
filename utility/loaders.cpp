// The replacement-table file and the key file.
#include <cstring>

#include "kernel.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "settings.hpp"

std::uint8_t runCht[1024];
const blockcore::Word* keySchedule = nullptr;
const blockcore::Word* macKey = nullptr;

namespace {

constexpr std::int64_t kKeyBytes = 32;
constexpr std::int32_t kPasses = 4;
constexpr std::uint32_t kEncryptMask = 8;

// Reads exactly n bytes; false on a failure or a short read.
bool ReadAll(platform::File f, void* into, std::size_t n) {
    return platform::Read(f, into, n) == std::int64_t(n);
}

}  // namespace

std::uint32_t InvertMask(std::uint32_t mask, std::uint32_t count) {
    std::uint32_t a = ~mask, r = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        r = r << 1 | (a & 1);
        a >>= 1;
    }
    return r;
}

int LoadCht() {
    const platform::File f = platform::OpenRead(settings.chtFile);
    if (f == platform::kNoFile) return kBadKeyFile;
    std::int64_t length;
    int status = kBadKeyFile;
    if (platform::Length(f, length)) {
        if (length == 128) {
            std::uint8_t compact[128];
            if (ReadAll(f, compact, sizeof compact)) {
                blockcore::fixed::ExpCht(compact, runCht);
                status = 0;
            }
        } else if (length == 1024) {
            // A table that came back short has changed under us: refuse it
            // rather than run with a half-replaced table.
            std::uint8_t expanded[1024];
            if (ReadAll(f, expanded, sizeof expanded)) {
                std::memcpy(runCht, expanded, sizeof expanded);
                status = 0;
            }
        }
    }
    platform::Close(f);
    return status;
}

int LoadKey() {
    platform::File f = platform::kNoFile;
    if (settings.keyFile) {
        f = platform::OpenRead(settings.keyFile);
        if (f == platform::kNoFile) return kBadKeyFile;
        std::int64_t length;
        if (!platform::Length(f, length) || length != kKeyBytes) {
            platform::Close(f);
            return kBadKeyFile;
        }
    }
    // The key area: the schedule, the key, and with the MAC its copy.
    const std::size_t copies = settings.macOn ? 2 : 1;
    auto* area = static_cast<blockcore::Word*>(platform::Allocate((copies + kPasses) * 8 * sizeof(blockcore::Word)));
    if (!area) {
        if (f != platform::kNoFile) platform::Close(f);
        return kNoMemory;
    }
    // The run's key area from here on, like the exchange buffer, until the
    // process ends.
    keySchedule = area;
    blockcore::Word* key = area + 32;
    macKey = key;
    if (f != platform::kNoFile) {
        std::uint8_t bytes[kKeyBytes];
        const bool ok = ReadAll(f, bytes, sizeof bytes);
        platform::Close(f);
        if (!ok) return kBadKeyFile;
        for (int i = 0; i < 8; ++i) key[i] = blockcore::Load32(bytes + 4 * i);
    } else {
        std::memset(key, 0, 8 * sizeof(blockcore::Word));
    }
    if (settings.macOn) std::memcpy(key + 8, key, 8 * sizeof(blockcore::Word));
    const std::uint32_t mask =
        settings.simpleMode && settings.decrypt ? InvertMask(kEncryptMask, kPasses) : kEncryptMask;
    blockcore::fixed::ExpandKey(key, area, 8, kPasses, mask);
    return 0;
}
