// The history's page and downloads, over the store the board keeps.
#include "board/history/history_pages.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "board/history/history_chart.h"
#include "board/views/json.h"
#include "board/views/page.h"
#include "history/history_source.h"
#include "history/sqlite_store.h"
#include "questions/batch_report.h"
#include "questions/find_list.h"
#include "table/columns.h"

#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>

namespace {

// What a question may ask: a code as long as a scan any reader sends, a
// recall list of 10,000 codes, a few texts within a scan.
constexpr std::size_t kLongestCode = 4096;
constexpr std::size_t kMostCodes = 10000;
constexpr std::size_t kMostParts = 10;

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:0 auto;max-width:72rem;padding:0.5rem;}"
    "form{display:flex;flex-wrap:wrap;gap:0.5rem;align-items:end;}"
    "label{display:flex;flex-direction:column;font-size:0.9rem;}"
    "input,select,textarea,button{font-size:1rem;padding:0.3rem;}"
    "table{border-collapse:collapse;margin-top:0.8rem;width:100%;font-size:0.9rem;}"
    "th,td{border:1px solid #999;padding:0.2rem 0.4rem;text-align:left;white-space:pre-wrap;"
    "overflow-wrap:anywhere;}"
    ".problem{color:#a00;}.note{color:#555;}svg{max-width:100%;height:auto;}"
    ".good{fill:#2a7;}.errors{fill:#c33;}"
    "@media (max-width:40rem){form{flex-direction:column;align-items:stretch;}}";

// The question a request's fields ask, or why it asks none that makes sense.
struct Asked {
    ReportQuery query;
    bool any = false; // a field of a question was given
};
using AskedOrBad = std::variant<Asked, std::string>;

bool ValidUtf8(std::string_view bytes) {
    return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

// A WHEN field into the period, or why not.
std::optional<std::string> TakeWhen(const std::string& name, const std::string& value,
                                    Period& period) {
    const auto span = WhenSpan(Utf8ToUtf16(value));
    if (!span) {
        return name + " needs " + std::string(kWhenForm) + ", not " + value;
    }
    (name == "since" ? period.from : period.to) = name == "since" ? span->first : span->second;
    return std::nullopt;
}

AskedOrBad AskedOf(const Question& question) {
    Asked asked;
    FindQuery& find = asked.query.find;
    for (const auto& [name, value] : question.fields) {
        if (!ValidUtf8(value)) {
            return "the field " + name + " is not UTF-8 text";
        }
        if (value.empty()) {
            continue; // a field of the form left empty
        }
        asked.any = true;
        if (name == "code" || name == "part") {
            std::vector<std::u16string>& list = name == "code" ? find.codes : find.parts;
            list.push_back(Utf8ToUtf16(value));
            if (list.back().size() > kLongestCode) {
                return "a code holds " + std::to_string(kLongestCode) + " characters at most";
            }
            if (name == "part" && find.parts.size() > kMostParts) {
                return "at most " + std::to_string(kMostParts) + " parts of a code";
            }
        } else if (name == "codes") {
            for (std::u16string& code : FindListCodes(value)) {
                if (code.size() > kLongestCode) {
                    return "a code holds " + std::to_string(kLongestCode) + " characters at most";
                }
                find.codes.push_back(std::move(code));
            }
        } else if (name == "since" || name == "until") {
            if (const auto bad = TakeWhen(name, value, asked.query.period)) {
                return *bad;
            }
        } else if (name == "by") {
            if (value != "day" && value != "reference") {
                return "by needs day or reference";
            }
            asked.query.by = value == "day" ? TotalsBy::Day : TotalsBy::Reference;
        } else {
            return "no question has a field " + name;
        }
    }
    if (find.codes.size() > kMostCodes) {
        return "a list of " + std::to_string(kMostCodes) + " codes at most";
    }
    const Period& period = asked.query.period;
    if (period.from && period.to && *period.from > *period.to) {
        return "since names a time after until's: the period holds nothing";
    }
    if (asked.query.by && find.Any()) {
        return "totals and codes make different tables: ask one";
    }
    return asked;
}

QuestionAnswer Bad(const std::string& why) {
    return {400, "text/plain; charset=utf-8", why + "\n", {}};
}

std::string CellText(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Empty:
        return {};
    case CellKind::Text:
        return Utf16ToUtf8(cell.text);
    case CellKind::Word:
        return std::string(cell.word);
    case CellKind::Count:
        return std::to_string(cell.count);
    case CellKind::Time:
        return Utf16ToUtf8(cell.time->text);
    }
    return {};
}

