// filecipher: encrypts or decrypts one file with GOST 28147-89.
#include "console.hpp"
#include "kernel.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "settings.hpp"

namespace {

// More than the run ever takes below Main: the kernel's deepest engine
// frames take a few KiB, the run and the platform layer less.
constexpr std::size_t kRunStackBytes = 32 * 1024;

int Run(int argc, char** argv) {
    ShowBanner();
    blockcore::FillIdentityCht(runCht);
    if (argc <= 1) return ShowMessage(kUsage);
    if (const int status = ParseArgs(argc, argv)) return status;
    if (!settings.sourceFile) return ShowMessage(kNoSource);
    if (settings.chtFile && LoadCht() != 0) return ShowMessage(kBadChtFile, settings.chtFile);
    switch (LoadKey()) {
        case 0: break;
        // Without memory for the key there is nothing wrong with the key
        // file; say what is wrong.
        case kNoMemory: return ShowMessage(kNoMemory);
        default: return ShowMessage(kBadKeyFile, settings.keyFile);
    }
    return CryptFile();
}

}  // namespace

int Main(int argc, char** argv) {
    platform::StartProcess();
    const int status = Run(argc, argv);
    WipeRun();
    // What the run left in the vector registers and on the stack below this
    // frame (copies of the last chunk, keystream blocks, registers that a
    // lazy binding saved there) is as good as the plaintext.  The registers
    // go first, so that nothing saved from here on can bring it back.
    blockcore::ClearVectorRegisters();
    blockcore::WipeStackBelow<kRunStackBytes>();
    console::Flush();
    return status;
}
