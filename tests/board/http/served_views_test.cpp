// The views as the server sends them, without a server: a body sent in
// parts from any position, an ETag that changes with the body and only
// then, and a gzip made of each part's own deflated blocks that inflates to
// the body.
#include "board/http/served_views.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace {

BoardViews::Parts PartsOf(const std::vector<std::string>& texts) {
    BoardViews::Parts parts;
    for (const std::string& text : texts) {
        parts.push_back(std::make_shared<const std::string>(text));
    }
    return parts;
}

std::string Joined(const BoardViews::Parts& parts) {
    std::string joined;
    for (const auto& part : parts) {
        joined += *part;
    }
    return joined;
}

std::string Gunzip(const std::string& gzipped) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
    stream.avail_in = static_cast<uInt>(gzipped.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << "one whole gzip member, checked";
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(ServedViews, ABodyIsSentFromAnyPositionAcrossItsParts) {
    const BoardViews::Parts parts = PartsOf({"abc", "", "defgh", "i"});
    const SentBody body = BodyOf(parts);
    const std::string whole = Joined(parts);
    ASSERT_EQ(body->size(), whole.size());
    for (std::size_t from = 0; from <= whole.size(); ++from) {
        for (const std::size_t most : {1, 2, 4, 64}) {
            char out[64] = {};
            const std::size_t copied = CopyBody(*body, from, out, most);
            SCOPED_TRACE(std::to_string(from) + " " + std::to_string(most));
            EXPECT_EQ(std::string(out, copied), whole.substr(from, most));
        }
    }
}

TEST(ServedViews, TheTagChangesWithTheBodyAndGzipInflatesToIt) {
    PartsMade made;
    const BoardViews::Parts parts =
        PartsOf({"{\"head\":1,", std::string(100000, 'x'), "", "\"tail\":true}\n"});
    const ServedView view = Serve(kJson, parts, true, made);
    made.Done();
    EXPECT_EQ(Gunzip(Joined(view.gzipped->parts)), Joined(parts));
    EXPECT_NE(view.etag, view.gzippedEtag) << "another representation, another tag";

    // The same parts again, kept from the last publication: the same view.
    BoardViews::Parts again = parts;
    const ServedView same = Serve(kJson, again, true, made);
    made.Done();
    EXPECT_EQ(same.etag, view.etag);
    EXPECT_EQ(Joined(same.gzipped->parts), Joined(view.gzipped->parts));

    // One part new: a new tag, and a gzip of the new body.
    again[0] = std::make_shared<const std::string>("{\"head\":2,");
    const ServedView changed = Serve(kJson, again, true, made);
    EXPECT_NE(changed.etag, view.etag);
    EXPECT_NE(changed.gzippedEtag, view.gzippedEtag);
    EXPECT_EQ(Gunzip(Joined(changed.gzipped->parts)), Joined(again));
    // An equal text in a new part is the same body: the same tag.
    again[0] = std::make_shared<const std::string>("{\"head\":1,");
    EXPECT_EQ(Serve(kJson, again, true, made).etag, view.etag);
}

TEST(ServedViews, OnlyAViewsExactPathNamesIt) {
    const ServedViews views;
    EXPECT_EQ(ViewAt(views, "/"), &views.page);
    EXPECT_EQ(ViewAt(views, "/stations.json"), &views.json);
    EXPECT_EQ(ViewAt(views, "/metrics"), &views.metrics);
    for (const char* path : {"", "//", "/metrics/", "/metrics?x=1", "/metrics%00", "/Metrics",
                             "/stations.json.gz", "/../metrics"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ViewAt(views, path), nullptr);
    }
}

} // namespace
