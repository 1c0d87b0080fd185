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

// One chunk through the run's routine: its cipher and, with /i, the MAC of
// its plaintext in the same pass.  The chunk is filled out to whole
// blocks; for the MAC the fill is zeros.
struct Run;
using Transform = void (*)(Run& run, std::uint8_t* data, std::uint32_t bytes);

// Everything the run works with beside the command line as parsed and the
// key material: its files' places, its buffer and its cipher's state.
struct Run {
    // The schedule and table, prepared once for the routine of the mode
    // and for the MAC.
    blockcore::ParallelContext cipherContext;  // simple, gamma, gammaLD
    blockcore::SerialContext chainContext;     // gammaLE
    blockcore::SerialContext macContext;
    // The MAC's state, and the plaintext it has not yet taken.
    blockcore::fixed::MacRun macRun;
    // The gamma modes' chaining state: the synchro-message when the run
    // starts, a block with its words little-endian in memory.
    Word synchro[2];
    Transform transform;

    bool replace;  // no result named: the result takes the source's name
    platform::Place source, result;
    platform::Source read;  // the source as it was opened
    std::uint8_t* buffer;
    std::uint32_t bufferBytes;
};

Run run;

Word Blocks(std::uint32_t bytes) { return Word((bytes + blockcore::kBlockBytes - 1) / blockcore::kBlockBytes); }

// The MAC is taken over the plaintext: before encryption, after decryption.
blockcore::fixed::MacSide Side() {
    return settings.decrypt ? blockcore::fixed::MacSide::After : blockcore::fixed::MacSide::Before;
}