std::string CellJson(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Empty:
        return "null";
    case CellKind::Text:
        return JsonText(cell.text);
    case CellKind::Count:
        return std::to_string(cell.count);
    case CellKind::Time:
        return JsonText(cell.time->text);
    case CellKind::Word:
        break;
    }
    return JsonText(cell.word);
}

// An answer's rows as the page and the JSON show them, and its messages.
struct Rows {
    const TableShape* table = nullptr;
    std::vector<std::vector<std::string>> html; // each cell as HTML text
    std::string json;                           // the rows as JSON arrays
    std::vector<DayBars> days;                  // a day's bars, of a table by day
    std::vector<std::string> messages;
};

// Which of the two an answer's rows are made for.
enum class RowsFor { Page, Json };

Rows AnswerRows(const std::vector<Station>& stations, const ReportQuery& query,
                StationSource& source, RowsFor made) {
    Rows rows;
    rows.table = &AnswerTable(query);
    std::ostringstream err;
    WriteRowsReport(
        stations, query,
        [&](const Row& row) {
            if (made == RowsFor::Json) {
                rows.json += rows.json.empty() ? "[" : ",[";
                for (std::size_t i = 0; i < row.size(); ++i) {
                    rows.json += i > 0 ? "," : "";
                    rows.json += CellJson(row[i]);
                }
                rows.json += ']';
            } else {
                std::vector<std::string> cells;
                for (const Cell& cell : row) {
                    cells.push_back(cell.kind == CellKind::Text ? HtmlText(cell.text)
                                                                : HtmlText(CellText(cell)));
                }
                rows.html.push_back(std::move(cells));
            }
            if (rows.table == &kDayTable) {
                rows.days.push_back(DayBarsOf(row));
            }
        },
        err, &source);
    std::istringstream said(err.str());
    for (std::string line; std::getline(said, line);) {
        rows.messages.push_back(line);
    }
    return rows;
}

std::string Json(const Rows& rows, const HistoryStatus& status) {
    std::string json = "{\"columns\":[";
    for (std::size_t i = 0; i < rows.table->columns.size(); ++i) {
        if (i > 0) {
            json += ',';
        }
        json += JsonText(rows.table->columns[i]);
    }
    json.reserve(rows.json.size() + 4096);
    json += "],\"rows\":[";
    json += rows.json;
    json += "],\"messages\":[";
    for (std::size_t i = 0; i < rows.messages.size(); ++i) {
        if (i > 0) {
            json += ',';
        }
        json += JsonText(rows.messages[i]);
    }
    json +=
        "],\"behind_since\":" +
        (status.behindSince ? JsonText(SecondsStamp(*status.behindSince)) : std::string("null"));
    return json + "}\n";
}

// The same fields again, escaped for a link: the answer's downloads.
std::string QueryOf(const Question& question) {
    std::string query;
    for (const auto& [name, value] : question.fields) {
        query += (query.empty() ? "?" : "&") + name + "=";
        for (const unsigned char c : value) {
            static const char kHex[] = "0123456789ABCDEF";
            if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
                query += static_cast<char>(c);
            } else {
                query += std::string("%") + kHex[c >> 4] + kHex[c & 0xF];
            }
        }
    }
    return query;
}

