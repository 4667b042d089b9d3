// The board server over libmicrohttpd, in an event loop of its own thread.
// One long job in one file: the limits on each connection, the views'
// parts with their hashes and gzip, and the answers to every request share
// the server's state and libmicrohttpd's calls, which no other file needs.
#include "board/http/board_server.h"

#include "board/http/password_check.h"
#include "board/http/web_config.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <microhttpd.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// A client silent this long is let go (a slow client sending a byte now and
// then included); a request's headers may take this much memory at most.
constexpr unsigned kSilenceSeconds = 5;
// A request that is still coming in this long after it began (a client that
// sends a byte now and then, never silent for 5 s) is cut all the same.
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr auto kRequestSweep = std::chrono::milliseconds(500);
constexpr std::size_t kRequestBytes = 16 * 1024;
constexpr unsigned kMostConnections = 1000;
// One client address holds at most this many of them: a flood of slow
// connections from one address leaves room for a scraper at another (a
// browser opens 6, a load test here 200).
constexpr unsigned kConnectionsPerAddress = 256;
// Threads that answer, one a core: the views are made by the refresh, so an
// answer only sends bytes, and a busy client waits for a thread, not for all.
unsigned ServingThreads() {
    return std::max(1U, std::thread::hardware_concurrency());
}

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kMetrics = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// The address to serve at: IPv4 or IPv6, in the form the socket wants.
struct SocketAddress {
    sockaddr_storage storage{};
    bool ipv6 = false;
};

// 'sha256-...' of an inline style or script, as a Content-Security-Policy
// names it.
std::string HashSource(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(encoded, sizeof digest, digest);
    return "'sha256-" + std::string(encoded) + "'";
}

// The page's own style and script and the JSON view it reads; nothing else.
std::string ContentPolicy(const InlineSources& page) {
    return "default-src 'none'; style-src " + HashSource(page.style) + "; script-src " +
           HashSource(page.script) +
           "; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

bool ResolveAddress(const std::string& host, std::uint16_t port, SocketAddress& address) {
    const std::string name = host.empty() || host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.ipv6 = true;
        return true;
    }
    return false;
}

} // namespace

