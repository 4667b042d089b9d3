// The board's keeper of the history store.
#include "history/history_keeper.h"

#include "eventlog/contract/log_time.h"
#include "history/floor_update.h"
#include "history/sqlite_store.h"

#include <algorithm>

namespace {

// An update the store could not take is tried again after a pause that
// doubles from 1 s to a minute: a full disk costs a few tries an hour.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(60);

// The local time, on the scale of the log's times.
std::int64_t Now() {
    return LocalNowSeconds();
}

} // namespace

HistoryKeeper::HistoryKeeper(std::filesystem::path file) : file_(std::move(file)) {
    thread_ = std::thread([this] { Run(); });
}

HistoryKeeper::~HistoryKeeper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HistoryKeeper::Found(const std::vector<Station>& stations,
                          const std::vector<std::u16string>& changed) {
    {
        const std::lock_guard lock(mutex_);
        stations_ = stations;
        for (const std::u16string& key : changed) {
            if (std::find(changed_.begin(), changed_.end(), key) == changed_.end()) {
                changed_.push_back(key);
            }
        }
        if (!changed_.empty() && !status_.behindSince) {
            status_.behindSince = Now();
        }
        status_.waiting = all_ ? stations_.size() : changed_.size();
    }
    wake_.notify_all();
}

HistoryStatus HistoryKeeper::Status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

bool HistoryKeeper::OpenStore() {
    OpenedStore opened = OpenSqliteStore(file_);
    const std::lock_guard lock(mutex_);
    store_ = std::move(opened.store);
    status_.open = store_ != nullptr;
    if (!store_ || opened.how != StoreOpened::Opened) {
        status_.problem = opened.message;
        all_ = true;
        ++status_.generation;
    }
    return store_ != nullptr;
}

void HistoryKeeper::Run() {
    auto pause = kFirstRetry;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!store_) {
            lock.unlock();
            OpenStore();
            lock.lock();
        }
        const bool due = store_ && (all_ || !changed_.empty());
        if (!due) {
            wake_.wait_for(lock, store_ ? kLongestRetry : pause);
            continue;
        }
        // What the update takes: every station, or those that changed.
        std::vector<Station> taking;
        for (const Station& station : stations_) {
            if (all_ ||
                std::find(changed_.begin(), changed_.end(), station.key) != changed_.end()) {
                taking.push_back(station);
            }
        }
        const std::vector<std::u16string> taken = std::exchange(changed_, {});
        const bool wasAll = std::exchange(all_, false);
        const std::int64_t since = status_.behindSince.value_or(Now());
        lock.unlock();
        const FloorUpdate update = UpdateFloor(*store_, taking);
        const bool damaged = store_->Damaged();
        lock.lock();
        status_.lastUpdateKept = update.kept;
        if (update.kept) {
            ++status_.updates;
            status_.problem.clear();
            pause = kFirstRetry;
            status_.behindSince.reset();
            if (!changed_.empty()) {
                status_.behindSince = Now();
            }
            status_.waiting = changed_.size();
            continue;
        }
        // Not taken: tried again, whatever came meanwhile with it.
        status_.problem = update.why;
        all_ = all_ || wasAll;
        for (const std::u16string& key : taken) {
            if (std::find(changed_.begin(), changed_.end(), key) == changed_.end()) {
                changed_.push_back(key);
            }
        }
        status_.behindSince = since;
        status_.waiting = all_ ? stations_.size() : changed_.size();
        if (damaged) { // set aside, and built again whole
            store_.reset();
            status_.problem = SetAsideStore(file_);
            status_.open = false;
            all_ = true;
            ++status_.generation;
        }
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        pause = std::min<std::chrono::seconds>(pause * 2, kLongestRetry);
    }
}
