// Work on a list of items side by side whose results must come out in the
// list's order, as a report writes a floor's stations: each item is read
// ahead of its turn, keeping what it makes, and hands back what writes it;
// those are run one at a time, in the items' order. An item that would keep
// too much waits for its turn and writes as it goes.
#pragma once

#include <cstddef>
#include <functional>

class OrderedWork;

// An item's place in the order.
class Turn {
  public:
    Turn(OrderedWork& work, std::size_t index) : work_(work), index_(index) {}
    // Whether the results of every item before this one are written: its
    // own may go out now.
    bool Mine() const;
    // Waits until they may.
    void Wait() const;

  private:
    OrderedWork& work_;
    std::size_t index_;
};

// What writes an item's results, once those before it are written.
using WriteResults = std::function<void()>;

// Runs work(index, turn) for every index below `count`, `workers` at a time
// (the calling thread among them), and what each returns in the items'
// order. An item is begun only while it is at most `ahead` items past the
// first whose results are not written, so that what is kept stays bounded.
// The first exception of any item stops the run: no further item begins,
// nothing more is written, and it is thrown again here once every worker
// stopped.
void RunInOrder(std::size_t count, std::size_t workers, std::size_t ahead,
                const std::function<WriteResults(std::size_t index, const Turn& turn)>& work);

// How many workers a machine's cores give, at least one, at most `most`.
std::size_t WorkersFor(std::size_t most);
