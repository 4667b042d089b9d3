// The Prometheus text of the floor's figures and of the board itself.
#include "board/views/metrics.h"

#include "board/views/tile_view.h"
#include "eventlog/contract/log_time.h"
#include "os/process_figures.h"

#include <algorithm>
#include <cstdio>

namespace {

// Writes the HELP and TYPE lines that precede a metric's samples in the Prometheus text format;
// help is written as given, so it must hold no newline.
void Metric(std::string& text, std::string_view name, std::string_view type,
            std::string_view help) {
    text.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// A sample line: the name, the labels in braces when there are any, then the value; an empty
// labels string writes the bare name, as the board's own metrics below do.
void Sample(std::string& text, std::string_view name, std::string_view labels,
            const std::string& value) {
    text.append(name);
    if (!labels.empty()) {
        text.append("{").append(labels).append("}");
    }
    text.append(" ").append(value).append("\n");
}

} // namespace

// Escapes a label value as the exposition format requires: backslash, double quote and newline;
// every other byte, UTF-8 included, passes through unchanged.
std::string LabelText(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Each metric gets its HELP and TYPE once, followed by one sample per station, so all samples of a
// name stay together, as the format wants.
std::string MetricsText(const std::vector<StationFigures>& stations) {
    std::string text;
    Metric(text, "quorvel_batch_good", "gauge",
           "Good scans of the station's current batch, as its window's Count shows.");
    for (const StationFigures& s : stations) {
        Sample(text, "quorvel_batch_good", "station=" + LabelText(s.station),
               std::to_string(s.tile.good));
    }
    Metric(text, "quorvel_batch_errors", "gauge",
           "Errors of the station's current batch, as its window's Error shows.");
    for (const StationFigures& s : stations) {
        Sample(text, "quorvel_batch_errors", "station=" + LabelText(s.station),
               std::to_string(s.tile.error));
    }
    Metric(text, "quorvel_station_state", "gauge",
           "The station's state on the floor board: 1 for the state it is in, 0 for the others.");
    // The states are gathered first so that ListedStates decides which states get a sample; each
    // station then gets one sample per listed state, 1 for its own state and 0 for the others.
    std::vector<TileState> states;
    for (const StationFigures& s : stations) {
        states.push_back(s.tile.state);
    }
    const StateCounts listed = ListedStates(states, kAllStates);
    for (const StationFigures& s : stations) {
        for (const auto& [state, count] : listed) {
            Sample(text, "quorvel_station_state",
                   "station=" + LabelText(s.station) + ",state=" + LabelText(TileStateName(state)),
                   s.tile.state == state ? "1" : "0");
        }
    }
    Metric(text, "quorvel_last_line_timestamp_seconds", "gauge",
           "When the station's newest line was written, in Unix seconds.");
    for (const StationFigures& s : stations) {
        // A station whose newest line has no Unix seconds gets no sample here rather than a
        // made-up timestamp.
        if (const auto seconds = UnixSecondsOf(s.tile.last)) {
            Sample(text, "quorvel_last_line_timestamp_seconds", "station=" + LabelText(s.station),
                   std::to_string(*seconds));
        }
    }
    Metric(text, "quorvel_lines_total", "counter",
           "Lines that reached the station's log since this program started, by kind.");
    for (const StationFigures& s : stations) {
        // Kinds are walked by index and cast back to CountedKind for the label, so s.gained must
        // hold kCountedKinds counts in CountedKind order.
        for (std::size_t kind = 0; kind < kCountedKinds; ++kind) {
            Sample(text, "quorvel_lines_total",
                   "station=" + LabelText(s.station) +
                       ",kind=" + LabelText(CountedKindName(static_cast<CountedKind>(kind))),
                   std::to_string(s.gained[kind]));
        }
    }
    return text;
}

namespace {

// Writes HELP, TYPE and the sample in one call; %.17g prints enough digits for the double to read
// back unchanged, and snprintf cuts the line at 256 bytes, which the fixed names and help texts
// below stay well within.
void Gauge(std::string& text, const char* name, const char* type, const char* help, double value) {
    char line[256];
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s %s\n%s %.17g\n", name, help, name,
                  type, name, value);
    text += line;
}

// The process's figures as the client libraries name them.
std::string ProcessMetricsText() {
    const std::optional<ProcessFigures> figures = ReadProcessFigures();
    if (!figures) {
        return {};
    }
    std::string text;
    Gauge(text, "process_cpu_seconds_total", "counter",
          "Total user and system CPU time spent in seconds.", figures->cpuSeconds);
    Gauge(text, "process_open_fds", "gauge", "Number of open file descriptors.",
          figures->openFiles);
    Gauge(text, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
          figures->mostFiles);
    Gauge(text, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
          figures->virtualBytes);
    Gauge(text, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
          figures->residentBytes);
    Gauge(text, "process_start_time_seconds", "gauge",
          "Start time of the process since unix epoch in seconds.", figures->startSeconds);
    return text;
}

} // namespace

// Times and durations are written with three decimals, counts as integers.
std::string SelfMetricsText(const BoardSelf& self) {
    std::string text;
    const auto number = [](double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", value);
        return std::string(buffer);
    };
    Metric(text, "quorvel_board_last_refresh_timestamp_seconds", "gauge",
           "When the board's last refresh of the floor ended, in Unix seconds.");
    Sample(text, "quorvel_board_last_refresh_timestamp_seconds", "", number(self.refreshedSeconds));
    // A summary with only its _sum and _count samples and no quantiles; the mean refresh time is
    // the sum divided by the count.
    Metric(text, "quorvel_board_refresh_duration_seconds", "summary",
           "How long the board's refreshes of the floor took.");
    Sample(text, "quorvel_board_refresh_duration_seconds_sum", "", number(self.refreshSecondsSum));
    Sample(text, "quorvel_board_refresh_duration_seconds_count", "",
           std::to_string(self.refreshes));
    Metric(text, "quorvel_board_stations", "gauge", "Stations the board found on the floor.");
    Sample(text, "quorvel_board_stations", "", std::to_string(self.stations));
    Metric(text, "quorvel_board_stations_unreadable", "gauge",
           "Stations whose files the board could not read at its last refresh.");
    Sample(text, "quorvel_board_stations_unreadable", "", std::to_string(self.unreadable));
    // The reload metric appears only while webConfigTaken holds a value; its sample is 1 when the
    // file was taken and 0 when not.
    if (self.webConfigTaken) {
        Metric(text, "quorvel_board_web_config_last_reload_successful", "gauge",
               "Whether the web configuration file, as it last changed, was taken.");
        Sample(text, "quorvel_board_web_config_last_reload_successful", "",
               *self.webConfigTaken ? "1" : "0");
    }
    // The three history metrics are written only while self.history holds a value.
    if (self.history) {
        Metric(text, "quorvel_history_behind_seconds", "gauge",
               "How long the oldest change of a station's files has waited for the history "
               "store; 0 while the store holds every line.");
        Sample(text, "quorvel_history_behind_seconds", "", number(self.history->behindSeconds));
        Metric(text, "quorvel_history_stations_waiting", "gauge",
               "Stations whose changes the history store has not taken yet.");
        Sample(text, "quorvel_history_stations_waiting", "", std::to_string(self.history->waiting));
        Metric(text, "quorvel_history_last_update_successful", "gauge",
               "Whether the history store took its last update (0: a full disk, say).");
        Sample(text, "quorvel_history_last_update_successful", "",
               self.history->lastUpdateKept ? "1" : "0");
    }
    // The process metrics come last and add nothing when ReadProcessFigures gives no figures.
    return text + ProcessMetricsText();
}
