// The door's counting of connections per address: open at once, new ones a second, and which
// addresses count as one.
#include "server/address_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using srv::AddressGate;

TEST(AddressGate, OpenConnectionsAreCappedAndFreedWhenTheyEnd) {
    AddressGate gate({3, 1000, 1000, 100});
    AddressGate::Refusal why;
    std::vector<std::shared_ptr<void>> held;
    for (int i = 0; i < 3; ++i) held.push_back(gate.admit("10.0.0.1", 0, &why));
    for (auto& t : held) ASSERT_TRUE(t);
    EXPECT_FALSE(gate.admit("10.0.0.1", 0, &why));
    EXPECT_EQ(why, AddressGate::Refusal::TooMany);
    EXPECT_TRUE(gate.admit("10.0.0.2", 0, &why)) << "another address has its own places";
    held.pop_back();
    EXPECT_TRUE(gate.admit("10.0.0.1", 0, &why)) << "an ended connection gives its place back";
}

TEST(AddressGate, NewConnectionsComeNoFasterThanTheRateAfterTheBurst) {
    AddressGate gate({1000, 10, 5, 100}); // 10 a second, 5 at once
    AddressGate::Refusal why;
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += gate.admit("10.0.0.1", 0, &why) != nullptr;
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(why, AddressGate::Refusal::TooFast);
    taken = 0;
    for (int i = 0; i < 20; ++i) taken += gate.admit("10.0.0.1", 300, &why) != nullptr; // 300 ms: 3 more
    EXPECT_EQ(taken, 3);
}

TEST(AddressGate, AnIpv6NetworkCountsAsOneAddress) {
    EXPECT_EQ(AddressGate::keyOf("2001:db8:1:2:aaaa::1"), AddressGate::keyOf("2001:db8:1:2:bbbb::7"));
    EXPECT_NE(AddressGate::keyOf("2001:db8:1:2::1"), AddressGate::keyOf("2001:db8:1:3::1"));
    EXPECT_EQ(AddressGate::keyOf("::ffff:192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(AddressGate::keyOf("192.0.2.7"), "192.0.2.7");
}

TEST(AddressGate, IdleAddressesAreForgottenWhenTheTableIsFull) {
    AddressGate gate({4, 1000, 2, 8});
    AddressGate::Refusal why;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(gate.admit("10.1.0." + std::to_string(i), 0, &why));
    // The table is full of addresses that still hold a connection: a ninth is refused.
    std::vector<std::shared_ptr<void>> held;
    for (int i = 0; i < 8; ++i) held.push_back(gate.admit("10.2.0." + std::to_string(i), 0, &why));
    EXPECT_FALSE(held.back());
    // Seconds later the idle ones (nothing open, bucket full) make room.
    EXPECT_TRUE(gate.admit("10.3.0.1", 5000, &why));
    EXPECT_LE(gate.addresses(), 8u);
}
