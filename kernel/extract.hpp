// What the serial engines ask of the CPU: whether the chain engine can
// take bytes 1 to 3 of the sum with one bit-field extract each (BMI1's
// BEXTR; extract_bytes.hpp of the target's directory) and whether that is
// the faster round here, and whether the first-level data cache holds the
// wide engine's tables.
#pragma once

namespace blockcore {

bool BextrAvailable();
bool BextrPreferred();
bool WidePreferred();

}  // namespace blockcore
