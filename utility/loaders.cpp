// The replacement-table file and the key file.
#include <cstring>

#include "kernel.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "settings.hpp"

using blockcore::kKeyWords;
using blockcore::kSchedulePasses;
using blockcore::Word;

std::uint8_t runCht[blockcore::kExpandedChtBytes];
const Word* keySchedule = nullptr;
const Word* macKey = nullptr;
std::size_t keyAreaBytes = 0;

namespace {

constexpr std::int64_t kKeyBytes = kKeyWords * sizeof(Word);
constexpr std::size_t kScheduleWords = kSchedulePasses * kKeyWords;

// Reads exactly n bytes; false on a failure or a short read.
bool ReadAll(platform::File f, void* into, std::size_t n) {
    return platform::Active().Read(f, into, n) == std::int64_t(n);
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
    const auto& os = platform::Active();
    const platform::File f = os.OpenRead(settings.chtFile, false);
    if (f == platform::kNoFile) return kBadChtFile;
    std::int64_t length;
    int status = kBadChtFile;
    if (os.Length(f, length)) {
        if (length == blockcore::kCompactChtBytes) {
            std::uint8_t compact[blockcore::kCompactChtBytes];
            if (ReadAll(f, compact, sizeof compact)) {
                blockcore::fixed::ExpCht(compact, runCht);
                status = 0;
            }
            os.Wipe(compact, sizeof compact);
        } else if (length == blockcore::kExpandedChtBytes) {
            // A table that came back short has changed under us: refuse it
            // rather than run with a half-replaced table.
            std::uint8_t expanded[blockcore::kExpandedChtBytes];
            if (ReadAll(f, expanded, sizeof expanded)) {
                std::memcpy(runCht, expanded, sizeof expanded);
                status = 0;
            }
            os.Wipe(expanded, sizeof expanded);
        }
    }
    os.Close(f);
    return status;
}

int LoadKey() {
    const auto& os = platform::Active();
    platform::File f = platform::kNoFile;
    if (settings.keyFile) {
        f = os.OpenRead(settings.keyFile, false);
        if (f == platform::kNoFile) return kBadKeyFile;
        std::int64_t length;
        if (!os.Length(f, length) || length != kKeyBytes) {
            os.Close(f);
            return kBadKeyFile;
        }
    }
    // The key area: the schedule, the key, and with the MAC its copy.
    const std::size_t keyCopies = settings.macOn ? 2 : 1;
    const std::size_t areaBytes = (kScheduleWords + keyCopies * kKeyWords) * sizeof(Word);
    auto* area = static_cast<Word*>(os.Allocate(areaBytes));
    if (!area) {
        if (f != platform::kNoFile) os.Close(f);
        return kNoMemory;
    }
    // The run's key area from here on, like the exchange buffer, until the
    // process ends.
    keySchedule = area;
    keyAreaBytes = areaBytes;
    Word* key = area + kScheduleWords;
    macKey = key;
    if (f != platform::kNoFile) {
        std::uint8_t bytes[kKeyBytes];
        const bool ok = ReadAll(f, bytes, sizeof bytes);
        os.Close(f);
        // The file's bytes are the key words as the kernel takes them:
        // little-endian in memory on every host.
        if (ok) std::memcpy(key, bytes, sizeof bytes);
        os.Wipe(bytes, sizeof bytes);
        if (!ok) return kBadKeyFile;
    } else {
        std::memset(key, 0, kKeyWords * sizeof(Word));
    }
    if (settings.macOn) std::memcpy(key + kKeyWords, key, kKeyWords * sizeof(Word));
    const std::uint32_t mask = settings.simpleMode && settings.decrypt
                                   ? InvertMask(blockcore::kEncryptMask, kSchedulePasses)
                                   : blockcore::kEncryptMask;
    blockcore::fixed::ExpandKey(key, area, kKeyWords, kSchedulePasses, mask);
    return 0;
}
