// The web configuration file, read with libyaml, which Debian maintains:
// its keys checked against what the board takes, the certificate files it
// names read whole, and each password hash checked for its kind and cost.
#include "board/http/web_config.h"

#include "base/path_text.h"
#include "os/file_io.h"

#include <yaml.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A file this big is no certificate, key or configuration of a board.
constexpr std::uintmax_t kMostFileBytes = 1024 * 1024;

// Keys of the shared format that the board does not take: named as such,
// so that the error says the board lacks them, not that they are wrong.
const char* const kUntakenTop[] = {"rate_limit"};
// Headers of the shared format the board leaves to the file; it sets
// Content-Security-Policy and X-Content-Type-Options itself, for its page.
const char* const kTakenHeaders[] = {"Strict-Transport-Security", "X-Frame-Options",
                                     "X-XSS-Protection"};
const char* const kOwnHeaders[] = {"Content-Security-Policy", "X-Content-Type-Options"};
const char* const kUntakenTls[] = {
    "cert",        "key",           "client_ca",         "client_allowed_sans",
    "max_version", "cipher_suites", "curve_preferences", "prefer_server_cipher_suites"};

struct Document {
    yaml_document_t document{};
    bool loaded = false;
    ~Document() {
        if (loaded) {
            yaml_document_delete(&document);
        }
    }
    yaml_node_t* Node(int index) { return yaml_document_get_node(&document, index); }
};

std::string Scalar(const yaml_node_t* node) {
    return std::string(reinterpret_cast<const char*>(node->data.scalar.value),
                       node->data.scalar.length);
}

// A scalar that is YAML's null: `key:` with nothing after it.
bool IsNull(const yaml_node_t* node) {
    if (node->type != YAML_SCALAR_NODE || node->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) {
        return false;
    }
    const std::string text = Scalar(node);
    return text.empty() || text == "~" || text == "null";
}

std::string Where(const yaml_node_t* node) {
    return "line " + std::to_string(node->start_mark.line + 1);
}

bool Untaken(const std::string& key, const char* const* begin, const char* const* end) {
    return std::find(begin, end, key) != end;
}

// Calls `each(key, value)` for each pair of a mapping (a null is an empty
// one); false, with `error`, when `node` is no mapping, a key no scalar, a
// key comes twice, or `each` fails.
bool EachPair(Document& doc, yaml_node_t* node, const std::string& what, std::string& error,
              const std::function<bool(const std::string&, yaml_node_t*)>& each) {
    if (IsNull(node)) {
        return true;
    }
    if (node->type != YAML_MAPPING_NODE) {
        error = what + " must be a mapping (" + Where(node) + ")";
        return false;
    }
    std::vector<std::string> seen;
    for (yaml_node_pair_t* pair = node->data.mapping.pairs.start;
         pair < node->data.mapping.pairs.top; ++pair) {
        yaml_node_t* key = doc.Node(pair->key);
        if (key->type != YAML_SCALAR_NODE) {
            error = what + ": a key must be text (" + Where(key) + ")";
            return false;
        }
        const std::string name = Scalar(key);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            error = what + ": " + name + " comes twice (" + Where(key) + ")";
            return false;
        }
        seen.push_back(name);
        if (!each(name, doc.Node(pair->value))) {
            return false;
        }
    }
    return true;
}

bool TextValue(yaml_node_t* node, const std::string& key, std::string& value, std::string& error) {
    if (node->type != YAML_SCALAR_NODE || IsNull(node)) {
        error = key + " must be text (" + Where(node) + ")";
        return false;
    }
    value = Scalar(node);
    return true;
}

// A file of the configuration, read by the file layer, as a share's file
// or a key readable by the service's group is.
bool ReadWhole(const fs::path& file, std::string& text, std::string& error) {
    OpenResult opened = OpenResult::Failed;
    const FileId id = OpenReadShared(PathText(file), opened);
    if (id == kNoFile) {
        error = file.string() + (opened == OpenResult::Missing  ? ": no such file"
                                 : opened == OpenResult::Failed ? ": cannot be opened for reading"
                                                                : ": is not a regular file");
        return false;
    }
    const std::int64_t size = FileSizeOf(id);
    const bool fits = size >= 0 && static_cast<std::uintmax_t>(size) <= kMostFileBytes;
    text.assign(fits ? static_cast<std::size_t>(size) : 0, '\0');
    const bool read = fits && ReadAt(id, 0, text.data(), text.size());
    CloseFileId(id);
    if (!read) {
        error = file.string() + (size >= 0 && !fits ? ": too big for this" : ": cannot be read");
        return false;
    }
    return true;
}

