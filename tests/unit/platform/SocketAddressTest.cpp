// Numeric addresses of both families, the brackets of IPv6 literals, the resolver
// seam, and the RFC 8305 order in which several addresses are tried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Socket.h"

namespace Korvel::Platform {
namespace {

struct NumericCase {
    const char* text;
    bool numeric;
    const char* address;  // SocketAddress::Text() when numeric
};

TEST(SocketAddress, NumericAddressesOfBothFamilies) {
    const NumericCase cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"::1", true, "::1"},
        {"[::1]", true, "::1"},
        {"[2001:db8::5]", true, "2001:db8::5"},
        {"fe80::1", true, "fe80::1"},
        {"[127.0.0.1]", false, ""},
        {"mail.example.test", false, ""},
        {"[::1", false, ""},
        {"::1]", false, ""},
        {"", false, ""},
        {"[]", false, ""},
    };
    for (const NumericCase& c : cases) {
        SocketAddress address;
        EXPECT_EQ(ParseNumericAddress(c.text, 143, address), c.numeric) << c.text;
        if (c.numeric) {
            EXPECT_EQ(address.Text(), c.address) << c.text;
        }
    }
}

TEST(SocketAddress, BracketsComeOffIpv6LiteralsOnly) {
    EXPECT_EQ(WithoutAddressBrackets("[::1]"), "::1");
    EXPECT_EQ(WithoutAddressBrackets("::1"), "::1");
    EXPECT_EQ(WithoutAddressBrackets("[x"), "[x");
    EXPECT_EQ(WithoutAddressBrackets("mail.example.test"), "mail.example.test");
}

std::vector<std::string> Texts(const std::vector<SocketAddress>& addresses) {
    std::vector<std::string> texts;
    for (const SocketAddress& address : addresses) {
        texts.push_back(address.Text());
    }
    return texts;
}

std::vector<SocketAddress> Addresses(const std::vector<std::string>& texts) {
    std::vector<SocketAddress> addresses;
    for (const std::string& text : texts) {
        SocketAddress address;
        EXPECT_TRUE(ParseNumericAddress(text, 25, address)) << text;
        addresses.push_back(address);
    }
    return addresses;
}

TEST(SocketAddress, FamiliesTakeTurnsStartingWithTheFirst) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {{}, {}},
        {{"::1"}, {"::1"}},
        {{"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
         {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
        {{"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"},
         {"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"}},
        {{"192.0.2.1", "192.0.2.2"}, {"192.0.2.1", "192.0.2.2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(InterleaveFamilies(Addresses(c.given))), c.tried);
    }
}

TEST(SocketAddress, TheResolverSeamAnswersBeforeTheSystemAndNumbersNeedNoLookup) {
    SetResolverHook([](std::string_view host) -> std::optional<std::vector<std::string>> {
        if (host == "twofold.test") {
            return std::vector<std::string>{"192.0.2.7", "::1"};
        }
        return std::nullopt;
    });
    std::vector<SocketAddress> addresses;
    int32_t error = 0;
    ASSERT_TRUE(LookupHostAddresses("twofold.test", 110, addresses, error));
    EXPECT_EQ(Texts(addresses), (std::vector<std::string>{"192.0.2.7", "::1"}));
    ASSERT_TRUE(LookupHostAddresses("[::1]", 110, addresses, error));
    EXPECT_EQ(Texts(addresses), std::vector<std::string>{"::1"});
    SetResolverHook({});
    EXPECT_FALSE(LookupHostAddresses("no-such-host.invalid", 110, addresses, error));
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace Korvel::Platform
