// The served board's TLS checks, over GnuTLS.
#include "board/http/tls_checks.h"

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

bool ClientCertificateAccepted(gnutls_session_t session, const WebConfig* config) {
    if (config == nullptr || !config->tls || config->tls->clientAuth == ClientAuth::None ||
        config->tls->clientAuth == ClientAuth::Request) {
        return true;
    }
    if (session == nullptr) {
        return false;
    }
    unsigned int count = 0;
    const bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
    const ClientAuth auth = config->tls->clientAuth;
    if (!given) {
        return auth == ClientAuth::VerifyIfGiven;
    }
    if (auth == ClientAuth::RequireAny) {
        return true;
    }
    unsigned int status = 0;
    return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

bool SameTls(const WebConfig* a, const WebConfig* b) {
    const TlsSettings* x = a != nullptr && a->tls ? &*a->tls : nullptr;
    const TlsSettings* y = b != nullptr && b->tls ? &*b->tls : nullptr;
    if (x == nullptr || y == nullptr) {
        return x == y;
    }
    return x->certificate == y->certificate && x->key == y->key && x->clientCa == y->clientCa &&
           x->priorities == y->priorities;
}
