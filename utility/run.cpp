// The file run: one source through one exchange buffer into the result.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "settings.hpp"

namespace {

constexpr const char* kTemporaryName = "$$$$$$$$.$$$";

}  // namespace

std::uint8_t* exchangeBuffer = nullptr;

std::uint32_t EffectiveBufferSize(std::uint32_t requested, std::int64_t length) {
    std::uint64_t b = requested;
    if (b > std::uint64_t(length)) b = std::uint64_t(length);
    if (b == 0) b = 1;
    b = (b + 7) & ~std::uint64_t(7);
    if (b > kMaxBufferSize) b = kMaxBufferSize;
    return std::uint32_t(b);
}

int CryptFile() {
    using namespace blockcore::fixed;
    const bool counterGamma = !settings.feedback && !settings.simpleMode;

    // Counter gamma starts from the encrypted synchro-message; feedback
    // gamma encrypts the state itself.
    if (counterGamma) simple(keySchedule, settings.synchro, runCht, 1);

    const bool replace = settings.resultFile == nullptr;
    if (replace) settings.resultFile = kTemporaryName;
    const char* source = settings.sourceFile;
    const char* result = settings.resultFile;

    const platform::File in = platform::OpenRead(source);
    if (in == platform::kNoFile) return ShowMessage(kSourceError, source);
    std::int64_t length;
    if (!platform::Length(in, length) || length <= 0) return ShowMessage(kSourceError, source);

    if (settings.simpleMode && length % 8 != 0) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%" PRIu64, std::uint64_t(length));
        return ShowMessage(kNotMultipleOf8, digits);
    }

    // Creating the result must never truncate the source under another name.
    if (platform::SameFile(in, result)) return ShowMessage(kResultError, result);
    const platform::File out = replace ? platform::CreateTemporary(result) : platform::CreateResult(result);
    if (out == platform::kNoFile) return ShowMessage(kResultError, result);

    const std::uint32_t b = EffectiveBufferSize(settings.bufferSize, length);
    settings.bufferSize = b;
    exchangeBuffer = static_cast<std::uint8_t*>(platform::Allocate(b));
    std::uint8_t* const buffer = exchangeBuffer;
    if (!buffer) return ShowMessage(kNoMemory);

    ShowBufferLine(b);
    ShowOperationLine(settings.decrypt, source);

    blockcore::Word mac[2] = {0, 0};
    for (std::int64_t remaining = length; remaining > 0; remaining -= b) {
        const std::uint32_t chunk = remaining < std::int64_t(b) ? std::uint32_t(remaining) : b;
        const std::uint32_t blocks = (chunk + 7) / 8;
        if (platform::Read(in, buffer, chunk) != chunk) return ShowMessage(kSourceError, source);
        // A partial last block is filled with zeros for the MAC, which is
        // taken over the plaintext.
        const std::uint32_t fill = blocks * 8 - chunk;
        if (settings.macOn && !settings.decrypt) {
            std::memset(buffer + chunk, 0, fill);
            imito(macKey, mac, runCht, buffer, blocks);
        }
        if (settings.simpleMode)
            simple(keySchedule, buffer, runCht, blocks);
        else if (counterGamma)
            gamma(keySchedule, settings.synchro, runCht, buffer, blocks);
        else if (settings.decrypt)
            gammaLD(keySchedule, settings.synchro, runCht, buffer, blocks);
        else
            gammaLE(keySchedule, settings.synchro, runCht, buffer, blocks);
        if (settings.macOn && settings.decrypt) {
            std::memset(buffer + chunk, 0, fill);
            imito(macKey, mac, runCht, buffer, blocks);
        }
        if (platform::Write(out, buffer, chunk) != chunk) return ShowMessage(kResultError, result);
    }
    if (!platform::Finish(out)) return ShowMessage(kResultError, result);

    // Before the source goes, the result must be safe on disk.
    const bool removeSource = settings.deleteSource || replace;
    if (removeSource && !platform::Flush(out, result)) return ShowMessage(kResultError, result);
    platform::Close(in);
    platform::Close(out);

    if (settings.macOn)
        ShowMacLine(settings.macCompare, mac[1] == settings.macExpected, mac[1]);

    if (removeSource) {
        if (!platform::CanRemove(source)) return ShowMessage(kCannotDelete, source);
        if (replace) {
            // The result takes the source's place in one step: at every
            // moment the name holds the source or the whole result.
            switch (platform::ReplaceWith(kTemporaryName, source)) {
                case platform::Replace::Done: break;
                case platform::Replace::CannotRemoveTarget: return ShowMessage(kCannotDelete, source);
                case platform::Replace::Failed: return ShowMessage(kCannotRename, source);
            }
        } else if (!platform::Delete(source)) {
            return ShowMessage(kCannotDelete, source);
        }
    }
    return 0;
}
