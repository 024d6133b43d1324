// TLS for wss: the server's context from a certificate chain and a key in PEM files, and a
// client's context that trusts the authorities of one file (or the system's) and checks the
// server's name. TLS 1.2 at least.
#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace srv {

// Null with `error` said when a file cannot be read, is not PEM, or the key is not the
// certificate's.
std::shared_ptr<boost::asio::ssl::context> serverTlsContext(const std::string& certFile,
                                                            const std::string& keyFile, std::string& error);

// `caFile` empty: the system's authorities. Peers are verified; the name is checked by
// checkServerName on each stream.
std::shared_ptr<boost::asio::ssl::context> clientTlsContext(const std::string& caFile, std::string& error);

// Asks a client's stream (its native SSL*) to check that the server's certificate names `host`
// (a DNS name or an IP address), and to send it as SNI when it is a name. False on failure.
bool checkServerName(void* ssl, const std::string& host);

} // namespace srv