// Prepares the run's contexts and chooses its routine.
Transform PrepareRun(Run& r) {
    namespace fixed = blockcore::fixed;
    r.macRun = {};
    std::memcpy(r.synchro, settings.synchro, sizeof r.synchro);
    if (settings.macOn) fixed::PrepareMac(r.macContext, macKey, runCht);
    if (settings.feedback && !settings.decrypt) {
        fixed::PrepareCipher(r.chainContext, keySchedule, runCht);
        if (settings.macOn)
            return [](Run& x, std::uint8_t* d, std::uint32_t n) {
                fixed::gammaLE(x.chainContext, x.synchro, x.macContext, x.macRun, d, n);
            };
        return [](Run& x, std::uint8_t* d, std::uint32_t n) { fixed::gammaLE(x.chainContext, x.synchro, d, Blocks(n)); };
    }
    fixed::PrepareCipher(r.cipherContext, keySchedule, runCht);
    if (settings.simpleMode) {
        if (settings.macOn)
            return [](Run& x, std::uint8_t* d, std::uint32_t n) {
                fixed::simple(x.cipherContext, x.macContext, x.macRun, Side(), d, n);
            };
        return [](Run& x, std::uint8_t* d, std::uint32_t n) { fixed::simple(x.cipherContext, d, Blocks(n)); };
    }
    if (settings.feedback) {
        if (settings.macOn)
            return [](Run& x, std::uint8_t* d, std::uint32_t n) {
                fixed::gammaLD(x.cipherContext, x.synchro, x.macContext, x.macRun, Side(), d, n);
            };
        return [](Run& x, std::uint8_t* d, std::uint32_t n) { fixed::gammaLD(x.cipherContext, x.synchro, d, Blocks(n)); };
    }
    // Counter gamma starts from the encrypted synchro-message; feedback
    // gamma encrypts the state itself.
    fixed::simple(r.cipherContext, r.synchro, 1);
    if (settings.macOn)
        return [](Run& x, std::uint8_t* d, std::uint32_t n) {
            fixed::gamma(x.cipherContext, x.synchro, x.macContext, x.macRun, Side(), d, n);
        };
    return [](Run& x, std::uint8_t* d, std::uint32_t n) { fixed::gamma(x.cipherContext, x.synchro, d, Blocks(n)); };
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

// What became of the source's name.
enum class Placed { Done, ModeLost, CannotRemove, Changed, Failed };

Placed Outcome(platform::Replace r) {
    switch (r) {
        case platform::Replace::Done: return Placed::Done;
        case platform::Replace::CannotRemoveTarget: return Placed::CannotRemove;
        case platform::Replace::Changed: return Placed::Changed;
        case platform::Replace::OtherVolume:
        case platform::Replace::Failed: break;
    }
    return Placed::Failed;
}

// The result in the source's place takes who may read it and how it shows,
// only now: until it had its final name it was the owner's alone.
Placed KeepMode(const Run& r, platform::File placed) {
    return platform::Active().KeepMode(r.read, placed) ? Placed::Done : Placed::ModeLost;
}

// The held temporary file from, on another file system than the source: its
// bytes are read back through its own handle into a new file beside the
// source, made durable, and that file takes the source's place in one
// step; then from goes.  Nothing is left beside the source on a failure,
// and from stays.
Placed ReplaceAcross(Run& r, platform::File from, const platform::Place& temporary) {
    const auto& os = platform::Active();
    platform::Place beside;
    Opened copy{os.CreateBeside(r.source, beside)};
    if (copy.f == platform::kNoFile) return Placed::Failed;
    bool ok = os.Rewind(from);
    for (std::int64_t n; ok && (n = os.Read(from, r.buffer, r.bufferBytes)) != 0;)
        ok = n > 0 && os.Write(copy.f, r.buffer, std::size_t(n)) == n;
    // Durable before it takes the name: at every moment the source's name
    // holds the source or the whole result.
    ok = ok && os.Finish(copy.f) && os.Flush(copy.f, beside);
    const platform::Replace done = ok ? os.ReplaceWith(copy.f, beside, r.source, r.read) : platform::Replace::Failed;
    if (done == platform::Replace::Done) {
        os.Discard(from, temporary);
        return KeepMode(r, copy.f);
    }
    os.Discard(copy.f, beside);
    return done == platform::Replace::Changed ? Placed::Changed : Placed::Failed;
}

// The result takes the source's place in one step: at every moment the
// name holds the source or the whole result.
Placed ReplaceSource(Run& r, platform::File out) {
    const auto& os = platform::Active();
    const platform::Replace done = os.ReplaceWith(out, r.result, r.source, r.read);
    if (done == platform::Replace::OtherVolume) return ReplaceAcross(r, out, r.result);
    if (done == platform::Replace::Done) return KeepMode(r, out);
    return Outcome(done);
}

int Stream(Run& r, platform::File in, platform::File out, std::int64_t length) {
    const auto& os = platform::Active();
    const std::uint32_t b = r.bufferBytes;
    for (std::int64_t remaining = length; remaining > 0; remaining -= b) {
        const std::uint32_t chunk = remaining < std::int64_t(b) ? std::uint32_t(remaining) : b;
        if (os.Read(in, r.buffer, chunk) != chunk) return ShowMessage(kSourceError, r.source.name);
        r.transform(r, r.buffer, chunk);
        if (os.Write(out, r.buffer, chunk) != chunk) return ShowMessage(kResultError, r.result.name);
    }
    if (settings.macOn) blockcore::fixed::Finish(r.macContext, r.macRun);
    if (!os.Finish(out)) return ShowMessage(kResultError, r.result.name);
    return 0;
}

}  // namespace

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
    os.Wipe(settings.synchro, sizeof settings.synchro);
    os.Wipe(&run.cipherContext, sizeof run.cipherContext);
    os.Wipe(&run.chainContext, sizeof run.chainContext);
    os.Wipe(&run.macContext, sizeof run.macContext);
    os.Wipe(&run.macRun, sizeof run.macRun);
    os.Wipe(run.synchro, sizeof run.synchro);
    // The buffer stays allocated, and so its address, until the process
    // ends.
    if (run.buffer) os.Wipe(run.buffer, run.bufferBytes);
}

