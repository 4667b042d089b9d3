// The board server over libmicrohttpd, in an event loop of its own thread.
#include "report/board/board_server.h"

#include "report/board/board_html.h"

#include <microhttpd.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// A client silent this long is let go (a slow client sending a byte now and
// then included); a request's headers may take this much memory at most.
constexpr unsigned kSilenceSeconds = 5;
constexpr std::size_t kRequestBytes = 16 * 1024;
constexpr unsigned kMostConnections = 1000;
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
std::string ContentPolicy() {
    return "default-src 'none'; style-src " + HashSource(BoardStyle()) + "; script-src " +
           HashSource(BoardScript()) +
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

struct BoardServer::Impl {
    MHD_Daemon* daemon = nullptr;
    std::mutex mutex;
    std::shared_ptr<const BoardViews> views; // none until the first refresh
    std::string policy = ContentPolicy();

    std::shared_ptr<const BoardViews> Views() {
        std::lock_guard lock(mutex);
        return views;
    }
};

namespace {

using Body = std::shared_ptr<const std::string>;

void ReleaseBody(void* held) {
    delete static_cast<Body*>(held);
}

// What every answer says: its type, and that it is neither to be guessed at,
// nor kept, nor to run anything but the page's own style and script.
struct Answered {
    unsigned status = MHD_HTTP_OK;
    const char* type = kText;
    std::string etag; // none for an answer that is not a view
};

MHD_Result Send(MHD_Connection* connection, const Answered& answered, const Body& body,
                const std::string& policy) {
    // The body stays where it is, held until the response is done.
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), const_cast<char*>(body->data()), ReleaseBody, new Body(body));
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answered.type);
    if (!answered.etag.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answered.etag.c_str());
    }
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "Content-Security-Policy", policy.c_str());
    if (answered.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    if (answered.status == MHD_HTTP_SERVICE_UNAVAILABLE) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    }
    const MHD_Result queued = MHD_queue_response(connection, answered.status, response);
    MHD_destroy_response(response);
    return queued;
}

// The view `url` names, or none.
const std::string* ViewAt(const BoardViews& views, std::string_view url, const char*& type) {
    if (url == "/") {
        type = kHtml;
        return views.page.get();
    }
    if (url == "/stations.json") {
        type = kJson;
        return views.json.get();
    }
    if (url == "/metrics") {
        type = kMetrics;
        return views.metrics.get();
    }
    return nullptr;
}

MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t*, void**) {
    auto* impl = static_cast<BoardServer::Impl*>(server);
    static const Body notAllowed = std::make_shared<const std::string>("GET or HEAD only\n");
    static const Body notFound = std::make_shared<const std::string>("not found\n");
    static const Body starting = std::make_shared<const std::string>("starting: ask again\n");
    static const Body nothing = std::make_shared<const std::string>();
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Send(connection, {MHD_HTTP_METHOD_NOT_ALLOWED, kText, {}}, notAllowed, impl->policy);
    }
    const std::shared_ptr<const BoardViews> views = impl->Views();
    static const BoardViews none;
    const char* type = kText;
    const std::string* view = ViewAt(views ? *views : none, url, type);
    if (view == nullptr) {
        return Send(connection, {MHD_HTTP_NOT_FOUND, kText, {}}, notFound, impl->policy);
    }
    if (!views) {
        return Send(connection, {MHD_HTTP_SERVICE_UNAVAILABLE, kText, {}}, starting, impl->policy);
    }
    const Answered answered{MHD_HTTP_OK, type, "\"" + std::to_string(views->generation) + "\""};
    const char* known =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    if (known != nullptr && answered.etag == known) {
        return Send(connection, {MHD_HTTP_NOT_MODIFIED, type, answered.etag}, nothing,
                    impl->policy);
    }
    // The body shares the ownership of the views it is part of.
    return Send(connection, answered, Body(views, view), impl->policy);
}

} // namespace

BoardServer::BoardServer() : impl_(std::make_unique<Impl>()) {}

BoardServer::~BoardServer() {
    if (impl_->daemon != nullptr) {
        MHD_stop_daemon(impl_->daemon);
    }
}

bool BoardServer::Start(const std::string& host, std::uint16_t port, std::string& error) {
    SocketAddress address;
    if (!ResolveAddress(host, port, address)) {
        error = "cannot serve at " + host + ": not an IP address";
        return false;
    }
    const unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | (address.ipv6 ? MHD_USE_IPv6 : 0);
    impl_->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Answer, impl_.get(), MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address.storage), MHD_OPTION_CONNECTION_TIMEOUT,
        kSilenceSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestBytes,
        MHD_OPTION_CONNECTION_LIMIT, kMostConnections, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u,
        MHD_OPTION_THREAD_POOL_SIZE, ServingThreads(), MHD_OPTION_END);
    if (impl_->daemon == nullptr) {
        error = "cannot serve at " + host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    return true;
}

std::uint16_t BoardServer::Port() const {
    const MHD_DaemonInfo* info =
        impl_->daemon ? MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

void BoardServer::Publish(std::shared_ptr<const BoardViews> views) {
    std::lock_guard lock(impl_->mutex);
    impl_->views = std::move(views);
}

bool BoardServerAvailable() {
    return true;
}
