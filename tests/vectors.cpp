/*
 * Parses blocks of "key: value" lines into cases and decodes their text values into bytes or
 * words. The folder is one process-wide setting, read at each load, so SetDir affects only the
 * loads after it. LoadAll lists that folder and hands each file name back to Load, which joins it
 * to the folder again. Failures to open a file, and lookups of absent keys, are thrown as runtime
 * errors.
 */
#include "vectors.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vectors {

const std::string& Case::operator[](const std::string& k) const {
    auto it = fields.find(k);
    // A const lookup cannot insert a missing key as std::map's own operator[] would; the message
    // names the file.
    if (it == fields.end()) throw std::runtime_error(file + ": case without " + k);
    return it->second;
}

namespace {

std::string& DirSetting() {
    // Built at the first call, so even code running before main finds it ready.
    static std::string dir = VECTORS_DIR;
    return dir;
}

// A path from its UTF-8 form.  On Windows the file calls then take it in
// UTF-16: a folder whose name the ANSI code page cannot hold still opens.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string Dir() { return DirSetting(); }

void SetDir(const std::string& utf8) { DirSetting() = utf8; }

std::vector<Case> Load(const std::string& file) {
    std::ifstream in(PathOf(Dir() + "/" + file));
    if (!in) throw std::runtime_error("cannot open " + file);
    std::vector<Case> cases;
    Case current{file, {}};
    std::string line;
    auto flush = [&] {
        // Several blank lines in a row add no empty cases.
        if (!current.fields.empty()) cases.push_back(current);
        current.fields.clear();
    };
    while (std::getline(in, line)) {
        // A comment inside a block does not end it; '#' counts only in the first column.
        if (!line.empty() && line[0] == '#') continue;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            flush();
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto value = line.substr(colon + 1);
        // With nothing but spaces after the colon the search gives npos, and erase empties the
        // value.
        value.erase(0, value.find_first_not_of(' '));
        current.fields[line.substr(0, colon)] = value;
    }
    // The last block may end at the end of the file, without a blank line.
    flush();
    return cases;
}

std::vector<Case> LoadAll() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(PathOf(Dir())))
        if (e.path().extension() == ".vec") {
            const std::u8string name = e.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
    // Directory order is unspecified; sorting keeps the case order the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<Case> all;
    for (auto& n : names) {
        auto c = Load(n);
        all.insert(all.end(), c.begin(), c.end());
    }
    return all;
}

std::vector<std::uint8_t> Hex(const std::string& s) {
    std::vector<std::uint8_t> out;
    if (s == "-") return out;
    // Two digits make a byte: "0a1b" gives 0x0A, 0x1B.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(std::uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint32_t> Words(const std::string& s) {
    std::vector<std::uint32_t> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(std::uint32_t(std::stoul(w, nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vectors
