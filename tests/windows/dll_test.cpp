// blockcore.dll as a Windows client loads it: by name and by ordinal, its
// entry point, and the published vectors through the loaded library.
// Prints "N passed, N failed" and an end marker: under Wine a crash can
// still exit with 0, so the runner looks for both.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

using ExpChtFn = void(__cdecl*)(const unsigned char*, unsigned char*);
using ExpandKeyFn = void(__cdecl*)(const uint32_t*, uint32_t*, uint32_t, int32_t, uint32_t);
using SimpleFn = void(__cdecl*)(const uint32_t*, void*, const unsigned char*, uint32_t, uint32_t);
using ModeFn = void(__cdecl*)(const uint32_t*, uint32_t*, const unsigned char*, void*, uint32_t, uint32_t);

std::vector<std::uint8_t> Hex(const std::string& s) {
    std::vector<std::uint8_t> out;
    if (s == "-") return out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(std::uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::map<std::string, std::string>> Cases(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::map<std::string, std::string>> cases;
    std::map<std::string, std::string> c;
    std::string line;
    while (true) {
        const bool more = bool(std::getline(in, line));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!more || line.empty()) {
            if (!c.empty()) cases.push_back(c);
            c.clear();
            if (!more) break;
            continue;
        }
        if (line[0] == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string v = line.substr(colon + 1);
        v.erase(0, v.find_first_not_of(' '));
        c[line.substr(0, colon)] = v;
    }
    return cases;
}

// FARPROC has no argument list; void (*)() converts to any function type.
template <class Fn>
Fn As(FARPROC p) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

std::uint32_t Le(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: dll_test DLL VECTORS_DIR\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    Check(dll != nullptr, "LoadLibrary");
    if (!dll) {
        std::printf("%d passed, %d failed\nEND\n", passed, failed);
        return 1;
    }
    const char* names[] = {"gamma", "gammaLD", "gammaLE", "simple", "imito", "ExpCht", "ExpandKey"};
    FARPROC byName[7];
    for (int i = 0; i < 7; ++i) {
        byName[i] = GetProcAddress(dll, names[i]);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        Check(byName[i] != nullptr && byName[i] == byOrdinal, std::string("ordinal ") + std::to_string(i + 1) + " is " + names[i]);
    }
    Check(GetProcAddress(dll, MAKEINTRESOURCEA(8)) == nullptr, "no ordinal 8");
    Check(GetProcAddress(dll, "DllEntry") == nullptr && GetProcAddress(dll, "BaseCycle") == nullptr, "nothing else exported");

    // The entry point, called directly with each reason.
    auto* base = reinterpret_cast<std::uint8_t*>(dll);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        Check(entry(dll, reason, nullptr) == 1, "entry point returns 1 for reason " + std::to_string(reason));

    auto expCht = As<ExpChtFn>(byName[5]);
    auto expandKey = As<ExpandKeyFn>(byName[6]);
    auto simple = As<SimpleFn>(byName[3]);
    auto gamma = As<ModeFn>(byName[0]);
    auto gammaLD = As<ModeFn>(byName[1]);
    auto gammaLE = As<ModeFn>(byName[2]);
    auto imito = As<ModeFn>(byName[4]);

    const std::string dir = argv[2];
    for (const char* file : {"rfc8891-magma.vec", "gost-engine.vec", "libgcrypt.vec", "botan-cryptopp.vec"}) {
        for (auto& c : Cases(dir + "/" + file)) {
            const std::string mode = c["mode"], name = c["case"];
            if (!c.count("key") || mode == "keywords" || mode == "cycle") continue;
            unsigned char table[1024];
            expCht(Hex(c["cht"]).data(), table);
            const auto kb = Hex(c["key"]);
            std::uint32_t key[8], enc[32], dec[32];
            for (int i = 0; i < 8; ++i) key[i] = Le(&kb[4 * i]);
            expandKey(key, enc, 8, 4, 8);
            expandKey(key, dec, 8, 4, 14);
            if (mode == "imito") {
                auto in = Hex(c["macinput"]);
                std::uint32_t state[2] = {0, 0};
                imito(enc, state, table, in.data(), std::uint32_t(in.size() / 8), 16);
                std::ostringstream got;
                got << std::hex;
                got.fill('0');
                got.width(8);
                got << state[0] << ' ';
                got.width(8);
                got << state[1];
                Check(got.str() == c["mac"], name + " mac " + got.str());
                continue;
            }
            auto plain = Hex(c["plain"]);
            const auto cipher = Hex(c["cipher"]);
            const std::size_t bytes = plain.size();
            plain.resize((bytes + 7) / 8 * 8);
            auto data = plain;
            const auto blocks = std::uint32_t(data.size() / 8);
            if (mode == "simple") {
                simple(enc, data.data(), table, blocks, 32);
                Check(std::memcmp(data.data(), cipher.data(), bytes) == 0, name + " simple");
                simple(dec, data.data(), table, blocks, 32);
            } else {
                const auto s = Hex(c["synchro"]);
                std::uint32_t state[2] = {Le(&s[0]), Le(&s[4])}, state2[2] = {state[0], state[1]};
                if (mode == "gamma") {
                    simple(enc, state, table, 1, 32);
                    gamma(enc, state, table, data.data(), blocks, 32);
                } else {
                    gammaLE(enc, state, table, data.data(), blocks, 32);
                }
                Check(std::memcmp(data.data(), cipher.data(), bytes) == 0, name + " " + mode);
                if (mode == "gamma") {
                    simple(enc, state2, table, 1, 32);
                    gamma(enc, state2, table, data.data(), blocks, 32);
                } else {
                    gammaLD(enc, state2, table, data.data(), blocks, 32);
                }
            }
            Check(std::memcmp(data.data(), plain.data(), bytes) == 0, name + " back");
        }
    }
    FreeLibrary(dll);
    std::printf("%d passed, %d failed\nEND\n", passed, failed);
    return failed ? 1 : 0;
}
