// The served board's TLS, as GnuTLS checks it: whether a certificate, its
// key and a client CA can serve, whether a client's certificate is taken
// as the web configuration asks, and whether two configurations serve with
// the same TLS (then one daemon serves under both).
#pragma once

#include "board/http/web_config.h"

#include <gnutls/gnutls.h>

#include <string>

// Whether GnuTLS takes the certificate and key (and the client CA); false,
// with `error`, when not.
bool TlsUsable(const TlsSettings& tls, std::string& error);

// The client's certificate in `session`, where `config` asks for one: given
// when it must be, and signed by the client CA when it is to be verified.
// Nothing is asked of a connection without TLS.
bool ClientCertificateAccepted(gnutls_session_t session, const WebConfig* config);

bool SameTls(const WebConfig* a, const WebConfig* b);
