#include "vectors.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vectors {

const std::string& Case::operator[](const std::string& k) const {
    auto it = fields.find(k);
    if (it == fields.end()) throw std::runtime_error(file + ": case without " + k);
    return it->second;
}

std::string Dir() { return VECTORS_DIR; }

std::vector<Case> Load(const std::string& file) {
    std::ifstream in(Dir() + "/" + file);
    if (!in) throw std::runtime_error("cannot open " + file);
    std::vector<Case> cases;
    Case current{file, {}};
    std::string line;
    auto flush = [&] {
        if (!current.fields.empty()) cases.push_back(current);
        current.fields.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            flush();
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        current.fields[line.substr(0, colon)] = value;
    }
    flush();
    return cases;
}

std::vector<Case> LoadAll() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Dir()))
        if (e.path().extension() == ".vec") names.push_back(e.path().filename().string());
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vectors
