#include "table.hpp"

namespace blockcore {

void ExpCht(const std::uint8_t* compact, std::uint8_t* expanded) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* low = compact + 32 * i;
        const std::uint8_t* high = low + 16;
        for (int h = 0; h < 16; ++h)
            for (int l = 0; l < 16; ++l)
                *expanded++ = std::uint8_t(high[h] << 4) | low[l];
    }
}

void FillIdentityCht(std::uint8_t* expanded) {
    for (std::size_t k = 0; k < kExpandedChtBytes; ++k) expanded[k] = std::uint8_t(k);
}

void FoldTable(const std::uint8_t* expanded, RoundTable& out) {
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 256; ++b)
            out.t[j][b] = Rotl11(Word(expanded[256 * j + b]) << (8 * j));
}

bool SplitNibbles(const std::uint8_t* expanded, NibbleTable& out) {
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* t = expanded + 256 * j;
        for (int v = 0; v < 16; ++v) {
            out.lo[j][v] = t[v] & 15;
            out.hi[j][v] = t[16 * v] >> 4;
        }
        for (int b = 0; b < 256; ++b)
            if (t[b] != (out.hi[j][b >> 4] << 4 | out.lo[j][b & 15])) return false;
    }
    return true;
}

}  // namespace blockcore
