// The open file of the platform layers, with read-ahead and write-behind in
// large blocks: a run with a small exchange buffer still reads and writes
// the disk a megabyte at a time.  Os supplies the handle and one system call
// each way:
//
//   using Handle = ...;
//   static void Wipe(void*, std::size_t);  // a wipe the compiler keeps
//   static std::int64_t ReadSome(Handle, char*, std::size_t);         // count, 0 at the end, -1
//   static std::int64_t WriteSome(Handle, const char*, std::size_t);  // count, -1
//   static bool SeekStart(Handle);  // back to the first byte
//
// and Behind says how a full block reaches the file: WriteInLine here, or
// a platform's writer that works while the run fills the next block
// (write_behind.hpp).  What is written behind reaches the file at Finish
// and at Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// All n bytes, or false.
template <class Os>
bool WriteAll(typename Os::Handle h, const char* from, std::size_t n) {
    while (n) {
        const std::int64_t w = Os::WriteSome(h, from, n);
        if (w <= 0) return false;
        from += w;
        n -= std::size_t(w);
    }
    return true;
}

// Each full block written by the call that fills it.  A writer of this
// kind offers:
//   Send(h, from, n)  starts writing n bytes at from, which stay untouched
//                     until the writer is done with them; false when this
//                     write, or one before it, failed;
//   Wait()            returns when nothing is being written: false when
//                     a write failed;
//   kSpare            whether the file should fill a second block while
//                     one is being written.
template <class Os>
struct WriteInLine {
    static constexpr bool kSpare = false;
    bool Send(typename Os::Handle h, const char* from, std::size_t n) { return WriteAll<Os>(h, from, n); }
    bool Wait() { return true; }
};

template <class Os, class Behind = WriteInLine<Os>>
struct BlockedFile {
    static constexpr std::size_t kBlock = 1 << 20;

    typename Os::Handle handle;
    bool blocked;          // reads ahead or writes behind
    char* data = nullptr;  // the block, taken at the first call that goes through it
    std::size_t pos = 0, len = 0;  // reading: data[pos, len); writing: data[0, len)
    bool writing = false;   // the block holds bytes to write, not bytes read
    char* spare = nullptr;  // writing: the block the writer may still be sending
    Behind behind;

    BlockedFile(typename Os::Handle h, bool b) : handle(h), blocked(b) {}
    BlockedFile(const BlockedFile&) = delete;
    BlockedFile& operator=(const BlockedFile&) = delete;
    // The blocks held the run's plaintext or ciphertext: wiped before they
    // go, once the writer is done with them.
    ~BlockedFile() {
        behind.Wait();
        for (char* b : {data, spare}) {
            if (!b) continue;
            Os::Wipe(b, kBlock);
            std::free(b);
        }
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

    std::int64_t Read(void* into, std::size_t n) {
        char* out = static_cast<char*>(into);
        if (!Block(n < kBlock)) return ReadDirect(handle, out, n);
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
        // Behind the run even a large write is taken into blocks: copying it
        // costs the run less than waiting for the system to take it.
        if ((n < kBlock || Behind::kSpare) && Block(true)) {
            writing = true;
            for (std::size_t done = 0; done < n;) {
                if (len == kBlock && !Send()) return -1;
                const std::size_t take = n - done < kBlock - len ? n - done : kBlock - len;
                std::memcpy(data + len, in + done, take);
                len += take;
                done += take;
            }
            return std::int64_t(n);
        }
        // Straight to the file, after everything written before it.
        if (!Finish()) return -1;
        return WriteAll<Os>(handle, in, n) ? std::int64_t(n) : -1;
    }

    // Everything written so far, read again from the first byte.
    bool Rewind() {
        if (!Finish()) return false;
        writing = false;
        pos = len = 0;
        return Os::SeekStart(handle);
    }

    // Sends what is written behind and waits until it is written.
    bool Finish() {
        if (!writing) return true;
        const bool sent = Send();
        return behind.Wait() && sent;
    }

private:
    // Hands the block's bytes to the writer and takes a free block: the
    // spare while the writer sends this one, or this one once it is sent.
    bool Send() {
        if (!len) return true;
        bool ok = behind.Send(handle, data, len);
        len = 0;
        if constexpr (Behind::kSpare) {
            if (!spare) spare = static_cast<char*>(std::malloc(kBlock));
            if (spare)
                std::swap(data, spare);
            else
                ok = behind.Wait() && ok;
        }
        return ok;
    }

    // Whether a call goes through the block, which a small call takes now
    // if it is not yet; without memory for it every call goes direct.
    bool Block(bool small) {
        if (!blocked || !small) return data != nullptr;
        if (!data) data = static_cast<char*>(std::malloc(kBlock));
        return data != nullptr;
    }
};

// The open files of a process, without the heap: a run holds a few at
// once at the most (a key or table file, the source, the result, a copy
// beside the source), so opening one never fails for want of memory.
template <class File, std::size_t N = 8>
class FilePool {
public:
    // A new File(args...), or null when every place is taken.
    template <class... Args>
    File* Make(Args... args) {
        for (std::size_t i = 0; i < N; ++i) {
            if (used_[i]) continue;
            used_[i] = true;
            return new (room_[i]) File(args...);
        }
        return nullptr;
    }

    void Free(File* f) {
        f->~File();
        for (std::size_t i = 0; i < N; ++i)
            if (static_cast<void*>(room_[i]) == static_cast<void*>(f)) used_[i] = false;
    }

private:
    alignas(File) unsigned char room_[N][sizeof(File)];
    bool used_[N] = {};
};
