// MD5 (RFC 1321 suite), HMAC-MD5 (RFC 2104 / RFC 2202 cases) and the two
// password proofs built on them: CRAM-MD5 (RFC 2195) and APOP (RFC 1939).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/CUtil.h"
#include "codec/Md5.h"

namespace Korvel {
namespace {

std::string Md5Hex(const std::string& text) {
    std::string copy = text;
    return reinterpret_cast<const char*>(
        CUtil::MD5Encode(reinterpret_cast<unsigned char*>(copy.data())));
}

std::string Hmac(const std::string& text, const std::string& key) {
    std::array<char, 33> out{};
    CUtil::CramMD5(text.data(), static_cast<int>(text.size()), key.data(),
                   static_cast<int>(key.size()), out.data());
    return out.data();
}

std::string HexOfDigest(const std::array<unsigned char, 16>& digest) {
    std::string hex;
    for (unsigned char b : digest) {
        constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

struct Md5Case {
    const char* text;
    const char* digest;
};

class Rfc1321Suite : public testing::TestWithParam<Md5Case> {};

TEST_P(Rfc1321Suite, MD5EncodeGivesLowerCaseHex) {
    EXPECT_EQ(Md5Hex(GetParam().text), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Md5, Rfc1321Suite,
    testing::Values(
        Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
        Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
        Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                "d174ab98d277d9f5a5611c2c9f419d9f"},
        Md5Case{"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
                "0",
                "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(Md5, UpdateInPiecesEqualsOneUpdateAtEverySplit) {
    // 200 bytes cross three block boundaries; every split point exercises the
    // buffered and the in-place paths of the update.
    std::vector<unsigned char> data(200);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    std::array<unsigned char, 16> whole{};
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, data.data(), static_cast<unsigned>(data.size()));
    MD5Final(whole.data(), &context);
    for (size_t split = 0; split <= data.size(); ++split) {
        std::array<unsigned char, 16> pieces{};
        MD5Init(&context);
        MD5Update(&context, data.data(), static_cast<unsigned>(split));
        MD5Update(&context, data.data() + split, static_cast<unsigned>(data.size() - split));
        MD5Final(pieces.data(), &context);
        ASSERT_EQ(HexOfDigest(pieces), HexOfDigest(whole)) << "split " << split;
    }
}

TEST(Md5, MillionAsAcrossManyUpdates) {
    MD5_CTX context;
    MD5Init(&context);
    const std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i) {
        MD5Update(&context, reinterpret_cast<const unsigned char*>(chunk.data()), 1000);
    }
    std::array<unsigned char, 16> digest{};
    MD5Final(digest.data(), &context);
    EXPECT_EQ(HexOfDigest(digest), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalLeavesTheContextAllZero) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>("secret"), 6);
    std::array<unsigned char, 16> digest{};
    MD5Final(digest.data(), &context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (size_t i = 0; i < sizeof context; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(MD5Encode, ReturnsTheSameBufferHoldingTheLatestDigest) {
    std::string a = "a";
    std::string b = "abc";
    unsigned char* first = CUtil::MD5Encode(reinterpret_cast<unsigned char*>(a.data()));
    unsigned char* second = CUtil::MD5Encode(reinterpret_cast<unsigned char*>(b.data()));
    EXPECT_EQ(first, second);
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(reinterpret_cast<const char*>(CUtil::MD5Encode(nullptr)),
                 "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Encode, ThreadsHaveBuffersOfTheirOwn) {
    // Each thread digests its own text many times and checks every result: with
    // one shared buffer the threads would see each other's digests.
    const std::array<std::pair<std::string, std::string>, 2> work = {{
        {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    }};
    std::array<int, 2> mismatches{};
    std::array<const void*, 2> buffers{};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < work.size(); ++t) {
        threads.emplace_back([&, t] {
            std::string text = work[t].first;
            for (int i = 0; i < 20000; ++i) {
                unsigned char* r = CUtil::MD5Encode(reinterpret_cast<unsigned char*>(text.data()));
                buffers[t] = r;
                if (work[t].second != reinterpret_cast<const char*>(r)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    EXPECT_NE(buffers[0], buffers[1]);
}

TEST(Apop, Rfc1939Example) {
    // The greeting's timestamp followed by the password.
    EXPECT_EQ(Md5Hex("<1896.697170952@dbc.mtview.ca.us>tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

struct HmacCase {
    const char* name;
    std::string key;
    std::string text;
    const char* digest;
};

class HmacMd5 : public testing::TestWithParam<HmacCase> {};

TEST_P(HmacMd5, CramMD5GivesTheKeyedDigest) {
    EXPECT_EQ(Hmac(GetParam().text, GetParam().key), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc2104And2202, HmacMd5,
    testing::Values(
        HmacCase{"rfc2104_1", std::string(16, '\x0b'), "Hi There",
                 "9294727a3638bb1c13f48ef8158bfc9d"},
        HmacCase{"rfc2104_2", "Jefe", "what do ya want for nothing?",
                 "750c783e6ab0b503eaa86e310a5db738"},
        HmacCase{"rfc2104_3", std::string(16, '\xaa'), std::string(50, '\xdd'),
                 "56be34521d144c88dbb8c733f0e8b3f6"},
        HmacCase{"rfc2202_4",
                 std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                             "\x11\x12\x13\x14\x15\x16\x17\x18\x19",
                             25),
                 std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        HmacCase{"rfc2202_6_key_longer_than_block", std::string(80, '\xaa'),
                 "Test Using Larger Than Block-Size Key - Hash Key First",
                 "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        HmacCase{"rfc2202_7_key_and_text_longer_than_block", std::string(80, '\xaa'),
                 "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
                 "6f630fad67cda0ee1fb1f562db3aa53e"},
        HmacCase{"key_of_exactly_one_block_is_used_as_is", std::string(64, 'a'), "abc",
                 "98f309edea83cf110318cd1ea4ac5983"},
        HmacCase{"empty_key_and_text", "", "", "74e6f7298a9c2d168935f58c001bad88"},
        HmacCase{"rfc2195_cram_md5_example", "tanstaaftanstaaf",
                 "<1896.697170952@postoffice.reston.mci.net>", "b913a602c7eda7a495b4e6e7334d3890"}),
    [](const testing::TestParamInfo<HmacCase>& info) { return std::string(info.param.name); });

TEST(CramMD5, KeyOverOneBlockEqualsItsDigestAsKey) {
    const std::string longKey(65, 'k');
    std::string keyCopy = longKey;
    std::array<unsigned char, 16> keyDigest{};
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(keyCopy.data()), 65);
    MD5Final(keyDigest.data(), &context);
    const std::string digestKey(reinterpret_cast<const char*>(keyDigest.data()), 16);
    EXPECT_EQ(Hmac("challenge", longKey), Hmac("challenge", digestKey));
    EXPECT_NE(Hmac("challenge", longKey), Hmac("challenge", longKey.substr(0, 64)));
}

}  // namespace
}  // namespace Korvel
