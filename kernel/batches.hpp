// Batch padding, for the byte-sliced engines: whole batches of Batch
// blocks run in place; a last short one is copied into a buffer of a
// whole batch, padded with zeros, run there and copied back, and the
// buffer wiped.  No branch depends on anything but the block count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block.hpp"

namespace blockcore {

template <std::size_t Batch, class Run>
inline void PaddedBatches(std::uint8_t* p, std::size_t count, Run&& run) {
    for (; count >= Batch; count -= Batch, p += Batch * kBlockBytes) run(p);
    if (!count) return;
    std::uint8_t tail[Batch * kBlockBytes];
    std::memcpy(tail, p, count * kBlockBytes);
    std::memset(tail + count * kBlockBytes, 0, (Batch - count) * kBlockBytes);
    run(tail);
    std::memcpy(p, tail, count * kBlockBytes);
    Wipe(tail, sizeof tail);
}

}  // namespace blockcore
