// The SASL mechanisms against the example exchanges of their RFCs, and the
// client's refusals of challenges it must not answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sasl/Sasl.h"

namespace Korvel::Sasl {
namespace {

std::string B64(std::string_view bytes) {
    return EncodeBase64(bytes);
}

std::string Plain(std::string_view base64) {
    return DecodeBase64(base64).value_or("<not base64>");
}

// ---- SCRAM: RFC 5802 section 5 and RFC 7677 section 3 -----------------------------

struct ScramVector {
    const char* name;
    Mechanism mechanism;
    const char* nonce;
    const char* clientFirst;
    const char* serverFirst;
    const char* clientFinal;
    const char* serverFinal;
};

class ScramVectorTest : public testing::TestWithParam<ScramVector> {};

TEST_P(ScramVectorTest, ProducesTheRfcMessagesAndAcceptsTheServerSignature) {
    const ScramVector& v = GetParam();
    SaslClient client(v.mechanism, {"user", "pencil", ""}, v.nonce);
    EXPECT_EQ(Plain(client.InitialResponse().value_or("")), v.clientFirst);
    EXPECT_EQ(Plain(client.Answer(B64(v.serverFirst))), v.clientFinal);
    EXPECT_EQ(client.Answer(B64(v.serverFinal)), "");
    EXPECT_TRUE(client.AcceptSuccess());
    EXPECT_EQ(client.failure(), Failure::None);
}

TEST_P(ScramVectorTest, TakesTheServerFinalMessageWithTheSuccess) {
    const ScramVector& v = GetParam();
    SaslClient client(v.mechanism, {"user", "pencil", ""}, v.nonce);
    (void)client.InitialResponse();
    (void)client.Answer(B64(v.serverFirst));
    EXPECT_TRUE(client.AcceptSuccess(B64(v.serverFinal)));
}

TEST_P(ScramVectorTest, RefusesAWrongServerSignature) {
    const ScramVector& v = GetParam();
    std::string forged = v.serverFinal;
    forged[3] = forged[3] == 'A' ? 'B' : 'A';
    for (const bool asSuccessData : {false, true}) {
        SaslClient client(v.mechanism, {"user", "pencil", ""}, v.nonce);
        (void)client.InitialResponse();
        (void)client.Answer(B64(v.serverFirst));
        if (asSuccessData) {
            EXPECT_FALSE(client.AcceptSuccess(B64(forged)));
        } else {
            EXPECT_EQ(client.Answer(B64(forged)), "*");
            EXPECT_FALSE(client.AcceptSuccess());
        }
        EXPECT_EQ(client.failure(), Failure::ServerNotProven);
    }
}

TEST_P(ScramVectorTest, RefusesASuccessWithoutServerSignature) {
    const ScramVector& v = GetParam();
    SaslClient client(v.mechanism, {"user", "pencil", ""}, v.nonce);
    (void)client.InitialResponse();
    (void)client.Answer(B64(v.serverFirst));
    EXPECT_FALSE(client.AcceptSuccess());
    EXPECT_EQ(client.failure(), Failure::ServerNotProven);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc, ScramVectorTest,
    testing::Values(
        ScramVector{"Sha1Rfc5802", Mechanism::ScramSha1, "fyko+d2lbbFgONRv9qkxdawL",
                    "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
                    "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
                    "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,"
                    "p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
                    "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
        ScramVector{"Sha256Rfc7677", Mechanism::ScramSha256, "rOprNGfwEbeRWgbNEkqO",
                    "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
                    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                    "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
                    "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadServerFirst {
    const char* name;
    std::string challenge;  // Base64 text as the server sends it
    Failure failure;
};

class ScramServerFirstTest : public testing::TestWithParam<BadServerFirst> {};

TEST_P(ScramServerFirstTest, IsCancelled) {
    SaslClient client(Mechanism::ScramSha256, {"user", "pencil", ""}, "abc");
    (void)client.InitialResponse();
    EXPECT_EQ(client.Answer(GetParam().challenge), "*");
    EXPECT_EQ(client.failure(), GetParam().failure);
    EXPECT_FALSE(client.AcceptSuccess());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScramServerFirstTest,
    testing::Values(BadServerFirst{"NotBase64", "r=abc!", Failure::BadChallenge},
                    BadServerFirst{"NonceNotOurs", B64("r=xyzdef,s=QSXCR+Q6sek8bf92,i=4096"),
                                   Failure::BadChallenge},
                    BadServerFirst{"NonceNotExtended", B64("r=abc,s=QSXCR+Q6sek8bf92,i=4096"),
                                   Failure::BadChallenge},
                    BadServerFirst{"NoSalt", B64("r=abcdef,i=4096"), Failure::BadChallenge},
                    BadServerFirst{"ZeroIterations", B64("r=abcdef,s=QSXCR+Q6sek8bf92,i=0"),
                                   Failure::BadChallenge},
                    BadServerFirst{"TooManyIterations",
                                   B64("r=abcdef,s=QSXCR+Q6sek8bf92,i=4000000000"),
                                   Failure::BadChallenge},
                    BadServerFirst{"IterationsNotANumber", B64("r=abcdef,s=QSXCR+Q6sek8bf92,i=12x"),
                                   Failure::BadChallenge},
                    BadServerFirst{"MandatoryExtension",
                                   B64("m=ext,r=abcdef,s=QSXCR+Q6sek8bf92,i=4096"),
                                   Failure::BadChallenge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScramTest, ReportsTheServerErrorAttribute) {
    SaslClient client(Mechanism::ScramSha1, {"user", "pencil", ""}, "abc");
    (void)client.InitialResponse();
    (void)client.Answer(B64("r=abcdef,s=QSXCR+Q6sek8bf92,i=1"));
    EXPECT_EQ(client.Answer(B64("e=invalid-proof")), "*");
    EXPECT_EQ(client.failure(), Failure::ServerError);
    EXPECT_EQ(client.ServerErrorText(), "invalid-proof");
}

TEST(ScramTest, EscapesTheUserNameAndDrawsARandomNonce) {
    SaslClient first(Mechanism::ScramSha256, {"a=b,c", "p", ""});
    SaslClient second(Mechanism::ScramSha256, {"a=b,c", "p", ""});
    const std::string one = Plain(first.InitialResponse().value_or(""));
    const std::string two = Plain(second.InitialResponse().value_or(""));
    EXPECT_TRUE(one.starts_with("n,,n=a=3Db=2Cc,r=")) << one;
    EXPECT_EQ(one.size(), std::string("n,,n=a=3Db=2Cc,r=").size() + 24);
    EXPECT_NE(one, two);
}

// ---- PLAIN, LOGIN, CRAM-MD5 --------------------------------------------------------

TEST(PasswordMechanismsTest, PlainCarriesUserUserPassword) {
    SaslClient client(Mechanism::Plain, {"taro", "secret", ""});
    EXPECT_EQ(Plain(client.InitialResponse().value_or("")), std::string("taro\0taro\0secret", 16));
    EXPECT_EQ(client.Answer(""), "*");  // PLAIN has nothing more to say
}

TEST(PasswordMechanismsTest, PlainWithoutRoomForAnInitialResponseAnswersTheEmptyChallenge) {
    SaslClient client(Mechanism::Plain, {"taro", "secret", ""});
    EXPECT_EQ(Plain(client.Answer("")), std::string("taro\0taro\0secret", 16));
}

TEST(PasswordMechanismsTest, LoginAnswersUserThenPasswordThenCancels) {
    SaslClient client(Mechanism::Login, {"taro", "secret", ""});
    EXPECT_FALSE(client.InitialResponse());
    EXPECT_EQ(Plain(client.Answer(B64("Username:"))), "taro");
    EXPECT_EQ(Plain(client.Answer(B64("Password:"))), "secret");
    EXPECT_EQ(client.Answer(B64("More:")), "*");
    EXPECT_EQ(client.failure(), Failure::BadChallenge);
}

TEST(PasswordMechanismsTest, CramMd5AnswersTheRfc2195Example) {
    SaslClient client(Mechanism::CramMd5, {"tim", "tanstaaftanstaaf", ""});
    EXPECT_FALSE(client.InitialResponse());
    EXPECT_EQ(client.Answer("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_TRUE(client.AcceptSuccess());
}

// ---- OAuth 2.0: XOAUTH2 and OAUTHBEARER (RFC 7628) ------------------------------------

TEST(OAuthTest, InitialResponsesCarryTheBearerToken) {
    SaslClient xoauth(Mechanism::XOAuth2, {"someuser@example.com", "",
                                           "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"});
    EXPECT_EQ(xoauth.InitialResponse(),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNr"
              "QmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
    SaslClient bearer(Mechanism::OAuthBearer,
                      {"user@example.com", "", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="});
    EXPECT_EQ(Plain(bearer.InitialResponse().value_or("")),
              "n,a=user@example.com,\x01"
              "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
}

TEST(OAuthTest, ErrorChallengeIsAcknowledgedAndItsJsonKept) {
    const std::string json = R"({"status":"invalid_token","scope":"example_scope"})";
    struct Case {
        Mechanism mechanism;
        std::string acknowledgement;
    };
    for (const Case& c : {Case{Mechanism::OAuthBearer, "AQ=="}, Case{Mechanism::XOAuth2, ""}}) {
        SaslClient client(c.mechanism, {"u", "", "t"});
        (void)client.InitialResponse();
        EXPECT_EQ(client.Answer(B64(json)), c.acknowledgement);
        EXPECT_EQ(client.failure(), Failure::TokenRefused);
        EXPECT_EQ(client.ServerErrorText(), json);
        EXPECT_FALSE(client.AcceptSuccess());
    }
}

// ---- Names, offers and the automatic choice -------------------------------------------

TEST(MechanismChoiceTest, NamesRoundTripInAnyCase) {
    for (const Mechanism m :
         {Mechanism::Login, Mechanism::Plain, Mechanism::CramMd5, Mechanism::ScramSha1,
          Mechanism::ScramSha256, Mechanism::XOAuth2, Mechanism::OAuthBearer}) {
        EXPECT_EQ(MechanismNamed(NameOf(m)), m);
    }
    EXPECT_EQ(MechanismNamed("scram-sha-256"), Mechanism::ScramSha256);
    EXPECT_FALSE(MechanismNamed("GSSAPI"));
    EXPECT_FALSE(MechanismNamed("SCRAM-SHA-256-PLUS"));
}

TEST(MechanismChoiceTest, IsOfferedMatchesWholeNamesOnly) {
    EXPECT_TRUE(IsOffered("PLAIN  login", Mechanism::Login));
    EXPECT_FALSE(IsOffered("SCRAM-SHA-256-PLUS", Mechanism::ScramSha256));
    EXPECT_FALSE(IsOffered("", Mechanism::Plain));
}

struct ChoiceCase {
    const char* name;
    const char* offered;
    ChoiceLimits limits;
    std::optional<Mechanism> expected;
};

class StrongestOfferedTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(StrongestOfferedTest, Chooses) {
    EXPECT_EQ(StrongestOffered(GetParam().offered, GetParam().limits), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrongestOfferedTest,
    testing::Values(
        ChoiceCase{"ScramOverAll",
                   "PLAIN LOGIN CRAM-MD5 SCRAM-SHA-1 SCRAM-SHA-256",
                   {true, false, true},
                   Mechanism::ScramSha256},
        ChoiceCase{
            "CramBeforePlain", "PLAIN CRAM-MD5 LOGIN", {true, false, true}, Mechanism::CramMd5},
        ChoiceCase{"PlainOnlyUnderTls", "PLAIN LOGIN", {true, false, false}, std::nullopt},
        ChoiceCase{"PlainUnderTls", "LOGIN PLAIN", {true, false, true}, Mechanism::Plain},
        ChoiceCase{"TokenFirst",
                   "PLAIN XOAUTH2 OAUTHBEARER SCRAM-SHA-256",
                   {true, true, true},
                   Mechanism::OAuthBearer},
        ChoiceCase{
            "TokenNeedsTls", "XOAUTH2 SCRAM-SHA-1", {true, true, false}, Mechanism::ScramSha1},
        ChoiceCase{"NoTokenNoOAuth", "XOAUTH2", {true, false, true}, std::nullopt},
        ChoiceCase{"NothingKnown", "GSSAPI NTLM", {true, true, true}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Base64 --------------------------------------------------------------------------

TEST(SaslBase64Test, DecodesStrictly) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases{
        {"", std::string()},          {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")}, {"Zm9", std::nullopt},      {"Zg=a", std::nullopt},
        {"Z===", std::nullopt},       {"Zm9v\r\n", std::nullopt}, {"Zg==Zg==", std::nullopt},
        {"Zm 9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
    }
}

}  // namespace
}  // namespace Korvel::Sasl
