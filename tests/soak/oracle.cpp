// The expected result of encrypting a whole file, made in one call over the
// file in memory on the literal cycle (the standard's round as written, no
// engine the program runs), and its MAC as the program prints it.
//   oracle g|b|s IN OUT [--key K] [--table T] [--synchro HEX16]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel.hpp"

namespace {

std::vector<std::uint8_t> Slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char mode = argv[1][0];
    auto data = Slurp(argv[2]);
    const std::size_t length = data.size();
    blockcore::Word key[16] = {}, synchro[2] = {0, 0};
    std::uint8_t table[1024];
    blockcore::FillIdentityCht(table);
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--key") {
            auto k = Slurp(argv[i + 1]);
            std::memcpy(key, k.data(), 32);  // the MAC key: the key twice
            std::memcpy(key + 8, k.data(), 32);
        } else if (opt == "--table") {
            auto t = Slurp(argv[i + 1]);
            if (t.size() == 128) blockcore::ExpCht(t.data(), table);
            else std::memcpy(table, t.data(), 1024);
        } else if (opt == "--synchro") {
            const std::string s = argv[i + 1];
            blockcore::StoreWord(synchro, 1, blockcore::Word(std::stoul(s.substr(0, 8), nullptr, 16)));
            blockcore::StoreWord(synchro, 0, blockcore::Word(std::stoul(s.substr(8, 8), nullptr, 16)));
        }
    }
    const auto blocks = blockcore::Word((length + 7) / 8);
    data.resize(std::size_t(blocks) * 8, 0);
    blockcore::Word schedule[32], mac[2] = {0, 0};
    blockcore::ExpandKey(key, schedule, 8, 4, blockcore::kEncryptMask);
    const blockcore::Engine* plain = blockcore::FindEngine("plain");
    const blockcore::Engines literal{plain, plain};
    blockcore::imito(key, mac, table, data.data(), blocks, 16, literal);
    if (mode == 's') {
        blockcore::simple(schedule, data.data(), table, blocks, 32, literal);
    } else if (mode == 'g') {
        blockcore::simple(schedule, synchro, table, 1, 32, literal);
        blockcore::gamma(schedule, synchro, table, data.data(), blocks, 32, literal);
    } else {
        blockcore::gammaLE(schedule, synchro, table, data.data(), blocks, 32, literal);
    }
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(length));
    std::printf("%lx\n", static_cast<unsigned long>(blockcore::LoadWord(mac, 1)));
    return 0;
}
