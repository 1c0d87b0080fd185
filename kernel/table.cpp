#include "table.hpp"

#include <cstring>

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

namespace {

// Byte table j with its shift into place and the rotation folded in.
void FoldRow(const std::uint8_t* expanded, int j, Word* row) {
    for (int b = 0; b < 256; ++b) row[b] = Rotl11(Word(expanded[256 * j + b]) << (8 * j));
}

}  // namespace

void FoldTable(const std::uint8_t* expanded, RoundTable& out) {
    for (int j = 0; j < 4; ++j) FoldRow(expanded, j, out.t[j]);
}

void FoldChainTable(const std::uint8_t* expanded, ChainTable& out) {
    Word* rows[4] = {out.t0, out.t1, out.t2, out.t3};
    for (int j = 0; j < 4; ++j) FoldRow(expanded, j, rows[j]);
    std::memcpy(out.t0 + 256, out.t0, sizeof(Word) * 256);
}

void FoldWideTable(const std::uint8_t* expanded, const NibbleTable& nibbles, WideTable& out) {
    // Bits 8 to 19 are byte 1 and the low unit of byte 2; bits 20 to 31 the
    // high unit of byte 2 and byte 3.  The rotation is the same for each
    // part, and the parts are XORed together.
    Word byte1[256], byte3[256], low2[16], high2[16];
    FoldRow(expanded, 0, out.t0);
    std::memcpy(out.t0 + 256, out.t0, sizeof(Word) * 256);
    FoldRow(expanded, 1, byte1);
    FoldRow(expanded, 3, byte3);
    for (int v = 0; v < 16; ++v) {
        low2[v] = Rotl11(Word(nibbles.lo[2][v]) << 16);
        high2[v] = Rotl11(Word(nibbles.hi[2][v]) << 20);
    }
    for (int v = 0; v < 4096; ++v) {
        out.mid[v] = byte1[v & 0xFF] ^ low2[v >> 8];
        out.high[v] = high2[v & 0xF] ^ byte3[v >> 4];
    }
    Wipe(byte1, sizeof byte1);
    Wipe(byte3, sizeof byte3);
    Wipe(low2, sizeof low2);
    Wipe(high2, sizeof high2);
}

bool SplitNibbles(const std::uint8_t* expanded, NibbleTable& out) {
    // Row h of byte table j must be (T[16h] & 0xF0) | (T[l] & 0x0F) for
    // every l: checked eight bytes at a time, every difference gathered
    // into one word.
    constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0Full, kOnes = 0x0101010101010101ull;
    std::uint64_t differ = 0;
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* t = expanded + 256 * j;
        std::uint64_t base[2];
        std::memcpy(base, t, 16);
        base[0] &= kLow;
        base[1] &= kLow;
        for (int h = 0; h < 16; ++h) {
            std::uint64_t row[2];
            std::memcpy(row, t + 16 * h, 16);
            const std::uint64_t high = (t[16 * h] & 0xF0) * kOnes;
            differ |= (row[0] ^ (base[0] | high)) | (row[1] ^ (base[1] | high));
            out.hi[j][h] = t[16 * h] >> 4;
        }
        for (int v = 0; v < 16; ++v) out.lo[j][v] = t[v] & 15;
    }
    return differ == 0;
}

}  // namespace blockcore