// What the server makes of the views and keeps of its connections: named,
// as the server's state holds them.
namespace board_serving {

using Body = BoardViews::Part;
using Parts = BoardViews::Parts;

// A view as served: its body, the same gzipped for a client that asks for
// it (Prometheus asks at every scrape), and an ETag made from the body, so
// that a body that did not change is not sent again.
// A body as parts, in order, with where each ends: sent from the parts as
// they are, to whichever client asks.
struct BodyParts {
    Parts parts;
    std::vector<std::uint64_t> ends;
    std::uint64_t size() const { return ends.empty() ? 0 : ends.back(); }
};
using SentBody = std::shared_ptr<const BodyParts>;

Body Text(const char* text) {
    return std::make_shared<const std::string>(text);
}

SentBody BodyOf(Parts parts) {
    auto body = std::make_shared<BodyParts>();
    std::uint64_t end = 0;
    for (const Body& part : parts) {
        end += part->size();
        body->ends.push_back(end);
    }
    body->parts = std::move(parts);
    return body;
}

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

std::string Sha256(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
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

// What is made of a part: its hash and, where asked for, its deflated
// blocks and their checksum. Kept for the parts that last from one refresh
// to the next.
struct MadeOfPart {
    Body part;
    std::string hash;
    std::string deflated;
    std::uint32_t crc = 0;
};

class PartsMade {
  public:
    const MadeOfPart& Of(const Body& part, bool gzip) {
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
            of.crc = static_cast<std::uint32_t>(crc32(
                0, reinterpret_cast<const Bytef*>(part->data()), static_cast<uInt>(part->size())));
        }
        return now_.insert_or_assign(part.get(), std::move(of)).first->second;
    }
    // What this publication made is what the next may keep.
    void Done() {
        last_ = std::move(now_);
        now_.clear();
    }

  private:
    // By the part's address, its own while the part is held: a page holds a
    // part for each of its tiles, 1,000 on a big floor.
    std::unordered_map<const std::string*, MadeOfPart> last_, now_;
};

std::string Etag(const std::string& hashes, std::string_view variant) {
    constexpr std::size_t kEtagBytes = 12;
    const std::string digest = Sha256(hashes);
    char encoded[BASE64_ENCODE_RAW_LENGTH(kEtagBytes) + 1] = {};
    base64_encode_raw(encoded, kEtagBytes, reinterpret_cast<const std::uint8_t*>(digest.data()));
    std::string tag(1, '"'); // appended, not added: GCC 12 warns of an overlap in "..." + string
    tag.append(encoded).append(variant).push_back('"');
    return tag;
}

// A view made of `parts`, in order.
ServedView Serve(const char* type, const Parts& parts, bool gzip, PartsMade& made) {
    std::string hashes;
    std::vector<const MadeOfPart*> madeOf;
    for (const Body& part : parts) {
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

// The connections whose request is still coming in, with when it began: a
// connection opened, or done with its last answer and kept alive.
class RequestClock {
  public:
    RequestClock() : sweeper_([this] { Sweep(); }) {}
    ~RequestClock() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        sweeper_.join();
    }
    void Began(MHD_Connection* connection, int socket) {
        std::lock_guard lock(mutex_);
        coming_[connection] = {std::chrono::steady_clock::now(), socket};
    }
    void Arrived(MHD_Connection* connection) {
        std::lock_guard lock(mutex_);
        coming_.erase(connection);
    }

  private:
    struct Coming {
        std::chrono::steady_clock::time_point since;
        int socket;
    };
    // Shuts the socket of each request that took too long: the server then
    // closes the connection as it would for a client gone.
    void Sweep() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            changed_.wait_for(lock, kRequestSweep);
            const auto late = std::chrono::steady_clock::now() - kRequestTime;
            for (auto it = coming_.begin(); it != coming_.end();) {
                if (it->second.since < late) {
                    shutdown(it->second.socket, SHUT_RDWR);
                    it = coming_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<MHD_Connection*, Coming> coming_;
    bool stopping_ = false;
    std::thread sweeper_;
};

} // namespace board_serving

using namespace board_serving; // NOLINT: this file is its home

// What a request is judged by: the web configuration and its users, both
// replaced whole when the file changes.
struct Guard {
    std::shared_ptr<const WebConfig> config; // none: plain HTTP, no password
    std::shared_ptr<PasswordCheck> passwords;
};

struct BoardServer::Impl {
    MHD_Daemon* daemon = nullptr;
    std::mutex mutex;
    std::shared_ptr<const board_serving::ServedViews> served; // none until the first refresh
    std::shared_ptr<const Guard> guard = std::make_shared<Guard>();
    std::string policy;
    sockaddr_storage address{}; // where it serves
    bool ipv6 = false;
    board_serving::RequestClock requests;
    board_serving::PartsMade made; // by the refresh's thread alone

    std::shared_ptr<const board_serving::ServedViews> Served() {
        std::lock_guard lock(mutex);
        return served;
    }
    std::shared_ptr<const Guard> Guarded() {
        std::lock_guard lock(mutex);
        return guard;
    }
};

namespace {

int SocketOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? info->connect_fd : -1;
}

void OnConnection(void* server, MHD_Connection* connection, void**,
                  MHD_ConnectionNotificationCode code) {
    RequestClock& requests = static_cast<BoardServer::Impl*>(server)->requests;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        requests.Began(connection, SocketOf(connection));
    } else {
        requests.Arrived(connection);
    }
}

// An answer is done: a connection kept alive waits for its next request.
void OnCompleted(void* server, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    static_cast<BoardServer::Impl*>(server)->requests.Began(connection, SocketOf(connection));
}

} // namespace

namespace {

constexpr std::size_t kSendBlockBytes = 64 * 1024; // what the server takes at a time

// The body is held until its response is done.
void ReleaseBody(void* held) {
    delete static_cast<SentBody*>(held);
}

// Copies the body's bytes from `position` on, across its parts.
ssize_t ReadBody(void* held, std::uint64_t position, char* to, std::size_t most) {
    const BodyParts& body = **static_cast<const SentBody*>(held);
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
    return copied > 0 ? static_cast<ssize_t>(copied) : MHD_CONTENT_READER_END_OF_STREAM;
}

// A response of the body's parts: one part is sent from where it is.
MHD_Response* ResponseOf(const SentBody& body) {
    auto* held = new SentBody(body);
    MHD_Response* response =
        body->parts.size() == 1
            ? MHD_create_response_from_buffer_with_free_callback_cls(
                  body->parts.front()->size(), const_cast<char*>(body->parts.front()->data()),
                  ReleaseBody, held)
            : MHD_create_response_from_callback(body->size(), kSendBlockBytes, ReadBody, held,
                                                ReleaseBody);
    if (response == nullptr) {
        delete held;
    }
    return response;
}

// What every answer says: its type, and that it is neither to be guessed at,
// nor kept, nor to run anything but the page's own style and script.
struct Answered {
    unsigned status = MHD_HTTP_OK;
    const char* type = kText;
    std::string etag;     // none for an answer that is not a view
    bool gzipped = false; // the body is gzipped
    bool varies = false;  // the body depends on Accept-Encoding
};

MHD_Result Send(MHD_Connection* connection, const Answered& answered, const SentBody& body,
                const std::string& policy, const WebConfig* config) {
    MHD_Response* response = ResponseOf(body);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answered.type);
    if (!answered.etag.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answered.etag.c_str());
    }
    if (answered.gzipped) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    }
    if (answered.varies) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    }
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "Content-Security-Policy", policy.c_str());
    if (config != nullptr) {
        for (const auto& [name, value] : config->headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
    }
    if (answered.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    if (answered.status == MHD_HTTP_SERVICE_UNAVAILABLE ||
        answered.status == MHD_HTTP_TOO_MANY_REQUESTS) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    }
    if (answered.status == MHD_HTTP_UNAUTHORIZED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                                "Basic realm=\"Quorvel board\", charset=\"UTF-8\"");
    }
    const MHD_Result queued = MHD_queue_response(connection, answered.status, response);
    MHD_destroy_response(response);
    return queued;
}

