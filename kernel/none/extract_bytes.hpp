// Targets without a bit-field extract: the engine that would use one is
// never prepared, and should it run all the same, the shift form does the
// work.
#pragma once

#include "cycle.hpp"

namespace blockcore {

struct ExtractBytes : ShiftBytes {};

}  // namespace blockcore
