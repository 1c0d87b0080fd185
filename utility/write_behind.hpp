// A writer for BlockedFile (blocked_io.hpp) with a thread of its own: a
// full block goes to the file while the run fills the next one, so that
// copying it into the system's cache does not hold up the run's cipher.
// One block is written at a time and in order; a failure is reported by
// the next Send or Wait and by every one after it.  Where no thread can be
// started, the block is written in line.
//
// Beside what BlockedFile asks of Os, this needs Os::ClearRegisters(): a
// new thread starts with a copy of its creator's registers, which may
// still hold the run's data, and the thread would save them on its own
// stack at its first lazily bound call.
//
// The thread is a POSIX thread with a small stack of its own: starting it
// takes no memory that can fail by throwing (a run short of memory writes
// in line instead).
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "blocked_io.hpp"

template <class Os>
class WriteInBackground {
public:
    static constexpr bool kSpare = true;

    WriteInBackground() = default;
    WriteInBackground(const WriteInBackground&) = delete;
    WriteInBackground& operator=(const WriteInBackground&) = delete;

    ~WriteInBackground() {
        if (!started_) return;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        pthread_join(thread_, nullptr);
    }

    bool Send(typename Os::Handle h, const char* from, std::size_t n) {
        if (!Wait()) return false;
        if (!started_ && !Start()) {
            failed_ = !WriteAll<Os>(h, from, n);
            return !failed_;
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            job_ = {h, from, n};
            busy_ = true;
        }
        changed_.notify_all();
        return true;
    }

    bool Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return !busy_; });
        return !failed_;
    }

private:
    struct Job {
        typename Os::Handle handle;
        const char* from;
        std::size_t n;
    };

    // All the thread does is write: a small stack is plenty.
    static constexpr std::size_t kStack = 256 * 1024;

    bool Start() {
        Os::ClearRegisters();
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_attr_setstacksize(&attr, kStack);
        started_ = pthread_create(&thread_, &attr, &Body, this) == 0;
        pthread_attr_destroy(&attr);
        return started_;
    }

    static void* Body(void* self) {
        static_cast<WriteInBackground*>(self)->Run();
        return nullptr;
    }

    void Run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [this] { return busy_ || stop_; });
            if (!busy_) return;
            const Job job = job_;
            hold.unlock();
            const bool ok = WriteAll<Os>(job.handle, job.from, job.n);
            hold.lock();
            if (!ok) failed_ = true;
            busy_ = false;
            changed_.notify_all();
        }
    }

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    Job job_{};
    bool busy_ = false, stop_ = false, failed_ = false;
};