// The view a path names exactly, or none; the path is taken as it came, not
// unescaped, so no NUL or other byte can hide after a view's name.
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

// Paths are matched as they came: escapes are not undone.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text) {
    return std::strlen(text);
}

bool AcceptsGzip(MHD_Connection* connection) {
    const char* accepted =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    return accepted != nullptr && std::strstr(accepted, "gzip") != nullptr;
}

// The client's certificate, where the configuration asks for one: given
// when it must be, and signed by the client CA when it is to be verified.
bool CertificateAccepted(MHD_Connection* connection, const Guard& guard) {
    if (!guard.config || !guard.config->tls || guard.config->tls->clientAuth == ClientAuth::None ||
        guard.config->tls->clientAuth == ClientAuth::Request) {
        return true;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    auto* session = info != nullptr ? static_cast<gnutls_session_t>(info->tls_session) : nullptr;
    if (session == nullptr) {
        return false;
    }
    unsigned int count = 0;
    const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
    const ClientAuth auth = guard.config->tls->clientAuth;
    if (!given) {
        return auth == ClientAuth::VerifyIfGiven;
    }
    if (auth == ClientAuth::RequireAny) {
        return true;
    }
    unsigned int status = 0;
    return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

// The client's address as bytes, which its failed passwords count against.
std::string AddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
}

PasswordCheck::Verdict PasswordVerdict(MHD_Connection* connection, const Guard& guard) {
    if (!guard.passwords || !guard.passwords->Required()) {
        return PasswordCheck::Verdict::Right;
    }
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(connection, &password);
    const PasswordCheck::Verdict verdict =
        user == nullptr ? PasswordCheck::Verdict::Wrong
                        : guard.passwords->Check(AddressOf(connection), user,
                                                 password != nullptr ? password : "");
    MHD_free(user);
    MHD_free(password);
    return verdict;
}

MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                  const char* version, const char*, std::size_t*, void** request) {
    // The first call comes with the headers; answering only at the next,
    // when the request is complete, lets the connection be kept alive.
    static int headersRead;
    auto* impl = static_cast<BoardServer::Impl*>(server);
    if (*request == nullptr) {
        *request = &headersRead;
        impl->requests.Arrived(connection);
        return MHD_YES;
    }
    static const SentBody notAllowed = BodyOf({Text("GET or HEAD only\n")});
    static const SentBody notFound = BodyOf({Text("not found\n")});
    static const SentBody noHost = BodyOf({Text("HTTP/1.1 needs a Host\n")});
    static const SentBody starting = BodyOf({Text("starting: ask again\n")});
    static const SentBody nothing = BodyOf({Text("")});
    static const SentBody noCertificate = BodyOf({Text("a client certificate is needed\n")});
    static const SentBody noPassword = BodyOf({Text("a user and password are needed\n")});
    static const SentBody tooMany = BodyOf({Text("too many wrong passwords: ask again later\n")});
    const std::shared_ptr<const Guard> guard = impl->Guarded();
    if (!CertificateAccepted(connection, *guard)) {
        return Send(connection, {MHD_HTTP_FORBIDDEN, kText, {}}, noCertificate, impl->policy,
                    guard->config.get());
    }
    switch (PasswordVerdict(connection, *guard)) {
    case PasswordCheck::Verdict::Right:
        break;
    case PasswordCheck::Verdict::Wrong:
        return Send(connection, {MHD_HTTP_UNAUTHORIZED, kText, {}}, noPassword, impl->policy,
                    guard->config.get());
    case PasswordCheck::Verdict::Limited:
        return Send(connection, {MHD_HTTP_TOO_MANY_REQUESTS, kText, {}}, tooMany, impl->policy,
                    guard->config.get());
    }
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Send(connection, {MHD_HTTP_METHOD_NOT_ALLOWED, kText, {}}, notAllowed, impl->policy,
                    guard->config.get());
    }
    if (std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 &&
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST) == nullptr) {
        return Send(connection, {MHD_HTTP_BAD_REQUEST, kText, {}}, noHost, impl->policy,
                    guard->config.get());
    }
    if (!IsView(url)) {
        return Send(connection, {MHD_HTTP_NOT_FOUND, kText, {}}, notFound, impl->policy,
                    guard->config.get());
    }
    const std::shared_ptr<const ServedViews> served = impl->Served();
    if (!served) {
        return Send(connection, {MHD_HTTP_SERVICE_UNAVAILABLE, kText, {}}, starting, impl->policy,
                    guard->config.get());
    }
    const ServedView& view = *ViewAt(*served, url);
    Answered answered{MHD_HTTP_OK, view.type, view.etag};
    answered.varies = view.gzipped != nullptr;
    answered.gzipped = view.gzipped && AcceptsGzip(connection);
    if (answered.gzipped) {
        answered.etag = view.gzippedEtag;
    }
    const char* known =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    if (known != nullptr && answered.etag == known) {
        answered.status = MHD_HTTP_NOT_MODIFIED;
        answered.gzipped = false; // no body to encode
        return Send(connection, answered, nothing, impl->policy, guard->config.get());
    }
    return Send(connection, answered, answered.gzipped ? view.gzipped : view.body, impl->policy,
                guard->config.get());
}

} // namespace

