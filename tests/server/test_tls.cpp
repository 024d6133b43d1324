// TLS for wss with the tests' own authority (scripts/make_test_ca.sh): a client that trusts it
// reaches the server by name and by address; one that trusts another authority, or expects
// another name, is refused; and files that do not fit are said at start, not at the first player.
#include "server/tls.h"
#include "tests/server/services.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

using namespace srv;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

class TlsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new std::string(svc::tempDir("qs_tls"));
        ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", *dir + "/ca"}, 60000), 0);
        ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", *dir + "/other"}, 60000), 0);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir);
        delete dir;
    }
    static std::string file(const std::string& name) { return *dir + "/" + name; }

    // One TLS connection to a server with the test authority's certificate; the client trusts
    // `caFile` and expects `host`. True when the handshake passed and a message went both ways.
    static bool roundTrip(const std::string& caFile, const std::string& host) {
        std::string error;
        auto serverCtx = serverTlsContext(file("ca/server.pem"), file("ca/server.key"), error);
        EXPECT_TRUE(serverCtx) << error;
        auto clientCtx = clientTlsContext(caFile, error);
        EXPECT_TRUE(clientCtx) << error;
        if (!serverCtx || !clientCtx) return false;
        boost::asio::io_context ioc;
        tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
        std::thread server([&] {
            ssl::stream<tcp::socket> s(acceptor.accept(), *serverCtx);
            boost::system::error_code ec;
            s.handshake(ssl::stream_base::server, ec);
            if (ec) return;
            char buf[5];
            boost::asio::read(s, boost::asio::buffer(buf), ec);
            if (!ec) boost::asio::write(s, boost::asio::buffer(buf), ec);
            s.shutdown(ec);
        });
        ssl::stream<tcp::socket> c(ioc, *clientCtx);
        c.next_layer().connect(acceptor.local_endpoint());
        EXPECT_TRUE(checkServerName(c.native_handle(), host));
        boost::system::error_code ec;
        c.handshake(ssl::stream_base::client, ec);
        bool ok = !ec;
        if (ok) {
            char buf[5] = {'h', 'e', 'l', 'l', 'o'}, back[5] = {};
            boost::asio::write(c, boost::asio::buffer(buf), ec);
            if (!ec) boost::asio::read(c, boost::asio::buffer(back), ec);
            ok = !ec && std::string(back, 5) == "hello";
        }
        c.next_layer().close();
        server.join();
        return ok;
    }
    static std::string* dir;
};
std::string* TlsTest::dir = nullptr;

TEST_F(TlsTest, AClientThatTrustsTheAuthorityAndExpectsTheNameGetsThrough) {
    EXPECT_TRUE(roundTrip(file("ca/ca.pem"), "127.0.0.1"));
    EXPECT_TRUE(roundTrip(file("ca/ca.pem"), "localhost"));
}

TEST_F(TlsTest, AnotherAuthorityOrAnotherNameIsRefused) {
    EXPECT_FALSE(roundTrip(file("other/ca.pem"), "127.0.0.1"));
    EXPECT_FALSE(roundTrip(file("ca/ca.pem"), "127.0.0.2"));
    EXPECT_FALSE(roundTrip(file("ca/ca.pem"), "quorlsnake.test"));
    // The server's certificate is no authority.
    EXPECT_FALSE(roundTrip(file("ca/server.pem"), "127.0.0.1"));
}

TEST_F(TlsTest, FilesThatDoNotFitAreSaidAtStart) {
    struct Case {
        std::string cert, key, said;
    };
    std::ofstream(file("junk.pem")) << "not a certificate\n";
    const std::vector<Case> cases = {
        {file("missing.pem"), file("ca/server.key"), "certificate"},
        {file("junk.pem"), file("ca/server.key"), "certificate"},
        {file("ca/server.pem"), file("missing.key"), "key"},
        {file("ca/server.pem"), file("other/server.key"), "mismatch"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(serverTlsContext(c.cert, c.key, error)) << c.cert << " " << c.key;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(clientTlsContext(file("missing.pem"), error));
    EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
}

} // namespace
