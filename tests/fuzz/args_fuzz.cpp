// Any argument vector: the parse ends with 0 and says nothing, or with one
// of its messages, printed once, as its status.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.hpp"
#include "messages.hpp"
#include "settings.hpp"

namespace {
std::string printed;
}

namespace console {
void Text(std::string_view s) { printed += s; }
void Bytes(std::string_view s) { printed += s; }
void Flush() {}
}  // namespace console

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes.
    std::vector<std::string> parts(1, "filecipher");
    parts.emplace_back();
    for (std::size_t i = 0; i < size && parts.size() < 16; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    std::vector<char*> argv;
    for (auto& p : parts) argv.push_back(p.data());
    argv.push_back(nullptr);

    settings = RunSettings{};
    printed.clear();
    const int status = ParseArgs(int(parts.size()), argv.data());
    switch (status) {
        case 0:
            if (!printed.empty()) std::abort();
            break;
        case kBadSwitch: case kBadBufferSize: case kNoSynchro: case kBadSynchro: case kBadMac:
        case kExtraArgument: case kNoKeyName: case kNoChtName: case kBadFunction:
            if (printed.empty() || printed.back() != '\n') std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
