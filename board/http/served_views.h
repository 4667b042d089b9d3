// The views as the server sends them, made once a publication and shared
// by every answer: a body in parts, the same gzipped, an ETag from the
// parts' hashes, and what is made of a part kept while the part lasts from
// one refresh to the next. No HTTP here: the server's glue only sends them.
#pragma once

#include "board/http/board_server.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr const char* kHtml = "text/html; charset=utf-8";
inline constexpr const char* kJson = "application/json; charset=utf-8";
inline constexpr const char* kMetrics = "text/plain; version=0.0.4; charset=utf-8";
inline constexpr const char* kText = "text/plain; charset=utf-8";

// A body as parts, in order, with where each ends: sent from the parts as
// they are, to whichever client asks.
struct BodyParts {
    BoardViews::Parts parts;
    std::vector<std::uint64_t> ends;
    std::uint64_t size() const { return ends.empty() ? 0 : ends.back(); }
};
using SentBody = std::shared_ptr<const BodyParts>;

SentBody BodyOf(BoardViews::Parts parts);
// A body of one text.
SentBody TextBody(const char* text);
// Copies at most `most` of the body's bytes from `position` on, across its
// parts; how many.
std::size_t CopyBody(const BodyParts& body, std::uint64_t position, char* to, std::size_t most);

// A view as served: its body, the same gzipped for a client that asks for
// it (Prometheus asks at every scrape), and an ETag made from the body, so
// that a body that did not change is not sent again.
struct ServedView {
    const char* type = kText;
    SentBody body;
    SentBody gzipped; // none for the page, which a browser loads once
    std::string etag;
    std::string gzippedEtag; // another representation, another tag
};

struct ServedViews {
    ServedView page, json, metrics;
};

// The view a path names exactly, or none; the path is taken as it came, not
// unescaped, so no NUL or other byte can hide after a view's name.
const ServedView* ViewAt(const ServedViews& views, std::string_view url);
bool IsView(std::string_view url);

// The Content-Security-Policy of every answer: the page's own style and
// script, by their hashes, and the JSON view it reads; nothing else.
std::string ContentPolicy(const InlineSources& page);

// What is made of a part: its hash and, where asked for, its deflated
// blocks and their checksum.
struct MadeOfPart {
    BoardViews::Part part;
    std::string hash;
    std::string deflated;
    std::uint32_t crc = 0;
};

// What is made of the parts, kept for those that last from one
// publication to the next.
class PartsMade {
  public:
    const MadeOfPart& Of(const BoardViews::Part& part, bool gzip);
    // What this publication made is what the next may keep.
    void Done();

  private:
    // By the part's address, its own while the part is held: a page holds a
    // part for each of its tiles, 1,000 on a big floor.
    std::unordered_map<const std::string*, MadeOfPart> last_, now_;
};

// A view made of `parts`, in order, gzipped too where asked.
ServedView Serve(const char* type, const BoardViews::Parts& parts, bool gzip, PartsMade& made);
// The views of a publication.
ServedViews ServeViews(const BoardViews& views, PartsMade& made);
