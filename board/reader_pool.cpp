// The board's readers: threads that take reads from one queue. The state
// they share outlives the pool, since a reader held in a read may return
// long after the board has stopped.
#include "board/reader_pool.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

using Clock = std::chrono::steady_clock;

struct ReaderPool::Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::function<void()>> reads;
    // One entry per thread: when its read began, none while it waits.
    std::list<std::optional<Clock::time_point>> busy;
    std::size_t readers = 0;
    std::chrono::milliseconds heldAfter{0};
    bool stopping = false;

    // Readers not held in a read; called with the mutex held.
    std::size_t Unheld(Clock::time_point now) const {
        std::size_t count = 0;
        for (const auto& began : busy) {
            count += !began || now - *began < heldAfter ? 1 : 0;
        }
        return count;
    }
};

namespace reader_pool {

void Serve(const std::shared_ptr<ReaderPool::Shared>& shared,
           std::list<std::optional<Clock::time_point>>::iterator self) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->work.wait(lock, [&] { return shared->stopping || !shared->reads.empty(); });
        // A reader that came back from a long read while others took its
        // place is one too many.
        if (shared->stopping || shared->Unheld(Clock::now()) > shared->readers) {
            break;
        }
        std::function<void()> read = std::move(shared->reads.front());
        shared->reads.pop_front();
        *self = Clock::now();
        lock.unlock();
        read();
        read = nullptr; // what the read held goes before the lock is taken
        lock.lock();
        self->reset();
    }
    shared->busy.erase(self);
}

} // namespace reader_pool

ReaderPool::ReaderPool(std::size_t readers, std::chrono::milliseconds heldAfter)
    : shared_(std::make_shared<Shared>()) {
    shared_->readers = readers == 0 ? 1 : readers;
    shared_->heldAfter = heldAfter;
}

ReaderPool::~ReaderPool() {
    // Readers waiting for work are not woken: the pool goes as the program
    // ends, which ends them where they wait. A thread that ended meanwhile
    // could hang the end of a Windows program (seen under Wine).
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->reads.clear();
}

namespace reader_pool {

// Starts readers until enough are not held; called with the mutex held.
void StartReaders(const std::shared_ptr<ReaderPool::Shared>& shared) {
    while (shared->Unheld(Clock::now()) < shared->readers) {
        shared->busy.emplace_back();
        std::thread(reader_pool::Serve, shared, std::prev(shared->busy.end())).detach();
    }
}

} // namespace reader_pool

void ReaderPool::RunAll(std::vector<std::function<void()>> reads) {
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& read : reads) {
            shared_->reads.push_back(std::move(read));
        }
        reader_pool::StartReaders(shared_);
    }
    shared_->work.notify_all();
}

void ReaderPool::Tend() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->reads.empty()) {
        reader_pool::StartReaders(shared_);
    }
}
