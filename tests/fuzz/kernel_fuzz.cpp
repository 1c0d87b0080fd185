// Any routine, key, table, counts and split, on every path: the same data
// and state as a plain reference written here from the standard.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel_test_util.hpp"

namespace {

using W = std::uint32_t;

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t Byte() { return n ? (--n, *p++) : 0; }
    W Word() { return W(Byte()) | W(Byte()) << 8 | W(Byte()) << 16 | W(Byte()) << 24; }
};

// The reference: one round at a time, byte tables, exchange after every
// round; modes as the standard describes them.
void Cycle(W& n1, W& n2, const W* k, const std::uint8_t* t, W rounds) {
    for (W i = 0; i < rounds; ++i) {
        W x = n1 + k[i], s = 0;
        for (int j = 0; j < 4; ++j) s |= W(t[256 * j + (x >> (8 * j) & 255)]) << (8 * j);
        s = s << 11 | s >> 21;
        const W n = s ^ n2;
        n2 = n1;
        n1 = n;
    }
}

W Get(const std::uint8_t* p) { W w; std::memcpy(&w, p, 4); return w; }
void Put(std::uint8_t* p, W w) { std::memcpy(p, &w, 4); }

void Reference(int routine, const W* k, W* st, const std::uint8_t* t, std::uint8_t* d, W blocks, W rounds) {
    for (W b = 0; b < blocks; ++b, d += 8) {
        W x0 = Get(d), x1 = Get(d + 4);
        W n1, n2;
        switch (routine) {
            case 0:  // simple
                n1 = x0, n2 = x1;
                Cycle(n1, n2, k, t, rounds);
                Put(d, n2), Put(d + 4, n1);
                break;
            case 1: {  // gamma
                st[0] += 0x01010101u;
                const std::uint64_t s = std::uint64_t(st[1]) + 0x01010104u;
                st[1] = s >= (std::uint64_t(1) << 32) ? W(s - 0xFFFFFFFFu) : W(s);
                n1 = st[0], n2 = st[1];
                Cycle(n1, n2, k, t, rounds);
                Put(d, x0 ^ n2), Put(d + 4, x1 ^ n1);
                break;
            }
            case 2:  // gammaLE
                n1 = st[0], n2 = st[1];
                Cycle(n1, n2, k, t, rounds);
                st[0] = x0 ^ n2, st[1] = x1 ^ n1;
                Put(d, st[0]), Put(d + 4, st[1]);
                break;
            case 3:  // gammaLD
                n1 = st[0], n2 = st[1];
                Cycle(n1, n2, k, t, rounds);
                Put(d, x0 ^ n2), Put(d + 4, x1 ^ n1);
                st[0] = x0, st[1] = x1;
                break;
            default:  // imito
                n1 = st[0] ^ x0, n2 = st[1] ^ x1;
                Cycle(n1, n2, k, t, rounds);
                st[0] = n1, st[1] = n2;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const std::uint8_t control = in.Byte();
    const int routine = control % 5;
    const bool prepared = control & 0x40;
    const bool nibbles = control & 0x80;
    const std::uint8_t pathIndex = in.Byte();
    // Short schedules, the standard's counts, and past the 256 rounds that
    // the byte-sliced engine keeps prepared.
    const std::uint8_t roundsByte = in.Byte();
    W rounds = roundsByte % 48 + 1;
    if (rounds > 40) rounds = rounds % 2 ? 32 : 16;
    if (roundsByte >= 240) rounds = 257 + roundsByte % 16;
    // Past a gamma run of 128 blocks and a byte-sliced batch of 32.
    const W blocks = (W(in.Byte()) << 8 | in.Byte()) % 300 + 1;
    std::vector<W> schedule(rounds);
    for (auto& w : schedule) w = in.Word();
    std::uint8_t table[1024];
    if (nibbles) {
        std::uint8_t compact[128];
        for (auto& c : compact) c = in.Byte() & 15;
        blockcore::ExpCht(compact, table);
    } else {
        for (auto& b : table) b = in.Byte();
    }
    W start[2] = {in.Word(), in.Word()};
    std::vector<std::uint8_t> buffer(blocks * 8 + 8);
    const std::size_t shift = in.Byte() % 8;
    std::uint8_t* d = buffer.data() + shift;
    for (W i = 0; i < blocks * 8; ++i) d[i] = in.Byte();
    std::vector<std::uint8_t> want(d, d + blocks * 8);
    W ws[2] = {start[0], start[1]}, s[2] = {start[0], start[1]};
    Reference(routine, schedule.data(), ws, table, want.data(), blocks, rounds);

    // Per call or on a context prepared once, on any of the engines.
    const auto& r = testutil::kRoutines[routine];
    const auto paths = testutil::PathsFor(table);
    const testutil::Path& path = paths[pathIndex % paths.size()];
    testutil::Contexts contexts;
    if (prepared) r.Prepare(contexts, schedule.data(), table, rounds, path);
    for (W done = 0; done < blocks;) {
        const W part = std::min<W>(blocks - done, in.n ? in.Byte() + 1 : blocks);
        std::uint8_t* p = d + 8 * done;
        if (prepared)
            r.onContext(contexts, s, p, part);
        else
            r.call(schedule.data(), s, table, p, part, rounds, path);
        done += part;
    }
    if (std::memcmp(d, want.data(), blocks * 8) != 0) std::abort();
    if (routine != 0 && (s[0] != ws[0] || s[1] != ws[1])) std::abort();
    return 0;
}