std::optional<ClientAuth> ClientAuthNamed(const std::string& name) {
    static const std::pair<const char*, ClientAuth> kNames[] = {
        {"NoClientCert", ClientAuth::None},
        {"RequestClientCert", ClientAuth::Request},
        {"RequireAnyClientCert", ClientAuth::RequireAny},
        {"VerifyClientCertIfGiven", ClientAuth::VerifyIfGiven},
        {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerify},
    };
    for (const auto& [text, auth] : kNames) {
        if (name == text) {
            return auth;
        }
    }
    return std::nullopt;
}

// GnuTLS's priorities for the oldest version the board speaks; TLS 1.2,
// as the exporters have it, unless the file says otherwise.
std::optional<std::string> PrioritiesFrom(const std::string& version) {
    if (version == "TLS10") {
        return "NORMAL";
    }
    if (version == "TLS11") {
        return "NORMAL:-VERS-TLS1.0";
    }
    if (version == "TLS12" || version.empty()) {
        return "NORMAL:-VERS-TLS1.0:-VERS-TLS1.1";
    }
    if (version == "TLS13") {
        return "NORMAL:-VERS-TLS1.0:-VERS-TLS1.1:-VERS-TLS1.2";
    }
    return std::nullopt;
}

bool ReadTls(Document& doc, yaml_node_t* node, const fs::path& folder, TlsSettings& tls,
             std::string& error) {
    std::string clientAuth, minVersion, cert, key, ca;
    const bool read = EachPair(
        doc, node, "tls_server_config", error, [&](const std::string& name, yaml_node_t* value) {
            if (name == "cert_file") {
                return TextValue(value, name, cert, error);
            }
            if (name == "key_file") {
                return TextValue(value, name, key, error);
            }
            if (name == "client_ca_file") {
                return TextValue(value, name, ca, error);
            }
            if (name == "client_auth_type") {
                return TextValue(value, name, clientAuth, error);
            }
            if (name == "min_version") {
                return TextValue(value, name, minVersion, error);
            }
            error = "tls_server_config: " + name +
                    (Untaken(name, std::begin(kUntakenTls), std::end(kUntakenTls))
                         ? " is not supported by this program"
                         : " is not a key of tls_server_config") +
                    " (" + Where(value) + ")";
            return false;
        });
    if (!read) {
        return false;
    }
    if (cert.empty() || key.empty()) {
        error = "tls_server_config needs both cert_file and key_file";
        return false;
    }
    const auto auth = ClientAuthNamed(clientAuth.empty() ? "NoClientCert" : clientAuth);
    if (!auth) {
        error = "tls_server_config: client_auth_type " + clientAuth + " is none of NoClientCert, " +
                "RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, " +
                "RequireAndVerifyClientCert";
        return false;
    }
    if (*auth != ClientAuth::None && ca.empty()) {
        error = "tls_server_config: client_auth_type " + clientAuth + " needs client_ca_file";
        return false;
    }
    const auto priorities = PrioritiesFrom(minVersion);
    if (!priorities) {
        error = "tls_server_config: min_version " + minVersion +
                " is none of TLS10, TLS11, TLS12, TLS13";
        return false;
    }
    tls.clientAuth = *auth;
    tls.priorities = *priorities;
    tls.certFile = folder / cert;
    tls.keyFile = folder / key;
    if (!ReadWhole(tls.certFile, tls.certificate, error) ||
        !ReadWhole(tls.keyFile, tls.key, error)) {
        return false;
    }
    if (!ca.empty()) {
        tls.clientCaFile = folder / ca;
        return ReadWhole(tls.clientCaFile, tls.clientCa, error);
    }
    return true;
}

bool ReadHeaders(Document& doc, yaml_node_t* node, WebConfig& config, std::string& error) {
    return EachPair(doc, node, "http_server_config: headers", error,
                    [&](const std::string& name, yaml_node_t* value) {
                        std::string text;
                        if (!TextValue(value, name, text, error)) {
                            return false;
                        }
                        if (Untaken(name, std::begin(kOwnHeaders), std::end(kOwnHeaders))) {
                            error = "http_server_config: " + name +
                                    " is the board's own, made for its page";
                            return false;
                        }
                        if (!Untaken(name, std::begin(kTakenHeaders), std::end(kTakenHeaders))) {
                            error = "http_server_config: the header " + name +
                                    " is none of Strict-Transport-Security, X-Frame-Options, "
                                    "X-XSS-Protection";
                            return false;
                        }
                        if (text.find_first_of("\r\n") != std::string::npos) {
                            error = "http_server_config: " + name + " holds a line break";
                            return false;
                        }
                        config.headers[name] = text;
                        return true;
                    });
}

