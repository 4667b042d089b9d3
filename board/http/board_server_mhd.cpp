// The board server's glue to libmicrohttpd, in an event loop of its own
// thread: the daemon and its options, the answer to each request, and the
// views and checks of the files beside it (served_views, request_limits,
// tls_checks) put to work.
// Longer than the other files: libmicrohttpd's callbacks and the daemons
// they answer for share one state and the library's types, which stay here
// so that no other file includes the library.
#include "board/http/board_server.h"

#include "board/http/daemon_retirement.h"
#include "board/http/password_check.h"
#include "board/http/request_limits.h"
#include "board/http/served_views.h"
#include "board/http/socket_address.h"
#include "board/http/tls_checks.h"
#include "board/http/web_config.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

// What a request is judged by: the web configuration and its users, both
// replaced whole when the file changes.
struct Guard {
    std::shared_ptr<const WebConfig> config; // none: plain HTTP, no password
    std::shared_ptr<PasswordCheck> passwords;
};

// What one daemon's callbacks are given: the server, and whether the daemon
// handed its socket over (its answers then close their connections).
struct Serving {
    BoardServer::Impl* impl;
    std::atomic<bool> handedOver = false;
};

struct BoardServer::Impl {
    MHD_Daemon* daemon = nullptr;
    std::shared_ptr<Serving> serving; // what `daemon` is given
    std::mutex mutex;
    std::shared_ptr<const ServedViews> served; // none until the first refresh
    std::shared_ptr<const Guard> guard = std::make_shared<Guard>();
    std::string policy;
    sockaddr_storage address{}; // where it serves
    bool ipv6 = false;
    RequestClock requests;
    PartsMade made; // by the refresh's thread alone
    // The questions beside the views, where there are any: set before Start.
    std::string questionPrefix;
    QuestionAnswerer questions;
    std::string questionStyle;
    Retirements retirements; // declared last: stopped before what they use

    std::shared_ptr<const ServedViews> Served() {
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

void OnConnection(void* serving, MHD_Connection* connection, void**,
                  MHD_ConnectionNotificationCode code) {
    RequestClock& requests = static_cast<Serving*>(serving)->impl->requests;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        requests.Began(connection, SocketOf(connection));
    } else {
        requests.Arrived(connection);
    }
}

// What the first call of a request leaves, to answer at the next: a view's
// request needs nothing kept; a question keeps its form's body.
int g_viewRequest;
struct AskedRequest {
    std::string body;
    bool tooLarge = false;
};

// An answer is done: a connection kept alive waits for its next request.
void OnCompleted(void* serving, MHD_Connection* connection, void** request,
                 MHD_RequestTerminationCode) {
    if (*request != nullptr && *request != &g_viewRequest) {
        delete static_cast<AskedRequest*>(*request);
    }
    *request = nullptr;
    static_cast<Serving*>(serving)->impl->requests.Began(connection, SocketOf(connection));
}

constexpr std::size_t kSendBlockBytes = 64 * 1024; // what the server takes at a time

// The body is held until its response is done.
void ReleaseBody(void* held) {
    delete static_cast<SentBody*>(held);
}

// Copies the body's bytes from `position` on, across its parts.
ssize_t ReadBody(void* held, std::uint64_t position, char* to, std::size_t most) {
    const std::size_t copied = CopyBody(**static_cast<const SentBody*>(held), position, to, most);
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
    std::string etag;          // none for an answer that is not a view
    bool gzipped = false;      // the body is gzipped
    bool varies = false;       // the body depends on Accept-Encoding
    std::string download = {}; // the name a download is saved as
};

// What every answer of one request carries, whatever its status.
struct Reply {
    const std::string& policy;
    const WebConfig* config;
    bool closes; // its daemon handed its socket over
};

MHD_Result Send(MHD_Connection* connection, const Answered& answered, const SentBody& body,
                const Reply& reply) {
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
    MHD_add_response_header(response, "Content-Security-Policy", reply.policy.c_str());
    if (reply.closes) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    if (reply.config != nullptr) {
        for (const auto& [name, value] : reply.config->headers) {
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
    if (!answered.download.empty()) {
        const std::string disposition = "attachment; filename=\"" + answered.download + "\"";
        MHD_add_response_header(response, "Content-Disposition", disposition.c_str());
    }
    if (answered.status == MHD_HTTP_UNAUTHORIZED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                                "Basic realm=\"Quorvel board\", charset=\"UTF-8\"");
    }
    const MHD_Result queued = MHD_queue_response(connection, answered.status, response);
    MHD_destroy_response(response);
    return queued;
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

// The client's certificate, where the configuration asks for one.
bool CertificateAccepted(MHD_Connection* connection, const Guard& guard) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    auto* session = info != nullptr ? static_cast<gnutls_session_t>(info->tls_session) : nullptr;
    return ClientCertificateAccepted(session, guard.config.get());
}

// The client's address as bytes, which its failed passwords count against.
std::string AddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return AddressBytes(info != nullptr ? info->client_addr : nullptr);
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

// Whether `url` is a question: the prefix, then nothing or a part of it.
bool IsQuestion(const BoardServer::Impl& impl, std::string_view url) {
    if (!impl.questions || !url.starts_with(impl.questionPrefix)) {
        return false;
    }
    const std::string_view rest = url.substr(impl.questionPrefix.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '.';
}

// A field's name or value with its form escapes undone: '+' a blank, %XX a
// byte (libmicrohttpd's own unescaping).
std::string Unescaped(std::string_view text) {
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '+', ' ');
    bytes.resize(MHD_http_unescape(bytes.data()));
    return bytes;
}

MHD_Result TakeArgument(void* fields, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(fields)->emplace_back(
        Unescaped(key), Unescaped(value != nullptr ? value : ""));
    return MHD_YES;
}

// The question a request asks: the query's fields, then its form's.
Question QuestionOf(MHD_Connection* connection, const char* url, const AskedRequest& asked) {
    Question question{url, {}};
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &TakeArgument, &question.fields);
    std::string_view body = asked.body;
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view field = body.substr(0, end);
        const std::size_t equals = std::min(field.find('='), field.size());
        question.fields.emplace_back(Unescaped(field.substr(0, equals)),
                                     Unescaped(field.substr(std::min(equals + 1, field.size()))));
        body.remove_prefix(std::min(end + 1, body.size()));
    }
    return question;
}

