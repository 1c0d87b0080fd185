// Read-ahead and write-behind in large blocks, for the platform layers: a
// run with a small exchange buffer still reads and writes the disk a
// megabyte at a time.  Os supplies the handle type and the direct calls:
//
//   using Handle = ...;  static constexpr Handle kNone = ...;
//   static std::int64_t ReadDirect(Handle, char*, std::size_t);  // count, -1
//   static bool WriteDirect(Handle, const char*, std::size_t);   // all or false
//
// What is written behind reaches the file at Finish, at Close, and at the
// process end on every other path, failures included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

template <class Os>
class BlockedIo {
public:
    using Handle = typename Os::Handle;
    static constexpr std::size_t kBlock = 1 << 20;

    static std::int64_t Read(Handle h, void* into, std::size_t n) {
        char* out = static_cast<char*>(into);
        Stream* s = Find(h, n < kBlock, false);
        if (!s) return Os::ReadDirect(h, out, n);
        std::size_t done = 0;
        while (done < n) {
            if (s->pos == s->len) {
                if (n - done >= kBlock) {
                    const std::int64_t r = Os::ReadDirect(h, out + done, n - done);
                    return r < 0 ? -1 : std::int64_t(done) + r;
                }
                const std::int64_t r = Os::ReadDirect(h, s->data, kBlock);
                if (r < 0) return -1;
                s->pos = 0;
                s->len = std::size_t(r);
                if (r == 0) break;
            }
            const std::size_t take = n - done < s->len - s->pos ? n - done : s->len - s->pos;
            std::memcpy(out + done, s->data + s->pos, take);
            s->pos += take;
            done += take;
        }
        return std::int64_t(done);
    }

    static std::int64_t Write(Handle h, const void* from, std::size_t n) {
        const char* in = static_cast<const char*>(from);
        Stream* s = Find(h, n < kBlock, true);
        if (s && s->len + n > kBlock && !Drain(s)) return -1;
        if (!s || n >= kBlock) return Os::WriteDirect(h, in, n) ? std::int64_t(n) : -1;
        std::memcpy(s->data + s->len, in, n);
        s->len += n;
        return std::int64_t(n);
    }

    static bool Finish(Handle h) { return Drain(Find(h, false, false)); }

    // Before the handle is closed: sends what is left and forgets it.
    static void Forget(Handle h) {
        if (Stream* s = Find(h, false, false)) {
            Drain(s);
            s->h = Os::kNone;
        }
    }

private:
    struct Stream {
        Handle h = Os::kNone;
        bool writing = false;
        char* data = nullptr;
        std::size_t pos = 0, len = 0;  // reading: data[pos, len); writing: data[0, len)
    };

    static inline Stream streams[4];

    static bool Drain(Stream* s) {
        if (!s || !s->writing || !s->len) return true;
        const bool ok = Os::WriteDirect(s->h, s->data, s->len);
        s->len = 0;
        return ok;
    }

    static void DrainAll() {
        for (auto& s : streams)
            if (s.h != Os::kNone) Drain(&s);
    }

    static Stream* Find(Handle h, bool create, bool writing) {
        Stream* free = nullptr;
        for (auto& s : streams) {
            if (s.h == h) return &s;
            if (s.h == Os::kNone && !free) free = &s;
        }
        if (!create || !free) return nullptr;
        if (!free->data) {
            free->data = static_cast<char*>(std::malloc(kBlock));
            if (!free->data) return nullptr;
            static const bool registered = std::atexit(DrainAll) == 0;
            (void)registered;
        }
        free->h = h;
        free->writing = writing;
        free->pos = free->len = 0;
        return free;
    }
};