// http_server_config: headers, and http2, which may only say what the
// board does (HTTP/1.1).
bool ReadHttp(Document& doc, yaml_node_t* node, WebConfig& config, std::string& error) {
    return EachPair(doc, node, "http_server_config", error,
                    [&](const std::string& name, yaml_node_t* value) {
                        if (name == "headers") {
                            return ReadHeaders(doc, value, config, error);
                        }
                        if (name == "http2") {
                            std::string text;
                            if (!TextValue(value, name, text, error)) {
                                return false;
                            }
                            if (text != "false") {
                                error = "http_server_config: http2 " + text +
                                        ": this program speaks HTTP/1.1 only (http2: false)";
                                return false;
                            }
                            return true;
                        }
                        error = "http_server_config: " + name +
                                " is not a key of http_server_config (" + Where(value) + ")";
                        return false;
                    });
}

// A bcrypt hash ($2a$, $2b$ or $2y$), of a cost the board will pay.
bool CheckHash(const std::string& user, const std::string& hash, std::string& error) {
    static const std::regex kBcrypt(R"(\$2[aby]\$([0-9]{2})\$[./A-Za-z0-9]{53})");
    std::smatch match;
    if (!std::regex_match(hash, match, kBcrypt)) {
        error = "basic_auth_users: the hash of " + user + " is not a bcrypt hash";
        return false;
    }
    const int cost = std::stoi(match[1]);
    if (cost < 4 || cost > kMostBcryptCost) {
        error = "basic_auth_users: the hash of " + user + " has cost " + std::to_string(cost) +
                "; this program takes 4 to " + std::to_string(kMostBcryptCost);
        return false;
    }
    return true;
}

bool ReadUsers(Document& doc, yaml_node_t* node, WebConfig& config, std::string& error) {
    return EachPair(
        doc, node, "basic_auth_users", error, [&](const std::string& user, yaml_node_t* value) {
            std::string hash;
            if (user.empty() || user.find(':') != std::string::npos) {
                error = "basic_auth_users: a user name may be neither empty nor hold a colon";
                return false;
            }
            if (!TextValue(value, user, hash, error) || !CheckHash(user, hash, error)) {
                return false;
            }
            config.users[user] = hash;
            return true;
        });
}

bool Load(const std::string& text, Document& doc, std::string& error) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    doc.loaded = yaml_parser_load(&parser, &doc.document) != 0;
    if (!doc.loaded) {
        error = std::string("not YAML: ") + (parser.problem ? parser.problem : "unreadable") +
                " (line " + std::to_string(parser.problem_mark.line + 1) + ")";
    }
    yaml_parser_delete(&parser);
    return doc.loaded;
}

} // namespace

std::optional<WebConfig> ReadWebConfig(const fs::path& file, std::string& error) {
    std::string text;
    Document doc;
    if (!ReadWhole(file, text, error) || !Load(text, doc, error)) {
        error = file.string() + ": " + error;
        return std::nullopt;
    }
    WebConfig config;
    yaml_node_t* root = yaml_document_get_root_node(&doc.document);
    const fs::path folder = file.parent_path();
    const bool read =
        root == nullptr ||
        EachPair(doc, root, "the file", error, [&](const std::string& name, yaml_node_t* value) {
            if (name == "tls_server_config") {
                if (IsNull(value)) {
                    return true;
                }
                config.tls.emplace();
                return ReadTls(doc, value, folder, *config.tls, error);
            }
            if (name == "basic_auth_users") {
                return ReadUsers(doc, value, config, error);
            }
            if (name == "http_server_config") {
                return ReadHttp(doc, value, config, error);
            }
            error = name +
                    (Untaken(name, std::begin(kUntakenTop), std::end(kUntakenTop))
                         ? " is not supported by this program"
                         : " is not a key of a web configuration file") +
                    " (" + Where(value) + ")";
            return false;
        });
    if (!read) {
        error = file.string() + ": " + error;
        return std::nullopt;
    }
    return config;
}

std::string WebConfigStamp(const fs::path& file, const WebConfig* config) {
    std::string stamp;
    const auto add = [&stamp](const fs::path& path) {
        const PathStatus look = StatPath(PathText(path));
        stamp += path.string() + "|" + std::to_string(look.exists ? look.size : -1) + "|" +
                 std::to_string(look.modifiedNs) + "\n";
    };
    add(file);
    if (config != nullptr && config->tls) {
        add(config->tls->certFile);
        add(config->tls->keyFile);
        if (!config->tls->clientCaFile.empty()) {
            add(config->tls->clientCaFile);
        }
    }
    return stamp;
}