BoardServer::BoardServer() : impl_(std::make_unique<Impl>()) {}

BoardServer::~BoardServer() {
    if (impl_->daemon != nullptr) {
        MHD_stop_daemon(impl_->daemon);
    }
}

namespace {

// A pointer or a function as libmicrohttpd's option array holds it.
template <typename T> MHD_OptionItem Option(MHD_OPTION option, T* pointer, void* more = nullptr) {
    if constexpr (std::is_function_v<T>) {
        return {option, reinterpret_cast<intptr_t>(pointer), more};
    } else {
        return {option, 0, const_cast<void*>(static_cast<const void*>(pointer))};
    }
}
MHD_OptionItem Option(MHD_OPTION option, intptr_t value) {
    return {option, value, nullptr};
}

// A daemon serving with `impl`'s answers under `config`, on `listening` (a
// socket another daemon served on), or at `impl`'s address when it is -1.
MHD_Daemon* StartDaemon(BoardServer::Impl& impl, std::uint16_t port, const WebConfig* config,
                        MHD_socket listening) {
    const TlsSettings* tls = config != nullptr && config->tls ? &*config->tls : nullptr;
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                           (impl.ipv6 ? MHD_USE_IPv6 : 0) | (tls ? MHD_USE_TLS : 0);
    std::vector<MHD_OptionItem> options = {
        Option(MHD_OPTION_CONNECTION_TIMEOUT, kSilenceSeconds),
        Option(MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestBytes),
        Option(MHD_OPTION_CONNECTION_LIMIT, kMostConnections),
        Option(MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress),
        Option(MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes),
        Option(MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, &impl),
        Option(MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, &impl),
        Option(MHD_OPTION_THREAD_POOL_SIZE, ServingThreads()),
    };
    if (listening == MHD_INVALID_SOCKET) {
        options.push_back(Option(MHD_OPTION_SOCK_ADDR, &impl.address));
        options.push_back(Option(MHD_OPTION_LISTENING_ADDRESS_REUSE, 1));
    } else {
        options.push_back(Option(MHD_OPTION_LISTEN_SOCKET, listening));
    }
    if (tls != nullptr) {
        options.push_back(Option(MHD_OPTION_HTTPS_MEM_KEY, tls->key.c_str()));
        options.push_back(Option(MHD_OPTION_HTTPS_MEM_CERT, tls->certificate.c_str()));
        options.push_back(Option(MHD_OPTION_HTTPS_PRIORITIES, tls->priorities.c_str()));
        if (!tls->clientCa.empty()) {
            options.push_back(Option(MHD_OPTION_HTTPS_MEM_TRUST, tls->clientCa.c_str()));
        }
    }
    options.push_back(Option(MHD_OPTION_END, 0));
    return MHD_start_daemon(flags, port, nullptr, nullptr, &Answer, &impl, MHD_OPTION_ARRAY,
                            options.data(), MHD_OPTION_END);
}

// Whether GnuTLS takes the certificate and key (and the client CA): checked
// before the daemon that serves now stops taking connections.
bool TlsUsable(const TlsSettings& tls, std::string& error) {
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
        error = "no memory for a certificate";
        return false;
    }
    const auto datum = [](const std::string& text) {
        return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                              static_cast<unsigned int>(text.size())};
    };
    const gnutls_datum_t certificate = datum(tls.certificate), key = datum(tls.key),
                         ca = datum(tls.clientCa);
    int code =
        gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
    if (code < 0) {
        error = tls.certFile.string() + ", " + tls.keyFile.string() +
                ": not a certificate and its key: " + gnutls_strerror(code);
    } else if (!tls.clientCa.empty() && (code = gnutls_certificate_set_x509_trust_mem(
                                             credentials, &ca, GNUTLS_X509_FMT_PEM)) <= 0) {
        error = tls.clientCaFile.string() + ": no CA certificate in it" +
                (code < 0 ? std::string(": ") + gnutls_strerror(code) : "");
        code = -1;
    }
    gnutls_certificate_free_credentials(credentials);
    return code >= 0;
}

