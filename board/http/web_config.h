// The served board's web configuration file (--web.config.file), in the
// format and meaning Prometheus' exporters share, for the part that fits a
// board: TLS with an optional client certificate, users with bcrypt hashes
// of their passwords, and the response headers the board leaves to plant IT. A key the program does
// not take is an error, never passed over: a file that asks for a protection the board does not
// give must not serve without it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// tls_server_config's client_auth_type.
enum class ClientAuth {
    None,             // NoClientCert
    Request,          // RequestClientCert: asked for, not checked
    RequireAny,       // RequireAnyClientCert: one must come, not checked
    VerifyIfGiven,    // VerifyClientCertIfGiven
    RequireAndVerify, // RequireAndVerifyClientCert
};

struct TlsSettings {
    std::filesystem::path certFile, keyFile, clientCaFile; // as the file names them, made whole
    std::string certificate, key, clientCa;                // their PEM text, as read
    ClientAuth clientAuth = ClientAuth::None;
    std::string priorities; // GnuTLS's, from min_version
};

struct WebConfig {
    std::optional<TlsSettings> tls;           // none: plain HTTP
    std::map<std::string, std::string> users; // name -> bcrypt hash; none: no password
    // http_server_config's headers, added to every answer: those of the
    // shared format that the board does not set itself.
    std::map<std::string, std::string> headers;
};

// The configuration `file` gives, with the files it names read (a relative
// name is taken from the file's folder); none, with `error` saying what is
// wrong and where.
std::optional<WebConfig> ReadWebConfig(const std::filesystem::path& file, std::string& error);

// What the file and each file it names look like now (size and time): a
// change of any of them changes it.
std::string WebConfigStamp(const std::filesystem::path& file, const WebConfig* config);

// The work factor a hash may ask for at most: one check at cost 12 takes a
// core about a quarter of a second, and a request must not make it burn
// more.
inline constexpr int kMostBcryptCost = 12;
