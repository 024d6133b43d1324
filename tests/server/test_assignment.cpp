// The lobby's signed assignments: a token is good for its server, until it expires, once, and
// only as the lobby signed it.
#include "server/assignment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace srv;

namespace {

// Long enough for loadSecret: the last test gets these 43 bytes back, but has a seven-character
// secret turned down with an error that names 32.
const std::string kSecret = "a test secret of more than thirty-two bytes";

Assignment sample() {
    return {"t-42", "server-1", "room-3", 1'000'000};
}

TEST(Assignment, IsGoodForItsServerUntilItExpires) {
    const std::string token = signAssignment(sample(), kSecret);
    ASSERT_FALSE(token.empty());
    Assignment got;
    EXPECT_EQ(checkAssignment(token, kSecret, "server-1", 999'999, &got), TokenCheck::ok);
    EXPECT_EQ(got.ticket, "t-42");
    EXPECT_EQ(got.room, "room-3");
    EXPECT_EQ(got.expiresMs, 1'000'000);
    // The expiry itself still counts as good: 1'000'000 passes and 1'000'001 is the first
    // millisecond refused.
    EXPECT_EQ(checkAssignment(token, kSecret, "server-1", 1'000'000), TokenCheck::ok);
    EXPECT_EQ(checkAssignment(token, kSecret, "server-1", 1'000'001), TokenCheck::expired);
    EXPECT_EQ(checkAssignment(token, kSecret, "server-2", 999'999), TokenCheck::otherServer);
    EXPECT_EQ(checkAssignment(token, kSecret + "x", "server-1", 999'999), TokenCheck::badSignature);
    // No room: the server chooses.
    Assignment any = sample();
    // got still holds room-3 from the first check, so the empty room below proves that a
    // successful check overwrites it.
    any.room.clear();
    EXPECT_EQ(checkAssignment(signAssignment(any, kSecret), kSecret, "server-1", 0, &got), TokenCheck::ok);
    EXPECT_EQ(got.room, "");
}

TEST(Assignment, AChangedTokenIsRefused) {
    const std::string token = signAssignment(sample(), kSecret);
    // Every single character changed, in the payload and in the mac.
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '.') continue;
        std::string t = token;
        // An 'A' becomes 'B' and anything else becomes 'A', so the copy differs from the token in
        // exactly one place. The time of 0 keeps expiry from being the cause of a refusal.
        t[i] = t[i] == 'A' ? 'B' : 'A';
        EXPECT_NE(checkAssignment(t, kSecret, "server-1", 0), TokenCheck::ok) << "character " << i;
    }
    // A payload that names another server or a later expiry, with the old mac.
    Assignment later = sample();
    later.expiresMs = 9'000'000'000'000;
    const std::string other = signAssignment(later, kSecret);
    // The later payload up to its dot, joined to the first token's dot and mac. At 2'000'000 that
    // payload has not expired, so only the mac stands against it.
    const std::string forged = other.substr(0, other.find('.')) + token.substr(token.find('.'));
    EXPECT_EQ(checkAssignment(forged, kSecret, "server-1", 2'000'000), TokenCheck::badSignature);
}

TEST(Assignment, MalformedTokensAndIds) {
    const std::string token = signAssignment(sample(), kSecret);
    for (const std::string& bad :
         {std::string(), std::string("."), std::string("abc"), token + ".x", std::string("!!!.???"),
          std::string(600, 'A') + "." + "B", std::string("A.B"), token.substr(0, token.size() - 1) + "\n"})
        EXPECT_NE(checkAssignment(bad, kSecret, "server-1", 0), TokenCheck::ok) << bad;
    // Fields that would change the payload's meaning are not signed at all.
    for (const char* id : {"", "a|b", "sp ace", "ä", "x\n"}) {
        Assignment a = sample();
        a.ticket = id;
        EXPECT_TRUE(signAssignment(a, kSecret).empty()) << id;
    }
    Assignment a = sample();
    a.serverId = std::string(65, 's');
    EXPECT_TRUE(signAssignment(a, kSecret).empty());
    EXPECT_TRUE(signAssignment(sample(), "").empty());
    // An empty secret neither signs nor checks: even a well-formed token is answered with
    // malformed, not badSignature.
    EXPECT_EQ(checkAssignment(token, "", "server-1", 0), TokenCheck::malformed);
}

TEST(Assignment, ATicketIsTakenOnce) {
    TicketLedger ledger;
    EXPECT_TRUE(ledger.firstUse("t-1", 100, 0));
    EXPECT_FALSE(ledger.firstUse("t-1", 100, 50));
    EXPECT_TRUE(ledger.firstUse("t-2", 100, 50));
    // Expired tickets are let go (their tokens are refused as expired anyway).
    EXPECT_TRUE(ledger.firstUse("t-3", 300, 200));
    // At time 200 both t-1 and t-2, good until 100, are dropped, which leaves t-3 alone in the
    // ledger.
    EXPECT_EQ(ledger.size(), 1u);
}

TEST(Assignment, TheSecretComesFromAFileOrTheEnvironment) {
    std::string error;
    // mkstemp writes the file's real name over the X's, so this has to be a writable array.
    char name[] = "/tmp/qs_secret.XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary stream closes at the end of the statement, so the text is on file before
    // loadSecret opens it; the newline is not part of the secret returned.
    std::ofstream(name) << kSecret << "\n";
    EXPECT_EQ(loadSecret(name, "QS_TEST_SECRET", error), kSecret);
    std::ofstream(name) << "tiny-7Q\n";
    EXPECT_EQ(loadSecret(name, "QS_TEST_SECRET", error), "");
    EXPECT_NE(error.find("32"), std::string::npos);
    EXPECT_EQ(error.find("tiny-7Q"), std::string::npos) << "the secret is never said";
    std::remove(name);
    EXPECT_EQ(loadSecret(name, "QS_TEST_SECRET", error), "");
    ::setenv("QS_TEST_SECRET", kSecret.c_str(), 1);
    EXPECT_EQ(loadSecret("", "QS_TEST_SECRET", error), kSecret);
    ::unsetenv("QS_TEST_SECRET");
    EXPECT_EQ(loadSecret("", "QS_TEST_SECRET", error), "");
}

} // namespace
