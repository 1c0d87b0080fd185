// The file run: one source through one exchange buffer into the result.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "settings.hpp"

using blockcore::Word;

namespace {

constexpr const char* kTemporaryName = "$$$$$$$$.$$$";

// The run's schedule and table, prepared once for the routine of its mode
// and for the MAC.
blockcore::ParallelContext cipherContext;  // simple, gamma, gammaLD
blockcore::SerialContext chainContext;     // gammaLE
blockcore::SerialContext macContext;
// The MAC's state, and the plaintext it has not yet taken.
blockcore::fixed::MacRun macRun;

// One chunk through the run's routine: its cipher and, with /i, the MAC of
// its plaintext in the same pass.  The chunk is filled out to whole
// blocks; for the MAC the fill is zeros.
using Transform = void (*)(std::uint8_t* data, std::uint32_t bytes);

Word Blocks(std::uint32_t bytes) { return Word((bytes + blockcore::kBlockBytes - 1) / blockcore::kBlockBytes); }

// The MAC is taken over the plaintext: before encryption, after decryption.
blockcore::fixed::MacSide Side() {
    return settings.decrypt ? blockcore::fixed::MacSide::After : blockcore::fixed::MacSide::Before;
}

// Prepares the run's contexts and chooses its routine.
Transform PrepareRun() {
    namespace fixed = blockcore::fixed;
    macRun = {};
    if (settings.macOn) fixed::PrepareMac(macContext, macKey, runCht);
    if (settings.feedback && !settings.decrypt) {
        fixed::PrepareCipher(chainContext, keySchedule, runCht);
        if (settings.macOn)
            return [](std::uint8_t* d, std::uint32_t n) {
                fixed::gammaLE(chainContext, settings.synchro, macContext, macRun, d, n);
            };
        return [](std::uint8_t* d, std::uint32_t n) { fixed::gammaLE(chainContext, settings.synchro, d, Blocks(n)); };
    }
    fixed::PrepareCipher(cipherContext, keySchedule, runCht);
    if (settings.simpleMode) {
        if (settings.macOn)
            return [](std::uint8_t* d, std::uint32_t n) { fixed::simple(cipherContext, macContext, macRun, Side(), d, n); };
        return [](std::uint8_t* d, std::uint32_t n) { fixed::simple(cipherContext, d, Blocks(n)); };
    }
    if (settings.feedback) {
        if (settings.macOn)
            return [](std::uint8_t* d, std::uint32_t n) {
                fixed::gammaLD(cipherContext, settings.synchro, macContext, macRun, Side(), d, n);
            };
        return [](std::uint8_t* d, std::uint32_t n) { fixed::gammaLD(cipherContext, settings.synchro, d, Blocks(n)); };
    }
    // Counter gamma starts from the encrypted synchro-message; feedback
    // gamma encrypts the state itself.
    fixed::simple(cipherContext, settings.synchro, 1);
    if (settings.macOn)
        return [](std::uint8_t* d, std::uint32_t n) {
            fixed::gamma(cipherContext, settings.synchro, macContext, macRun, Side(), d, n);
        };
    return [](std::uint8_t* d, std::uint32_t n) { fixed::gamma(cipherContext, settings.synchro, d, Blocks(n)); };
}

// An open file that is closed when the run leaves, also on a failure: what
// was written behind reaches the file.
struct Opened {
    platform::File f;
    ~Opened() { Close(); }
    void Close() {
        if (f != platform::kNoFile) platform::Active().Close(f);
        f = platform::kNoFile;
    }
};

// The held temporary file from, on another file system than target: its
// bytes are read back through its own handle into a new file beside target,
// made durable with from's mode, and that file takes target's place in one
// step; then from goes.  Nothing is left beside target on a failure, and
// from stays.
platform::Replace ReplaceAcross(platform::File from, const char* target) {
    const auto& os = platform::Active();
    // The longest name a system takes: no memory to run out of here.
    static char beside[platform::kBesideBytes];
    Opened copy{os.CreateBeside(target, beside)};
    if (copy.f == platform::kNoFile) return platform::Replace::Failed;
    bool ok = os.Rewind(from);
    for (std::int64_t n; ok && (n = os.Read(from, exchangeBuffer, settings.bufferSize)) != 0;)
        ok = n > 0 && os.Write(copy.f, exchangeBuffer, std::size_t(n)) == n;
    // Durable before it takes the name: at every moment target holds the
    // source or the whole result.
    ok = ok && os.Finish(copy.f) && os.KeepMode(from, copy.f, beside) && os.Flush(copy.f, beside);
    if (ok && os.ReplaceWith(copy.f, beside, target) == platform::Replace::Done) {
        os.Discard(from, kTemporaryName);
        return platform::Replace::Done;
    }
    os.Discard(copy.f, beside);
    return platform::Replace::Failed;
}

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

void WipeRun() {
    const auto& os = platform::Active();
    if (keySchedule) os.Wipe(const_cast<Word*>(keySchedule), keyAreaBytes);
    os.Wipe(runCht, sizeof runCht);
    os.Wipe(&cipherContext, sizeof cipherContext);
    os.Wipe(&chainContext, sizeof chainContext);
    os.Wipe(&macContext, sizeof macContext);
    os.Wipe(&macRun, sizeof macRun);
    os.Wipe(settings.synchro, sizeof settings.synchro);
    if (exchangeBuffer) os.Wipe(exchangeBuffer, settings.bufferSize);
}

int CryptFile() {
    const auto& os = platform::Active();
    const Transform transform = PrepareRun();

    const bool replace = settings.resultFile == nullptr;
    if (replace) settings.resultFile = kTemporaryName;
    const char* source = settings.sourceFile;
    const char* result = settings.resultFile;
    // Replacing or deleting the source acts on its name: through a symbolic
    // link, or with a second hard link, the data would stay under the other
    // name while the run reports the source transformed or gone.  Nor may
    // another program write to it meanwhile: what it added would be lost.
    const bool removeSource = settings.deleteSource || replace;

    Opened in{os.OpenRead(source, true, removeSource)};
    if (in.f == platform::kNoFile) return ShowMessage(kSourceError, source);
    std::int64_t length;
    if (!os.Length(in.f, length) || length <= 0) return ShowMessage(kSourceError, source);
    if (removeSource && !os.SoleName(in.f, source)) return ShowMessage(kSourceError, source);

    if (settings.simpleMode && length % blockcore::kBlockBytes != 0) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%" PRIu64, std::uint64_t(length));
        return ShowMessage(kNotMultipleOf8, digits);
    }

