// The program runs on the system's own operations.
#include "platform.hpp"

const platform::Operations& platform::Active() { return System(); }
