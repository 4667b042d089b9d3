// The board's history, served: a page to ask the floor's history from a
// browser (a code or part of one, a recall list, a period, totals by day
// or by reference, a chart of good and errors per day), and each answer
// for download as CSV, as a workbook and as JSON, the CSV the same bytes as
// the command line's. The questions are answered from the history store
// the board keeps; what a field may hold is bounded, and a bad one is
// answered 400 with what it should be.
#pragma once

#include "board/http/board_server.h"
#include "floor/stations.h"
#include "history/history_keeper.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class HistoryStore;

// The paths the history answers under.
inline constexpr std::string_view kHistoryPath = "/history";

class HistoryPages {
  public:
    // `stations`: the floor as the last refresh found it; `status`: how far
    // the store is behind, and its file's generation.
    HistoryPages(std::filesystem::path store,
                 std::function<std::shared_ptr<const std::vector<Station>>()> stations,
                 std::function<HistoryStatus()> status);
    ~HistoryPages();

    std::optional<QuestionAnswer> Answer(const Question& question);
    // The pages' own inline style, as they hold it.
    static std::string_view Style();

  private:
    // The reader's connection, shared with the answers under way: one
    // found wanting is dropped here and lives until they end.
    std::shared_ptr<HistoryStore> Store(std::uint64_t generation);
    void DropStore(const HistoryStore* store);

    std::filesystem::path file_;
    std::function<std::shared_ptr<const std::vector<Station>>()> stations_;
    std::function<HistoryStatus()> status_;
    std::mutex mutex_;
    std::mutex answering_;                // the connection answers one question at a time
    std::shared_ptr<HistoryStore> store_; // a reader's own connection
    std::uint64_t generation_ = 0;
};
