// Targets without a bit-field extract.
#include "extract.hpp"

namespace blockcore {

bool BextrAvailable() { return false; }
bool BextrPreferred() { return false; }
bool WidePreferred() { return false; }

}  // namespace blockcore
