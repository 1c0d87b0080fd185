// Where no register-zeroing routine is written for the CPU, the vector
// registers keep what they last held until other code overwrites them.
#include "kernel.hpp"

namespace blockcore {

void ClearVectorRegisters() {}

}  // namespace blockcore
