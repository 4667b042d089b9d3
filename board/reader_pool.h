// Readers for the board: a few threads that run reads of the stations'
// folders. A read may block for as long as a network share hangs; a reader
// held that long is left to it, and another takes its place, so that the
// others' reads go on. Each caller keeps at most one read of a folder
// waiting or running, so a hung share holds at most one thread per folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class ReaderPool {
  public:
    // `readers` threads run the reads; one held longer than `heldAfter` no
    // longer counts among them.
    ReaderPool(std::size_t readers, std::chrono::milliseconds heldAfter);
    // A reader still in a read ends once the read returns; waiting readers
    // are left to end with the program. Never waits for a read.
    ~ReaderPool();
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // Runs each of `reads` on a reader, first come first served, waking
    // the readers once.
    void RunAll(std::vector<std::function<void()>> reads);
    // Puts a new reader in place of each one held longer than `heldAfter`;
    // a caller waiting for reads calls it now and then.
    void Tend();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};
