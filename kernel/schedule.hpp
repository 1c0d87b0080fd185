// The key schedule: round-key words in the order the rounds use them.
#pragma once

#include "block.hpp"

namespace blockcore {

constexpr Word kKeyWords = 8;
constexpr std::int32_t kSchedulePasses = 4;
constexpr Word kEncryptMask = 8;   // K0..K7 K0..K7 K0..K7 K7..K0
constexpr Word kDecryptMask = 14;  // K0..K7 K7..K0 K7..K0 K7..K0

// Pass p appends the key words reversed when bit p of mask is set, else in
// order.  A pass count of 0 or less writes nothing; bits of the mask at or
// above the pass count are never looked at.
void ExpandKey(const Word* key, Word* schedule, Word words, std::int32_t passes, Word mask);

}  // namespace blockcore
