// The floor board served over HTTP: the page at "/", the JSON view at
// "/stations.json" and the metrics at "/metrics", each as the last refresh
// made them (until the first refresh, "unavailable"); anything else is not
// found, and only GET and HEAD are answered.
// Nothing is served from the disk. Each connection is bounded in what it may
// send and in how long it may stay silent, and one event loop serves them
// all, so a slow or hostile client cannot hold the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the server answers with, made whole by a refresh, in parts: a part
// that did not change is published again, not copied, and what the server
// makes of it (its hash, its gzip) is kept. A client that names the ETag it
// has (If-None-Match) is told it has not changed.
// A view is served as its parts, in order, never joined into one copy.
struct BoardViews {
    using Part = std::shared_ptr<const std::string>;
    using Parts = std::vector<Part>;
    Parts page;    // its refresh time is a part of its own, new at every refresh
    Parts json;    // its head, new at every refresh, then its body
    Parts metrics; // the stations', then the board's own, new at every refresh
};

// A page's own inline style and script, as the page holds them; and the
// style of the question pages, where there are any.
struct InlineSources {
    std::string_view style;
    std::string_view script;
    std::string_view questionStyle = {};
};

struct WebConfig;

// A question asked of the served board beside its views (the history's): its
// path as it came, and its fields, from the query and from a form's body
// (application/x-www-form-urlencoded), their escapes undone, as bytes.
struct Question {
    std::string path;
    std::vector<std::pair<std::string, std::string>> fields;
};
// Its answer, made for the request: a page, or a download named `download`.
struct QuestionAnswer {
    unsigned status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    std::string download; // the file name a browser saves it as; none for a page
};
// None: no such question (404).
using QuestionAnswerer = std::function<std::optional<QuestionAnswer>(const Question&)>;
// A form's body is taken up to this: a recall list of 10,000 codes fits.
inline constexpr std::size_t kQuestionBodyBytes = 1 << 20;

class BoardServer {
  public:
    BoardServer();
    ~BoardServer(); // stops serving
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Serves on `host` (an IP address, or localhost) at `port` (0: any free
    // one), over TLS and behind passwords where `config` asks; false, with
    // `error`, when it cannot. The content policy of every answer lets
    // nothing run or style the page but `page`'s own.
    bool Start(const std::string& host, std::uint16_t port, const InlineSources& page,
               std::string& error, std::shared_ptr<const WebConfig> config = nullptr);
    // Before Start: the paths that begin with `prefix` are questions, asked
    // with GET, HEAD or a form's POST and answered by `answerer` on the
    // server's threads; `style` is their pages' own inline style.
    void AnswerQuestions(std::string prefix, QuestionAnswerer answerer, std::string style);
    // Serves under `config` from now on, on the same socket: new connections
    // get its certificate, every request its users. False, with `error`,
    // when its certificate cannot be used; the server then goes on as it was.
    bool Reconfigure(std::shared_ptr<const WebConfig> config, std::string& error);
    // The port it serves at.
    std::uint16_t Port() const;
    // Whether it serves over TLS.
    bool Secure() const;
    // The views answered from now on.
    void Publish(std::shared_ptr<const BoardViews> views);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// False where the program was built without a server (QuorvelReport.exe).
bool BoardServerAvailable();
