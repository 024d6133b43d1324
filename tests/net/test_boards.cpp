// The stored boards' answer as a client reads it: a good answer, and damaged, huge and hostile
// ones, none of which may give more than the bounds allow or anything the font cannot draw.
#include "net/boards.h"
#include "net/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins n rows with commas but adds no brackets, so the caller wraps them. Scores fall from 1000
// by one a row: row 1000 has 0 and row 1001 has -1. The table below expects a row with a negative
// score to be dropped, so a long run holds at most 1001 rows that can be kept, which is what the
// cap case can fill kBoardRows from.
std::string rows(int n, const std::string& name = "ana") {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::string("{\"name\":\"") + name +
             "\",\"score\":" + std::to_string(1000 - i) + "}";
    return s;
}

} // namespace

TEST(Boards, AServersAnswer) {
    // As the room server writes it, with the members the client does not read around the boards.
    const std::string body =
        R"({"live":[{"name":"x","score":3,"room":1}],"best":[],"games":4,)"
        R"("today":[{"name":"Zo\u00eb \"Z\"","score":420},{"name":"bob","score":17}],)"
        R"("all_time":[{"name":"old","score":9000}],"boards_read_unix_ms":1798764000000,)"
        R"("place":{"today":2,"all_time":340}})";
    net::StoredBoards b;
    ASSERT_TRUE(net::parseBoards(body, b));
    // ASSERT rather than EXPECT, since the lines below index into the rows and must not run on a
    // short vector.
    ASSERT_EQ(b.today.size(), 2u);
    // Only the escaped letter goes: the space after it and the unescaped quotes stay, and the row
    // is kept.
    EXPECT_EQ(b.today[0].name, "Zo \"Z\"") << "what the font cannot draw is left out";
    EXPECT_EQ(b.today[0].score, 420);
    EXPECT_EQ(b.today[1], (net::BoardRow{"bob", 17}));
    ASSERT_EQ(b.allTime.size(), 1u);
    EXPECT_EQ(b.allTime[0], (net::BoardRow{"old", 9000}));
    EXPECT_EQ(b.placeToday, 2);
    // The place stands apart from the rows sent: 340 is read although all_time holds a single row.
    EXPECT_EQ(b.placeAllTime, 340);
}

// A bad row or place costs just itself, while text that breaks the JSON reader costs the whole
// answer. So 3e9 drops one row, but 1e999, too big for a double, refuses everything, and so does
// deep nesting beside a good board. The rows(20000) body is about 586,000 bytes.
TEST(Boards, DamagedHugeAndHostileAnswers) {
    struct Case {
        const char* what;
        std::string body;
        bool read;             // parseBoards says yes
        size_t today, allTime; // rows kept
        int64_t placeToday;
    } cases[] = {
        {"empty", "", false, 0, 0, 0},
        {"an error page", "<html><body>502 Bad Gateway</body></html>", false, 0, 0, 0},
        {"cut short", R"({"today":[{"name":"a","score":1},{"name":"b")", false, 0, 0, 0},
        {"not an object", R"([{"name":"a","score":1}])", false, 0, 0, 0},
        {"neither board", R"({"live":[],"best":[]})", false, 0, 0, 0},
        {"boards of the wrong kind", R"({"today":"many","all_time":{}})", false, 0, 0, 0},
        {"text after the answer", R"({"today":[]} {"today":[]})", false, 0, 0, 0},
        {"a raw control character", "{\"today\":[{\"name\":\"a\nb\",\"score\":1}]}", false, 0, 0, 0},
        {"a lone surrogate", R"({"today":[{"name":"\udc00","score":1}]})", false, 0, 0, 0},
        {"one board only", R"({"all_time":[{"name":"a","score":5}]})", true, 0, 1, 0},
        {"rows past the cap", "{\"today\":[" + rows(1500) + "]}", true, net::kBoardRows, 0, 0},
        {"longer than the cap", "{\"today\":[" + rows(20000) + "]}", false, 0, 0, 0},
        {"nested past the depth", "{\"today\":[]," + std::string(200, '[') + std::string(200, ']') + "}",
         false, 0, 0, 0},
        {"bad rows left out",
         R"({"today":[{"name":"a","score":-1},{"name":"b","score":1.5},{"name":"c","score":3e9},)"
         R"({"name":7,"score":1},{"score":1},"row",{"name":"ok","score":2}]})",
         true, 1, 0, 0},
        {"places out of range", R"({"today":[],"place":{"today":0,"all_time":-4}})", true, 0, 0, 0},
        {"a place that is text", R"({"today":[],"place":{"today":"1"}})", true, 0, 0, 0},
        {"a huge number", R"({"today":[{"name":"a","score":1e999}]})", false, 0, 0, 0},
        {"a very long digit run", "{\"today\":[{\"name\":\"a\",\"score\":" + std::string(100, '9') + "}]}",
         false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        net::StoredBoards b;
        b.today.push_back({"stale", 1}); // what was there before never survives a read
        EXPECT_EQ(net::parseBoards(c.body, b), c.read) << c.what;
        EXPECT_EQ(b.today.size(), c.today) << c.what;
        EXPECT_EQ(b.allTime.size(), c.allTime) << c.what;
        EXPECT_EQ(b.placeToday, c.placeToday) << c.what;
        // A refusal must also clear the stale row pushed above, so a caller can draw the result
        // without looking at the return value.
        if (!c.read) {
            EXPECT_TRUE(b.empty()) << c.what;
        }
    }
}

// Long and empty names are no reason to drop a row, unlike a missing name or one of another type
// in the table above.
TEST(Boards, NamesAreCutToWhatIsDrawn) {
    // Escapes of control characters, right-to-left marks, a name of 300 characters.
    const std::string body = R"({"today":[{"name":"\u0007be\u202Ell\u0000","score":1},{"name":")" +
                             std::string(300, 'w') + R"(","score":2},{"name":"","score":3}]})";
    // The escapes reach the parser as plain ASCII text, so the body itself holds no control
    // character, which would be refused outright.
    net::StoredBoards b;
    ASSERT_TRUE(net::parseBoards(body, b));
    ASSERT_EQ(b.today.size(), 3u);
    EXPECT_EQ(b.today[0].name, "bell");
    EXPECT_EQ(b.today[1].name, std::string(net::kBoardNameChars, 'w'));
    EXPECT_EQ(b.today[2].name, "");
}

