// The server addresses a player, a page or a setting may give.
#include "net/server_address.h"

#include <gtest/gtest.h>

TEST(ServerAddress, WrittenFormsAndTheirUrls) {
    struct Case {
        const char *written, *url;
    } cases[] = {
        {"127.0.0.1:7000", "ws://127.0.0.1:7000/play"},
        {"  game.local:80 \n", "ws://game.local:80/play"},
        {"[::1]:7000", "ws://[::1]:7000/play"},
        {"ws://10.0.0.2:7000", "ws://10.0.0.2:7000/play"},
        {"wss://play.example.test", "wss://play.example.test/play"},
        {"ws://10.0.0.2:7000/rooms/1", "ws://10.0.0.2:7000/rooms/1"},
        {"ws://10.0.0.2:7000/", "ws://10.0.0.2:7000/"},
        {"", ""},
        {"   ", ""},
        {"game.local", ""},
        {"[::1]", ""},
        {"game.local:", ""},
        {"game.local:99999", ""},
        {"game.local:7000/x", ""},
        {"http://game.local:7000", ""},
        {"a b:7000", ""},
        {"ws://a b:7000", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(net::serverUrl(c.written, &why), c.url) << c.written;
        // *c.url is the first character, so "" gives false and a refusal must leave a reason.
        EXPECT_EQ(why.empty(), *c.url != 0) << c.written << ": " << why;
    }
}
