/*
 * Tests parseNetworkAddress, which returns a variant holding either a NetworkAddress or a reason
 * string, and networkAddressText, which writes an address back as text. The cases cover a scheme
 * in any case, the default port 502 for modbus-tcp, bracketed IPv6 hosts, and the rule that
 * written text parses to the same address.
 */
#include "serial/network_address.h"

#include <gtest/gtest.h>

using qlx8::serial::NetworkAddress;
using qlx8::serial::networkAddressText;
using qlx8::serial::NetworkKind;
using qlx8::serial::parseNetworkAddress;

TEST(NetworkAddressTest, ReadsEachKindAndWritesItBack) {
    struct Case {
        const char* text;
        NetworkAddress address;
        const char* written;
    };
    // "RFC2217" is written back in lowercase, and a modbus-tcp address without a port gets 502,
    // which is then written out.
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", {NetworkKind::RawTcp, "127.0.0.1", 4001}, "tcp://127.0.0.1:4001"},
        {"RFC2217://gateway.plant:7000",
         {NetworkKind::Rfc2217, "gateway.plant", 7000},
         "rfc2217://gateway.plant:7000"},
        {"modbus-tcp://10.0.0.9", {NetworkKind::ModbusTcp, "10.0.0.9", 502}, "modbus-tcp://10.0.0.9:502"},
        {"modbus-tcp://[::1]:1502", {NetworkKind::ModbusTcp, "::1", 1502}, "modbus-tcp://[::1]:1502"},
        {"tcp://[fe80::1]:65535", {NetworkKind::RawTcp, "fe80::1", 65535}, "tcp://[fe80::1]:65535"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNetworkAddress(c.text);
        // The streamed reason is built only when the check fails, and the variant then holds the
        // string.
        ASSERT_TRUE(std::holds_alternative<NetworkAddress>(parsed))
            << c.text << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<NetworkAddress>(parsed), c.address) << c.text;
        EXPECT_EQ(networkAddressText(std::get<NetworkAddress>(parsed)), c.written);
        // Parsing the written form must give the same variant, so text and parsing agree both
        // ways.
        EXPECT_EQ(parseNetworkAddress(c.written), parsed) << c.written;
    }
}

TEST(NetworkAddressTest, RefusesWhatNamesNoEndpointSayingWhy) {
    struct Case {
        const char* text;
        const char* said;
    };
    // Each case checks only a fragment of the reason, such as a missing host, an out-of-range
    // port, or an IPv6 host without brackets.
    const Case cases[] = {
        {"udp://host:1", "no network port kind"}, {"tcp://host", "needs its TCP port"},
        {"rfc2217://host:", "missing"},           {"tcp://:4001", "host is missing"},
        {"tcp://host:0", "no TCP port"},          {"tcp://host:65536", "no TCP port"},
        {"tcp://host:40x1", "no TCP port"},       {"modbus-tcp://::1:502", "brackets"},
        {"modbus-tcp://[::1", "closing"},         {"modbus-tcp://[::1]x", "may follow"},
        {"tcp://a b:1", "no host name"},          {"tcp://user@host:1", "no host name"},
        {"tcp://[[a]:1", "no host name"},         {"tcp://a]b:1", "no host name"},
        {"tcp://a\x01b:1", "control character"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseNetworkAddress(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        EXPECT_NE(std::get<std::string>(parsed).find(c.said), std::string::npos)
            << c.text << ": " << std::get<std::string>(parsed);
    }
}