std::shared_ptr<const Guard> GuardOf(std::shared_ptr<const WebConfig> config) {
    auto guard = std::make_shared<Guard>();
    if (config) {
        guard->passwords = std::make_shared<PasswordCheck>(config->users);
    }
    guard->config = std::move(config);
    return guard;
}

// Whether two configurations serve with the same TLS: then a daemon serving
// under one serves under the other.
bool SameTls(const WebConfig* a, const WebConfig* b) {
    const TlsSettings* x = a != nullptr && a->tls ? &*a->tls : nullptr;
    const TlsSettings* y = b != nullptr && b->tls ? &*b->tls : nullptr;
    if (x == nullptr || y == nullptr) {
        return x == y;
    }
    return x->certificate == y->certificate && x->key == y->key && x->clientCa == y->clientCa &&
           x->priorities == y->priorities;
}

} // namespace

bool BoardServer::Start(const std::string& host, std::uint16_t port, const InlineSources& page,
                        std::string& error, std::shared_ptr<const WebConfig> config) {
    impl_->policy = ContentPolicy(page);
    SocketAddress address;
    if (!ResolveAddress(host, port, address)) {
        error = "cannot serve at " + host + ": not an IP address";
        return false;
    }
    impl_->address = address.storage;
    impl_->ipv6 = address.ipv6;
    if (config && config->tls && !TlsUsable(*config->tls, error)) {
        return false;
    }
    impl_->guard = GuardOf(config);
    impl_->daemon = StartDaemon(*impl_, port, config.get(), MHD_INVALID_SOCKET);
    if (impl_->daemon == nullptr) {
        error = "cannot serve at " + host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    return true;
}

bool BoardServer::Reconfigure(std::shared_ptr<const WebConfig> config, std::string& error) {
    if (config && config->tls && !TlsUsable(*config->tls, error)) {
        return false;
    }
    const std::shared_ptr<const Guard> before = impl_->Guarded();
    std::shared_ptr<const Guard> after = GuardOf(config);
    if (SameTls(before->config.get(), config.get())) {
        std::lock_guard lock(impl_->mutex);
        impl_->guard = std::move(after);
        return true;
    }
    // The daemon that serves now stops taking connections and hands its
    // socket to one under the new configuration: a client connecting
    // meanwhile waits in the socket's queue, none is refused.
    MHD_Daemon* old = impl_->daemon;
    const std::uint16_t port = Port();
    const MHD_socket listening = MHD_quiesce_daemon(old);
    if (listening == MHD_INVALID_SOCKET) {
        error = "the server cannot hand its socket over";
        return false;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->guard = after;
    }
    MHD_Daemon* serving = StartDaemon(*impl_, port, config.get(), listening);
    if (serving == nullptr) {
        error = "cannot serve under the new configuration";
        std::lock_guard lock(impl_->mutex);
        impl_->guard = before;
        serving = StartDaemon(*impl_, port, before->config.get(), listening);
    }
    impl_->daemon = serving;
    MHD_stop_daemon(old);
    return serving != nullptr && impl_->guard == after;
}

std::uint16_t BoardServer::Port() const {
    const MHD_DaemonInfo* info =
        impl_->daemon ? MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

bool BoardServer::Secure() const {
    const std::shared_ptr<const Guard> guard = impl_->Guarded();
    return guard->config && guard->config->tls;
}

void BoardServer::Publish(std::shared_ptr<const BoardViews> views) {
    auto served = std::make_shared<ServedViews>();
    PartsMade& made = impl_->made;
    served->page = Serve(kHtml, views->page, false, made);
    served->json = Serve(kJson, views->json, true, made);
    served->metrics = Serve(kMetrics, views->metrics, true, made);
    made.Done();
    std::lock_guard lock(impl_->mutex);
    impl_->served = std::move(served);
}

bool BoardServerAvailable() {
    return true;
}