    // Creating the result must never truncate the source under another name.
    if (os.SameFile(in.f, result)) return ShowMessage(kResultError, result);
    // A source that is deleted must have its result on a disk: a device
    // would swallow it.  The temporary file is held until it has taken the
    // source's name, so that no other run can take it before.
    Opened out{replace ? os.CreateTemporary(result) : os.CreateResult(result, settings.deleteSource)};
    if (out.f == platform::kNoFile) return ShowMessage(kResultError, result);

    const std::uint32_t b = EffectiveBufferSize(settings.bufferSize, length);
    settings.bufferSize = b;
    exchangeBuffer = static_cast<std::uint8_t*>(os.Allocate(b));
    std::uint8_t* const buffer = exchangeBuffer;
    if (!buffer) return ShowMessage(kNoMemory);

    ShowBufferLine(b);
    ShowOperationLine(settings.decrypt, source);

    for (std::int64_t remaining = length; remaining > 0; remaining -= b) {
        const std::uint32_t chunk = remaining < std::int64_t(b) ? std::uint32_t(remaining) : b;
        if (os.Read(in.f, buffer, chunk) != chunk) return ShowMessage(kSourceError, source);
        transform(buffer, chunk);
        if (os.Write(out.f, buffer, chunk) != chunk) return ShowMessage(kResultError, result);
    }
    if (settings.macOn) blockcore::fixed::Finish(macContext, macRun);
    if (!os.Finish(out.f)) return ShowMessage(kResultError, result);

    // The result that takes the source's name keeps who may read it.
    if (replace && !os.KeepMode(in.f, out.f, result)) return ShowMessage(kResultError, result);
    // Before the source goes, the result must be safe on disk.
    if (removeSource && !os.Flush(out.f, result)) return ShowMessage(kResultError, result);
    if (!replace) out.Close();

    if (settings.macOn) {
        const Word printed = blockcore::LoadWord(macRun.state, 1);
        ShowMacLine(settings.macCompare, printed == settings.macExpected, printed);
    }

    if (removeSource) {
        // Windows replaces and deletes no file that is open.
        in.Close();
        if (!os.CanRemove(source)) return ShowMessage(kCannotDelete, source);
        if (replace) {
            // The result takes the source's place in one step: at every
            // moment the name holds the source or the whole result.
            platform::Replace done = os.ReplaceWith(out.f, kTemporaryName, source);
            if (done == platform::Replace::OtherVolume) done = ReplaceAcross(out.f, source);
            switch (done) {
                case platform::Replace::Done: break;
                case platform::Replace::CannotRemoveTarget: return ShowMessage(kCannotDelete, source);
                case platform::Replace::OtherVolume:
                case platform::Replace::Failed: return ShowMessage(kCannotRename, source);
            }
        } else if (!os.Delete(source) || !os.Gone(source)) {
            // A deletion that left the name is no deletion.
            return ShowMessage(kCannotDelete, source);
        }
    }
    return 0;
}
