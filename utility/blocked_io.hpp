// The open file of the platform layers, with read-ahead and write-behind in
// large blocks: a run with a small exchange buffer still reads and writes
// the disk a megabyte at a time.  Os supplies the handle and one system call
// each way:
//
//   using Handle = ...;
//   static void Wipe(void*, std::size_t);  // a wipe the compiler keeps
//   static std::int64_t ReadSome(Handle, char*, std::size_t);         // count, 0 at the end, -1
//   static std::int64_t WriteSome(Handle, const char*, std::size_t);  // count, -1
//
// What is written behind reaches the file at Finish and at Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

template <class Os>
struct BlockedFile {
    static constexpr std::size_t kBlock = 1 << 20;

    typename Os::Handle handle;
    bool blocked;          // reads ahead or writes behind
    char* data = nullptr;  // the block, taken at the first small call
    std::size_t pos = 0, len = 0;  // reading: data[pos, len); writing: data[0, len)

    BlockedFile(typename Os::Handle h, bool b) : handle(h), blocked(b) {}
    BlockedFile(const BlockedFile&) = delete;
    BlockedFile& operator=(const BlockedFile&) = delete;
    // The block held the run's plaintext or ciphertext: wiped before it goes.
    ~BlockedFile() {
        if (!data) return;
        Os::Wipe(data, kBlock);
        std::free(data);
    }

    // Up to n bytes, fewer only at the end: the count, or -1.
    static std::int64_t ReadDirect(typename Os::Handle h, char* into, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const std::int64_t r = Os::ReadSome(h, into + done, n - done);
            if (r < 0) return -1;
            if (r == 0) break;
            done += std::size_t(r);
        }
        return std::int64_t(done);
    }

    // All n bytes, or false.
    static bool WriteDirect(typename Os::Handle h, const char* from, std::size_t n) {
        while (n) {
            const std::int64_t w = Os::WriteSome(h, from, n);
            if (w <= 0) return false;
            from += w;
            n -= std::size_t(w);
        }
        return true;
    }

    std::int64_t Read(void* into, std::size_t n) {
        char* out = static_cast<char*>(into);
        if (!Block(n)) return ReadDirect(handle, out, n);
        std::size_t done = 0;
        while (done < n) {
            if (pos == len) {
                if (n - done >= kBlock) {
                    const std::int64_t r = ReadDirect(handle, out + done, n - done);
                    return r < 0 ? -1 : std::int64_t(done) + r;
                }
                const std::int64_t r = ReadDirect(handle, data, kBlock);
                if (r < 0) return -1;
                pos = 0;
                len = std::size_t(r);
                if (r == 0) break;
            }
            const std::size_t take = n - done < len - pos ? n - done : len - pos;
            std::memcpy(out + done, data + pos, take);
            pos += take;
            done += take;
        }
        return std::int64_t(done);
    }

    std::int64_t Write(const void* from, std::size_t n) {
        const char* in = static_cast<const char*>(from);
        const bool block = Block(n);
        if (len + n > kBlock && !Finish()) return -1;
        if (!block || n >= kBlock) return WriteDirect(handle, in, n) ? std::int64_t(n) : -1;
        std::memcpy(data + len, in, n);
        len += n;
        return std::int64_t(n);
    }

    // Sends what is written behind.
    bool Finish() {
        if (!data || !len) return true;
        const bool ok = WriteDirect(handle, data, len);
        len = 0;
        return ok;
    }

private:
    // Whether a call of n bytes goes through the block, which is taken now
    // if it is not yet; without memory for it every call goes direct.
    bool Block(std::size_t n) {
        if (!blocked || n >= kBlock) return data != nullptr;
        if (!data) data = static_cast<char*>(std::malloc(kBlock));
        return data != nullptr;
    }
};
