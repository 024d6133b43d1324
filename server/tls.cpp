// TLS contexts for wss (see tls.h).
#include "server/tls.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace srv {

namespace ssl = boost::asio::ssl;

namespace {

// Adds the oldest entry of OpenSSL's per-thread error queue to the message when there is one. The
// queue is then emptied, so that a later failure on this thread is not explained with entries left
// by this one.
std::string sslError(const boost::system::error_code& ec) {
    std::string s = ec.message();
    if (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        s += std::string(" (") + buf + ")";
    }
    ERR_clear_error();
    return s;
}

} // namespace

std::shared_ptr<ssl::context> serverTlsContext(const std::string& certFile, const std::string& keyFile,
                                               std::string& error) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                     ec);
    // Each step runs only while ec is clear, because a later success would reset ec and hide the
    // first failure.
    if (!ec) ctx->use_certificate_chain_file(certFile, ec);
    if (ec) {
        error = "TLS certificate " + certFile + ": " + sslError(ec);
        return nullptr;
    }
    ctx->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        error = "TLS key " + keyFile + ": " + sslError(ec);
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
        ERR_clear_error();
        error = "TLS key " + keyFile + " is not the key of " + certFile;
        return nullptr;
    }
    return ctx;
}

std::shared_ptr<ssl::context> clientTlsContext(const std::string& caFile, std::string& error) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ec;
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                     ec);
    if (!ec) {
        if (caFile.empty())
            ctx->set_default_verify_paths(ec);
        else
            ctx->load_verify_file(caFile, ec);
    }
    // Without verify_peer a client's handshake would go through whatever certificate the server
    // shows, and the name set by checkServerName would not protect anything.
    if (!ec) ctx->set_verify_mode(ssl::verify_peer, ec);
    if (ec) {
        error = "TLS authorities " + (caFile.empty() ? std::string("of the system") : caFile) + ": " +
                sslError(ec);
        return nullptr;
    }
    return ctx;
}

// Call it before the handshake: SNI travels in the client's first message, and the expected name
// is compared while the certificate is verified.
bool checkServerName(void* handle, const std::string& host) {
    SSL* s = static_cast<SSL*>(handle);
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    const bool isAddress = !ec;
    X509_VERIFY_PARAM* param = SSL_get0_param(s);
    // A star that is part of a label, as in "a*.example", then matches nothing; a star that is the
    // whole label still does.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Returns before the SNI call, since SNI carries DNS names and not addresses.
    if (isAddress) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    return SSL_set_tlsext_host_name(s, host.c_str()) == 1 && SSL_set1_host(s, host.c_str()) == 1;
}

} // namespace srv