TEST(Boards, JsonReaderLimits) {
    net::JsonValue v;
    net::JsonLimits l;
    l.maxString = 8;
    EXPECT_TRUE(net::parseJson(R"(["12345678"])", v, l));
    EXPECT_FALSE(net::parseJson(R"(["123456789"])", v, l)) << "a string past its cap";
    // Five letters of two UTF-8 bytes make 10, past the cap of 8, though they are just five
    // characters.
    EXPECT_FALSE(net::parseJson(R"(["\u00e9\u00e9\u00e9\u00e9\u00e9"])", v, l)) << "counted once unescaped";
    // Starts from the defaults again, so the string cap of 8 does not act on the cases below.
    l = net::JsonLimits{};
    // The array counts as a value too: [1,2,3] is 1 + 3 = 4 and fits, [1,2,3,4] is 5 and does not.
    l.maxValues = 4;
    EXPECT_TRUE(net::parseJson("[1,2,3]", v, l));
    EXPECT_FALSE(net::parseJson("[1,2,3,4]", v, l));
    // v held the array of the accepted parse two lines up, so Null shows that the refusal cleared
    // it.
    EXPECT_TRUE(v.kind == net::JsonValue::Kind::Null) << "a refused text leaves nothing behind";
    ASSERT_TRUE(net::parseJson(R"( {"a":{"b":[true,null,-0.5e1,"\ud83d\ude00"]}} )", v));
    // Points into v, so b must not be used once the loop at the end parses into v again.
    const net::JsonValue* b = v.get("a") ? v.get("a")->get("b") : nullptr;
    ASSERT_TRUE(b && b->isArray() && b->items.size() == 4);
    EXPECT_TRUE(b->items[0].boolean);
    EXPECT_EQ(b->items[2].number, -5);
    // The two escapes are one surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes
    // in UTF-8.
    EXPECT_EQ(b->items[3].text, "\xF0\x9F\x98\x80");
    int64_t n = 0;
    // -5 is whole but below the lower bound of 0, so the range check is what refuses it.
    EXPECT_FALSE(b->items[2].wholeNumber(0, 10, n));
    for (const char* bad : {"01", "1.", ".5", "-", "1e", "+1", "tru", "nul", "{\"a\"}", "{\"a\":1,}", "[1,]",
                            "'a'", "{a:1}", "\"\\x\""})
        EXPECT_FALSE(net::parseJson(bad, v)) << bad;
}

TEST(Boards, AddressOfTheBoards) {
    struct Case {
        const char *ws, *name, *url;
    } cases[] = {
        {"ws://127.0.0.1:7000/play", "", "http://127.0.0.1:7000/leaderboard"},
        {"wss://play.example.test/play", "", "https://play.example.test:443/leaderboard"},
        {"ws://[::1]:7000/play", "", "http://[::1]:7000/leaderboard"},
        {"ws://h:1/play", "Zo ë&x=1", "http://h:1/leaderboard?name=Zo%20%C3%AB%26x%3D1"},
        {"http://h:1/", "", ""},
        {"", "ana", ""},
    };
    // ws becomes http and wss https, with port 443 written out when none is given. An empty name
    // adds no query, a name is percent-encoded byte by byte (ë is C3 AB), and an address of
    // another scheme gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(net::boardsUrl(c.ws, c.name), c.url) << c.ws << " " << c.name;
}
