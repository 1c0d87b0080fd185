// Any key or table file: loaded exactly when its length is right, and then
// exactly as the file says; refused otherwise.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel.hpp"
#include "settings.hpp"

// The first byte chooses the loader and the settings, and the rest becomes the file. With 0x0D,
// for example, bits 0, 2 and 3 are set: a key file, simple mode, decryption, no MAC.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The process id in the name keeps fuzzers running side by side from overwriting each other's
    // file.
    static const std::string path = "/tmp/filecipher-fuzz-" + std::to_string(getpid());
    // The file goes when the fuzzer ends.
    static const struct Remove {
        ~Remove() { unlink(path.c_str()); }
    } remove;
    const bool key = data[0] & 1;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (length) std::fwrite(body, 1, length, f);
        std::fclose(f);
    } else {
        return 0;
    }
    settings = RunSettings{};
    settings.macOn = data[0] >> 1 & 1;
    settings.simpleMode = data[0] >> 2 & 1;
    settings.decrypt = data[0] >> 3 & 1;
    if (key) {
        settings.keyFile = path.c_str();
        const int r = LoadKey();
        // Compared as two truths, so a wrong length that loads and a right length that is refused
        // both abort.
        if ((r == 0) != (length == 32)) std::abort();
        if (r == 0) {
            blockcore::Word words[8], want[32];
            std::memcpy(words, body, sizeof words);  // the file's bytes are the words
            blockcore::ExpandKey(words, want, 8, 4, settings.simpleMode && settings.decrypt ? 14 : 8);
            if (std::memcmp(want, keySchedule, sizeof want) != 0) std::abort();
            // With the MAC on, its key is the eight words twice over, hence i % 8.
            for (int i = 0; i < (settings.macOn ? 16 : 8); ++i)
                if (macKey[i] != words[i % 8]) std::abort();
        }
        // A refused key leaves a null pointer here, which free accepts. Clearing both pointers
        // keeps the next input from meeting freed memory.
        std::free(const_cast<blockcore::Word*>(keySchedule));
        keySchedule = macKey = nullptr;
    } else {
        settings.chtFile = path.c_str();
        blockcore::FillIdentityCht(runCht);
        const int r = LoadCht();
        if ((r == 0) != (length == 128 || length == 1024)) std::abort();
        std::uint8_t want[1024];
        if (length == 128) blockcore::ExpCht(body, want);
        if (length == 1024) std::memcpy(want, body, 1024);
        // want is filled only for the two good lengths; r == 0 is tested first, so it is not read
        // otherwise.
        if (r == 0 && std::memcmp(want, runCht, 1024) != 0) std::abort();
    }
    return 0;
}