std::string FieldValue(const Question& question, std::string_view name) {
    for (const auto& [field, value] : question.fields) {
        if (field == name) {
            return value;
        }
    }
    return {};
}

std::string Page(const Question& question, const std::optional<Rows>& rows,
                 const HistoryStatus& status) {
    const auto field = [&](const char* name, const char* label, const char* type) {
        return std::string("<label>") + label + "<input name=\"" + name + "\" type=\"" + type +
               "\" value=\"" + AttributeText(FieldValue(question, name)) + "\"></label>";
    };
    const std::string by = FieldValue(question, "by");
    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<title>Quorvel history</title><style>" +
        std::string(kStyle) +
        "</style></head><body><h1>History</h1><p><a href=\"/\">The board</a></p>"
        "<form method=\"get\" action=\"/history\">" +
        field("code", "Code", "search") + field("part", "Part of a code", "search") +
        field("since", "Since (2024/01/02)", "text") + field("until", "Until", "text") +
        "<label>Totals<select name=\"by\"><option value=\"\">none</option>"
        "<option value=\"day\"" +
        (by == "day" ? " selected" : "") + ">by day</option><option value=\"reference\"" +
        (by == "reference" ? " selected" : "") +
        ">by reference</option></select></label>"
        "<button type=\"submit\">Ask</button></form>"
        "<form method=\"post\" action=\"/history\"><label>A recall list, a code a "
        "line<textarea name=\"codes\" rows=\"3\" cols=\"30\"></textarea></label>"
        "<button type=\"submit\">Find them</button></form>";
    if (status.behindSince) {
        html += "<p class=\"problem\" id=\"behind\">The history is behind since " +
                HtmlText(SecondsStamp(*status.behindSince)) +
                (status.problem.empty() ? "" : ": " + HtmlText(status.problem)) +
                "; what it lacks is read from the logs.</p>";
    }
    if (!rows) {
        return html + "</body></html>\n";
    }
    const std::string query = QueryOf(question);
    html += "<p>Download: <a href=\"/history/answer.csv" + query +
            "\">CSV</a> <a href=\"/history/answer.xlsx" + query +
            "\">workbook</a> <a href=\"/history/answer.json" + query + "\">JSON</a></p>";
    if (!rows->days.empty()) {
        html += DayChartSvg(rows->days);
    }
    html += "<table id=\"answer\"><thead><tr>";
    for (const std::string_view column : rows->table->columns) {
        html += "<th>" + HtmlText(column) + "</th>";
    }
    html += "</tr></thead><tbody>";
    for (const auto& cells : rows->html) {
        html += "<tr>";
        for (const std::string& cell : cells) {
            html += "<td>" + cell + "</td>";
        }
        html += "</tr>";
    }
    html += "</tbody></table>";
    for (const std::string& message : rows->messages) {
        html += "<p class=\"note\">" + HtmlText(message) + "</p>";
    }
    return html + "</body></html>\n";
}

// A workbook of the answer, made in a file of its own and read back.
std::optional<std::string> Workbook(const std::vector<Station>& stations, const ReportQuery& query,
                                    StationSource& source) {
    static std::atomic<std::uint64_t> made{0};
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quorvel-history-" + std::to_string(++made) + "-" +
         std::to_string(static_cast<long long>(LocalNowSeconds())) + ".xlsx");
    std::ostringstream err;
    const ReportOutcome outcome = WriteWorkbookReport(file, {}, query, err, &source, &stations);
    std::ifstream in(file, std::ios::binary);
    std::optional<std::string> bytes;
    if (outcome != ReportOutcome::NotWritten && in) {
        bytes.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return bytes;
}

// The answer of `ask` from `source`, as the path asks for it: the page, the
// CSV, the JSON or the workbook.
// What a path under the history asks for, or nothing it serves.
enum class AnswerForm { Page, Csv, Workbook, Json };

