// The served views' bodies, hashes and gzip, over nettle's SHA-256 and zlib.
#include "board/http/served_views.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::string Sha256(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

// 'sha256-...' of an inline style or script, as a Content-Security-Policy
// names it.
std::string HashSource(std::string_view text) {
    const std::string digest = Sha256(text);
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(encoded, SHA256_DIGEST_SIZE,
                      reinterpret_cast<const std::uint8_t*>(digest.data()));
    return "'sha256-" + std::string(encoded) + "'";
}

// `text` as raw deflate blocks that end on a byte with nothing carried over
// (a full flush), so that the blocks of the next part may follow them:
// parts made once each, joined into one gzip member.
std::string Deflated(const std::string& text) {
    constexpr int kRawWindowBits = -15; // 32 KiB window, no wrapper
    constexpr int kMemoryLevel = 8;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    constexpr std::size_t kFlushMarkerBytes = 16; // room for the flush's empty block
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + kFlushMarkerBytes,
                    '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(stream.total_out);
    out.shrink_to_fit(); // kept: a view of 500 KB often deflates to 5 KB
    deflateEnd(&stream);
    return out;
}

// One gzip member of the parts' deflated blocks, with its checksum and size.
std::string GzipMember(const std::vector<const std::string*>& deflated, std::uint32_t crc,
                       std::uint32_t size) {
    static constexpr unsigned char kHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
    static constexpr unsigned char kLastEmptyBlock[] = {3, 0}; // final, fixed codes, end
    std::string member(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    for (const std::string* blocks : deflated) {
        member += *blocks;
    }
    member.append(reinterpret_cast<const char*>(kLastEmptyBlock), sizeof kLastEmptyBlock);
    for (const std::uint32_t word : {crc, size}) { // little-endian
        for (int shift = 0; shift < 32; shift += 8) {
            member.push_back(static_cast<char>((word >> shift) & 0xFF));
        }
    }
    return member;
}

std::string Etag(const std::string& hashes, std::string_view variant) {
    constexpr std::size_t kEtagBytes = 12;
    const std::string digest = Sha256(hashes);
    char encoded[BASE64_ENCODE_RAW_LENGTH(kEtagBytes) + 1] = {};
    base64_encode_raw(encoded, kEtagBytes, reinterpret_cast<const std::uint8_t*>(digest.data()));
    std::string tag(1, '"'); // appended, not added: GCC 12 warns of an overlap in "..." + string
    tag.append(encoded).append(variant).push_back('"');
    return tag;
}

} // namespace

SentBody BodyOf(BoardViews::Parts parts) {
    auto body = std::make_shared<BodyParts>();
    std::uint64_t end = 0;
    for (const BoardViews::Part& part : parts) {
        end += part->size();
        body->ends.push_back(end);
    }
    body->parts = std::move(parts);
    return body;
}

SentBody TextBody(const char* text) {
    return BodyOf({std::make_shared<const std::string>(text)});
}

std::size_t CopyBody(const BodyParts& body, std::uint64_t position, char* to, std::size_t most) {
    auto part = static_cast<std::size_t>(
        std::upper_bound(body.ends.begin(), body.ends.end(), position) - body.ends.begin());
    std::size_t copied = 0;
    for (; part < body.parts.size() && copied < most; ++part) {
        const std::string& text = *body.parts[part];
        const std::size_t from = text.size() - static_cast<std::size_t>(body.ends[part] - position);
        const std::size_t count = std::min(most - copied, text.size() - from);
        std::memcpy(to + copied, text.data() + from, count);
        copied += count;
        position += count;
    }
    return copied;
}

const ServedView* ViewAt(const ServedViews& views, std::string_view url) {
    if (url == "/") {
        return &views.page;
    }
    if (url == "/stations.json") {
        return &views.json;
    }
    if (url == "/metrics") {
        return &views.metrics;
    }
    return nullptr;
}

bool IsView(std::string_view url) {
    static const ServedViews names;
    return ViewAt(names, url) != nullptr;
}

std::string ContentPolicy(const InlineSources& page) {
    const bool questions = !page.questionStyle.empty();
    return "default-src 'none'; style-src " + HashSource(page.style) +
           (questions ? " " + HashSource(page.questionStyle) : std::string()) + "; script-src " +
           HashSource(page.script) + "; connect-src 'self'; base-uri 'none'; form-action " +
           (questions ? "'self'" : "'none'") + "; frame-ancestors 'none'";
}

const MadeOfPart& PartsMade::Of(const BoardViews::Part& part, bool gzip) {
    const auto made = [gzip](const MadeOfPart& of) { return !gzip || !of.deflated.empty(); };
    const auto known = now_.find(part.get());
    if (known != now_.end() && made(known->second)) {
        return known->second;
    }
    const auto last = last_.find(part.get());
    if (last != last_.end() && made(last->second)) {
        return now_.insert_or_assign(part.get(), std::move(last->second)).first->second;
    }
    MadeOfPart of{part, Sha256(*part), {}, 0};
    if (gzip) {
        of.deflated = Deflated(*part);
        of.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part->data()),
                                                  static_cast<uInt>(part->size())));
    }
    return now_.insert_or_assign(part.get(), std::move(of)).first->second;
}

void PartsMade::Done() {
    last_ = std::move(now_);
    now_.clear();
}

ServedView Serve(const char* type, const BoardViews::Parts& parts, bool gzip, PartsMade& made) {
    std::string hashes;
    std::vector<const MadeOfPart*> madeOf;
    for (const BoardViews::Part& part : parts) {
        madeOf.push_back(&made.Of(part, gzip));
        hashes += madeOf.back()->hash;
    }
    ServedView view{type, BodyOf(parts), nullptr, Etag(hashes, ""), {}};
    if (gzip) {
        std::vector<const std::string*> deflated;
        uLong crc = 0;
        for (const MadeOfPart* of : madeOf) {
            deflated.push_back(&of->deflated);
            crc = crc32_combine(crc, of->crc, static_cast<z_off_t>(of->part->size()));
        }
        view.gzipped = BodyOf({std::make_shared<const std::string>(
            GzipMember(deflated, static_cast<std::uint32_t>(crc),
                       static_cast<std::uint32_t>(view.body->size())))});
        view.gzippedEtag = Etag(hashes, "-gzip");
    }
    return view;
}

ServedViews ServeViews(const BoardViews& views, PartsMade& made) {
    ServedViews served;
    served.page = Serve(kHtml, views.page, false, made);
    served.json = Serve(kJson, views.json, true, made);
    served.metrics = Serve(kMetrics, views.metrics, true, made);
    made.Done();
    return served;
}
