// Reads the known-answer vector files: blocks of "key: value" lines.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vectors {

struct Case {
    std::string file;
    std::map<std::string, std::string> fields;

    const std::string& operator[](const std::string& k) const;
    bool Has(const std::string& k) const { return fields.count(k) != 0; }
};

// How a failing test names its case.
inline void PrintTo(const Case& c, std::ostream* os) {
    auto it = c.fields.find("case");
    *os << c.file << ": " << (it == c.fields.end() ? "?" : it->second);
}

std::vector<Case> Load(const std::string& file);        // one file of VECTORS_DIR
std::vector<Case> LoadAll();                             // every *.vec file
std::vector<std::uint8_t> Hex(const std::string& s);     // "-" is empty
std::vector<std::uint32_t> Words(const std::string& s);  // "0123abcd 89ef..." 
std::vector<std::uint8_t> ReadFile(const std::string& path);
std::string Dir();                                       // VECTORS_DIR, or as set
void SetDir(const std::string& utf8);

}  // namespace vectors