int CryptFile() {
    const auto& os = platform::Active();
    Run& r = run;
    r.transform = PrepareRun(r);

    r.replace = settings.resultFile == nullptr;
    const char* resultName = r.replace ? kTemporaryName : settings.resultFile;
    // Replacing or deleting the source acts on its name: through a symbolic
    // link, or with a second hard link, the data would stay under the other
    // name while the run reports the source transformed or gone.  Nor may
    // another program write to it meanwhile: what it added would be lost.
    const bool removeSource = settings.deleteSource || r.replace;

    // The directories are held from here on: whatever is renamed on the
    // way to them later, the run's names stay where they were.
    // The source's problems are told before the result's, as they always
    // were.
    if (!os.Hold(settings.sourceFile, r.source)) return ShowMessage(kSourceError, settings.sourceFile);
    const char* source = r.source.name;

    Opened in{os.OpenSource(r.source, removeSource, r.read)};
    if (in.f == platform::kNoFile) return ShowMessage(kSourceError, source);
    std::int64_t length;
    if (!os.Length(in.f, length) || length <= 0) return ShowMessage(kSourceError, source);

    if (settings.simpleMode && length % blockcore::kBlockBytes != 0) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%" PRIu64, std::uint64_t(length));
        return ShowMessage(kNotMultipleOf8, digits);
    }

    if (!os.Hold(resultName, r.result)) return ShowMessage(kResultError, resultName);
    const char* result = r.result.name;

    // The memory first: a run without it leaves every file as it was.
    r.bufferBytes = EffectiveBufferSize(settings.bufferSize, length);
    r.buffer = static_cast<std::uint8_t*>(os.Allocate(r.bufferBytes));
    if (!r.buffer) return ShowMessage(kNoMemory);

    // Creating the result must never truncate the source under another name.
    if (os.IsSource(r.read, r.result)) return ShowMessage(kResultError, result);
    // Where someone else could put a file of theirs at the name that is to
    // take the source's, and no one step can change the two names, the run
    // refuses before it reads the source.
    if (r.replace && !os.SafeToReplace(r.source)) return ShowMessage(kResultError, result);
    // A source that is deleted must have its result on a disk: a device
    // would swallow it.  The temporary file is held until it has taken the
    // source's name, so that no other run can take it before.
    Opened out{r.replace ? os.CreateTemporary(r.result) : os.CreateResult(r.result, settings.deleteSource, r.read)};
    if (out.f == platform::kNoFile) return ShowMessage(kResultError, result);

    ShowBufferLine(r.bufferBytes);
    ShowOperationLine(settings.decrypt, source);

    if (const int status = Stream(r, in.f, out.f, length)) return status;

    // Before the source goes, the result must be safe on disk.
    if (removeSource && !os.Flush(out.f, r.result)) return ShowMessage(kResultError, result);
    if (!r.replace) out.Close();

    if (settings.macOn) {
        const Word printed = blockcore::LoadWord(r.macRun.state, 1);
        ShowMacLine(settings.macCompare, printed == settings.macExpected, printed);
    }

    if (!removeSource) return 0;
    // Windows replaces and deletes no file that is open.
    in.Close();
    if (!os.CanRemove(r.source)) return ShowMessage(kCannotDelete, source);
    if (!r.replace) {
        switch (os.Delete(r.source, r.read)) {
            case platform::Removal::Done: break;
            // A new version in the source's place is no longer this run's
            // to delete.
            case platform::Removal::Changed: return ShowMessage(kSourceError, source);
            case platform::Removal::Failed: return ShowMessage(kCannotDelete, source);
        }
        // A deletion that left the name is no deletion.
        return os.Gone(r.read, r.source) ? 0 : ShowMessage(kCannotDelete, source);
    }
    switch (ReplaceSource(r, out.f)) {
        case Placed::Done: return 0;
        // The result has the source's name already, but is still the
        // owner's alone: the file at the source's name is the one at fault.
        case Placed::ModeLost: return ShowMessage(kResultError, source);
        case Placed::CannotRemove: return ShowMessage(kCannotDelete, source);
        case Placed::Changed:
            // The source's name holds another file now, left as it is; this
            // run's result, made from the old one, goes.
            os.Discard(out.f, r.result);
            return ShowMessage(kSourceError, source);
        case Placed::Failed: break;
    }
    return ShowMessage(kCannotRename, source);
}