std::optional<AnswerForm> FormOf(std::string_view rest) {
    if (rest.empty() || rest == "/") {
        return AnswerForm::Page;
    }
    if (rest == "/answer.csv") {
        return AnswerForm::Csv;
    }
    if (rest == "/answer.xlsx") {
        return AnswerForm::Workbook;
    }
    if (rest == "/answer.json") {
        return AnswerForm::Json;
    }
    return std::nullopt;
}

QuestionAnswer AnswerFrom(const Question& question, Asked& ask, const HistoryStatus& status,
                          const std::vector<Station>& stations, StationSource& source,
                          AnswerForm form) {
    if (form == AnswerForm::Page) {
        if (!ask.any) {
            return QuestionAnswer{
                200, "text/html; charset=utf-8", Page(question, std::nullopt, status), {}};
        }
        if (!ask.query.find.Any() && !ask.query.by) {
            ask.query.by = TotalsBy::Day; // a period alone: its days, and their chart
        }
        return QuestionAnswer{
            200,
            "text/html; charset=utf-8",
            Page(question, AnswerRows(stations, ask.query, source, RowsFor::Page), status),
            {}};
    }
    if (form == AnswerForm::Csv) {
        std::ostringstream out, err;
        WriteCsvReport({}, ask.query, out, err, &source, &stations);
        return QuestionAnswer{200, "text/csv; charset=utf-8", out.str(), "answer.csv"};
    }
    if (form == AnswerForm::Json) {
        return QuestionAnswer{200,
                              "application/json; charset=utf-8",
                              Json(AnswerRows(stations, ask.query, source, RowsFor::Json), status),
                              {}};
    }
    const std::optional<std::string> book = Workbook(stations, ask.query, source);
    if (!book) {
        return QuestionAnswer{
            500, "text/plain; charset=utf-8", "the workbook cannot be made\n", {}};
    }
    return QuestionAnswer{200, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                          *book, "answer.xlsx"};
}

} // namespace

HistoryPages::HistoryPages(std::filesystem::path store,
                           std::function<std::shared_ptr<const std::vector<Station>>()> stations,
                           std::function<HistoryStatus()> status)
    : file_(std::move(store)), stations_(std::move(stations)), status_(std::move(status)) {}

HistoryPages::~HistoryPages() = default;

std::string_view HistoryPages::Style() {
    return kStyle;
}

std::shared_ptr<HistoryStore> HistoryPages::Store(std::uint64_t generation) {
    const std::lock_guard lock(mutex_);
    if (!store_ || generation != generation_) {
        store_ = OpenSqliteStore(file_, StoreUse::Read).store;
        generation_ = generation;
    }
    return store_;
}

void HistoryPages::DropStore(const HistoryStore* store) {
    const std::lock_guard lock(mutex_);
    if (store_.get() == store) {
        store_.reset();
    }
}

std::optional<QuestionAnswer> HistoryPages::Answer(const Question& question) {
    const std::string_view path = question.path;
    const std::optional<AnswerForm> form = FormOf(path.substr(kHistoryPath.size()));
    if (!form) {
        return std::nullopt;
    }
    AskedOrBad asked = AskedOf(question);
    if (const std::string* bad = std::get_if<std::string>(&asked)) {
        return Bad(*bad);
    }
    Asked& ask = std::get<Asked>(asked);
    const HistoryStatus status = status_();
    const std::shared_ptr<const std::vector<Station>> floor = stations_();
    const std::vector<Station>& stations = *floor;
    if (const std::shared_ptr<HistoryStore> store = Store(status.generation)) {
        const std::lock_guard answering(answering_);
        HistorySource kept(*store);
        QuestionAnswer answer = AnswerFrom(question, ask, status, stations, kept, *form);
        if (store->Error().empty() && !store->Damaged() && !kept.Damaged()) {
            return answer;
        }
        DropStore(store.get()); // it could not answer whole: opened again next time
    }
    FileSource files;
    return AnswerFrom(question, ask, status, stations, files, *form);
}
