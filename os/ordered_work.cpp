// Items worked on side by side, their results written in their order.
#include "os/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class OrderedWork {
  public:
    using Work = std::function<WriteResults(std::size_t, const Turn&)>;

    OrderedWork(std::size_t count, std::size_t ahead, const Work& work)
        : count_(count), ahead_(std::max<std::size_t>(ahead, 1)), work_(work), writes_(count),
          done_(count, false) {}

    // Takes items until none is left, or one failed.
    void Run() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                turned_.wait(lock, [&] { return failure_ || taken_ < written_ + ahead_; });
                if (taken_ == count_ || failure_) {
                    return;
                }
                index = taken_++;
            }
            WriteResults write;
            try {
                write = work_(index, Turn(*this, index));
            } catch (...) {
                Fail(std::current_exception());
            }
            std::unique_lock<std::mutex> lock(mutex_);
            writes_[index] = std::move(write);
            done_[index] = true;
            WriteInOrder(lock);
        }
    }

    // The writes of the items done, in order, by one worker at a time: the
    // one whose item completed the order so far.
    void WriteInOrder(std::unique_lock<std::mutex>& lock) {
        while (!writing_ && !failure_ && written_ < count_ && done_[written_]) {
            writing_ = true;
            WriteResults write = std::move(writes_[written_]);
            lock.unlock();
            try {
                if (write) {
                    write();
                }
            } catch (...) {
                Fail(std::current_exception());
            }
            lock.lock();
            ++written_;
            writing_ = false;
            turned_.notify_all();
        }
        if (failure_) {
            turned_.notify_all();
        }
    }

    void Fail(std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) {
            failure_ = failure;
        }
        turned_.notify_all();
    }

    // A failure ends every wait: what is left is not written.
    bool Mine(std::size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_ == index || failure_;
    }

    void Wait(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        turned_.wait(lock, [&] { return written_ == index || failure_; });
    }

    void ThrowFailure() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    const std::size_t count_;
    const std::size_t ahead_;
    const Work& work_;
    std::mutex mutex_;
    std::condition_variable turned_;
    std::vector<WriteResults> writes_; // of the items done, not yet written
    std::vector<bool> done_;
    std::size_t taken_ = 0;   // items begun
    std::size_t written_ = 0; // the first item whose results are not written
    bool writing_ = false;
    std::exception_ptr failure_;
};

bool Turn::Mine() const {
    return work_.Mine(index_);
}

void Turn::Wait() const {
    work_.Wait(index_);
}

void RunInOrder(std::size_t count, std::size_t workers, std::size_t ahead,
                const std::function<WriteResults(std::size_t, const Turn&)>& work) {
    OrderedWork run(count, ahead, work);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < std::min(workers, count); ++i) {
        threads.emplace_back([&run] { run.Run(); });
    }
    run.Run();
    for (std::thread& thread : threads) {
        thread.join();
    }
    run.ThrowFailure();
}

std::size_t WorkersFor(std::size_t most) {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                   std::max<std::size_t>(most, 1));
}
