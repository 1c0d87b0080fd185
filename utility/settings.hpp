// The run's process-wide records: the parsed command line, the replacement
// table and the key material.  They live until the process ends.
#pragma once

#include <cstdint>

#include "block.hpp"
#include "table.hpp"

struct RunSettings {
    std::int32_t decrypt = 0;
    std::int32_t simpleMode = 0;
    std::int32_t feedback = 0;
    std::int32_t deleteSource = 0;
    const char* keyFile = nullptr;
    const char* chtFile = nullptr;
    const char* sourceFile = nullptr;
    const char* resultFile = nullptr;
    // The synchro-message (/s), all zero without it: a block, its words
    // little-endian in memory (LoadWord, StoreWord).
    blockcore::Word synchro[2] = {0, 0};
    std::int32_t macOn = 0;
    std::int32_t macCompare = 0;
    std::uint32_t macExpected = 0;
    std::uint32_t bufferSize = 512;  // as asked for: the run takes its own from it
};

constexpr std::uint32_t kMaxBufferSize = 1048576;  // also what /z alone asks for

extern RunSettings settings;
extern std::uint8_t runCht[blockcore::kExpandedChtBytes];

// Filled by LoadKey: the key area, which holds the schedule for the cipher
// modes and the sixteen MAC key words.
extern const blockcore::Word* keySchedule;
extern const blockcore::Word* macKey;
extern std::size_t keyAreaBytes;

// The program, from the platform's entry point: the arguments as typed,
// bytes on POSIX systems, UTF-8 (WTF-8 where a Windows name is not
// well-formed UTF-16) on Windows.  Returns the exit status.
int Main(int argc, char** argv);

// The parts of the program, in the order Main calls them.
int ParseArgs(int argc, char** argv);
int LoadCht();
int LoadKey();
int CryptFile();
// Wipes the key area, the run's table, its prepared forms, the chaining
// state and the exchange buffer; they stay allocated until the process
// ends.  After the last kernel call, on every way out of the run.
void WipeRun();
// The exchange buffer size for a request and a source length: no larger
// than the file, at least one block, rounded up to whole blocks, at most
// 1 MiB.  Computed in 64 bits, so nothing wraps for any request or length.
std::uint32_t EffectiveBufferSize(std::uint32_t requested, std::int64_t length);
std::uint32_t InvertMask(std::uint32_t mask, std::uint32_t count);