// A question's request: its form's body taken as it comes, bounded; then
// its answer.
MHD_Result AnswerQuestion(MHD_Connection* connection, const char* url, const char* method,
                          const char* upload, std::size_t* uploadSize, AskedRequest& asked,
                          const BoardServer::Impl& impl, const Reply& reply) {
    if (*uploadSize > 0) {
        asked.tooLarge = asked.tooLarge || asked.body.size() + *uploadSize > kQuestionBodyBytes;
        if (!asked.tooLarge) {
            asked.body.append(upload, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    static const SentBody tooLarge = TextBody("a question of 1 MiB at most\n");
    static const SentBody notFound = TextBody("not found\n");
    static const SentBody notAllowed = TextBody("GET, HEAD or POST only\n");
    const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    if (!post && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Send(connection, {MHD_HTTP_METHOD_NOT_ALLOWED, kText, {}}, notAllowed, reply);
    }
    if (asked.tooLarge) {
        return Send(connection, {MHD_HTTP_CONTENT_TOO_LARGE, kText, {}}, tooLarge, reply);
    }
    const std::optional<QuestionAnswer> answer = impl.questions(QuestionOf(connection, url, asked));
    if (!answer) {
        return Send(connection, {MHD_HTTP_NOT_FOUND, kText, {}}, notFound, reply);
    }
    Answered answered{answer->status, answer->type.c_str(), {}};
    answered.download = answer->download;
    return Send(connection, answered,
                BodyOf({std::make_shared<const std::string>(std::move(answer->body))}), reply);
}

MHD_Result Answer(void* serving, MHD_Connection* connection, const char* url, const char* method,
                  const char* version, const char* upload, std::size_t* uploadSize,
                  void** request) {
    // The first call comes with the headers; answering only at the next,
    // when the request is complete, lets the connection be kept alive.
    auto* impl = static_cast<Serving*>(serving)->impl;
    if (*request == nullptr) {
        *request = IsQuestion(*impl, url) ? static_cast<void*>(new AskedRequest)
                                          : static_cast<void*>(&g_viewRequest);
        impl->requests.Arrived(connection);
        return MHD_YES;
    }
    static const SentBody notAllowed = TextBody("GET or HEAD only\n");
    static const SentBody notFound = TextBody("not found\n");
    static const SentBody noHost = TextBody("HTTP/1.1 needs a Host\n");
    static const SentBody starting = TextBody("starting: ask again\n");
    static const SentBody nothing = TextBody("");
    static const SentBody noCertificate = TextBody("a client certificate is needed\n");
    static const SentBody noPassword = TextBody("a user and password are needed\n");
    static const SentBody tooMany = TextBody("too many wrong passwords: ask again later\n");
    const std::shared_ptr<const Guard> guard = impl->Guarded();
    const Reply reply{impl->policy, guard->config.get(),
                      static_cast<Serving*>(serving)->handedOver};
    if (!CertificateAccepted(connection, *guard)) {
        return Send(connection, {MHD_HTTP_FORBIDDEN, kText, {}}, noCertificate, reply);
    }
    switch (PasswordVerdict(connection, *guard)) {
    case PasswordCheck::Verdict::Right:
        break;
    case PasswordCheck::Verdict::Wrong:
        return Send(connection, {MHD_HTTP_UNAUTHORIZED, kText, {}}, noPassword, reply);
    case PasswordCheck::Verdict::Limited:
        return Send(connection, {MHD_HTTP_TOO_MANY_REQUESTS, kText, {}}, tooMany, reply);
    }
    if (*request != &g_viewRequest) {
        return AnswerQuestion(connection, url, method, upload, uploadSize,
                              *static_cast<AskedRequest*>(*request), *impl, reply);
    }
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Send(connection, {MHD_HTTP_METHOD_NOT_ALLOWED, kText, {}}, notAllowed, reply);
    }
    if (std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 &&
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST) == nullptr) {
        return Send(connection, {MHD_HTTP_BAD_REQUEST, kText, {}}, noHost, reply);
    }
    if (!IsView(url)) {
        return Send(connection, {MHD_HTTP_NOT_FOUND, kText, {}}, notFound, reply);
    }
    const std::shared_ptr<const ServedViews> served = impl->Served();
    if (!served) {
        return Send(connection, {MHD_HTTP_SERVICE_UNAVAILABLE, kText, {}}, starting, reply);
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
        return Send(connection, answered, nothing, reply);
    }
    return Send(connection, answered, answered.gzipped ? view.gzipped : view.body, reply);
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

// A daemon serving with `serving`'s answers under `config`, on `listening`
// (a socket another daemon served on), or at the server's address when it
// is -1.
MHD_Daemon* StartDaemon(Serving& serving, std::uint16_t port, const WebConfig* config,
                        MHD_socket listening) {
    const BoardServer::Impl& impl = *serving.impl;
    const TlsSettings* tls = config != nullptr && config->tls ? &*config->tls : nullptr;
    // poll, not epoll: with a pool of threads, libmicrohttpd's epoll loop at
    // times aborts the process when the daemon hands its socket over ("Failed
    // to remove listen FD from epoll set"), as it does at every renewal.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC |
                           (impl.ipv6 ? MHD_USE_IPv6 : 0) | (tls ? MHD_USE_TLS : 0);
    std::vector<MHD_OptionItem> options = {
        Option(MHD_OPTION_CONNECTION_TIMEOUT, kSilenceSeconds),
        Option(MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestBytes),
        Option(MHD_OPTION_CONNECTION_LIMIT, kMostConnections),
        Option(MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress),
        Option(MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes),
        Option(MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, &serving),
        Option(MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, &serving),
        Option(MHD_OPTION_THREAD_POOL_SIZE, ServingThreads()),
    };
    if (listening == MHD_INVALID_SOCKET) {
        options.push_back(
            Option(MHD_OPTION_SOCK_ADDR, const_cast<sockaddr_storage*>(&impl.address)));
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
    return MHD_start_daemon(flags, port, nullptr, nullptr, &Answer, &serving, MHD_OPTION_ARRAY,
                            options.data(), MHD_OPTION_END);
}

std::shared_ptr<const Guard> GuardOf(std::shared_ptr<const WebConfig> config) {
    auto guard = std::make_shared<Guard>();
    if (config) {
        guard->passwords = std::make_shared<PasswordCheck>(config->users);
    }
    guard->config = std::move(config);
    return guard;
}

} // namespace

void BoardServer::AnswerQuestions(std::string prefix, QuestionAnswerer answerer,
                                  std::string style) {
    impl_->questionPrefix = std::move(prefix);
    impl_->questions = std::move(answerer);
    impl_->questionStyle = std::move(style);
}

bool BoardServer::Start(const std::string& host, std::uint16_t port, const InlineSources& page,
                        std::string& error, std::shared_ptr<const WebConfig> config) {
    InlineSources sources = page;
    sources.questionStyle = impl_->questionStyle;
    impl_->policy = ContentPolicy(sources);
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
    impl_->serving = std::make_shared<Serving>(impl_.get());
    impl_->daemon = StartDaemon(*impl_->serving, port, config.get(), MHD_INVALID_SOCKET);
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
    // meanwhile waits in the socket's queue, none is refused, and one it
    // serves is answered in full.
    const std::uint16_t port = Port();
    const MHD_socket listening = MHD_quiesce_daemon(impl_->daemon);
    if (listening == MHD_INVALID_SOCKET) {
        error = "the server cannot hand its socket over";
        return false;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->guard = after;
    }
    auto serving = std::make_shared<Serving>(impl_.get());
    MHD_Daemon* daemon = StartDaemon(*serving, port, config.get(), listening);
    if (daemon == nullptr) {
        error = "cannot serve under the new configuration";
        std::lock_guard lock(impl_->mutex);
        impl_->guard = before;
        daemon = StartDaemon(*serving, port, before->config.get(), listening);
    }
    impl_->serving->handedOver = true;
    impl_->retirements.Retire(impl_->daemon, std::move(impl_->serving));
    impl_->daemon = daemon;
    impl_->serving = std::move(serving);
    return daemon != nullptr && impl_->guard == after;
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
    auto served = std::make_shared<const ServedViews>(ServeViews(*views, impl_->made));
    std::lock_guard lock(impl_->mutex);
    impl_->served = std::move(served);
}

bool BoardServerAvailable() {
    return true;
}
