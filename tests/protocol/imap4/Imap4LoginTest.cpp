// LOGIN and AUTHENTICATE against scripted servers: how the user name and password
// are written (atom, quoted string, literal after "+"), the password masked in
// the trace, the cancel of a challenge, and host values refused before sending.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protocol/imap4/Imap4SessionFixture.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

struct LoginCase {
    std::string label;
    std::string user;
    std::string password;
    std::string dialogue;  // from the client's first line on
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.label;
}

const LoginCase kLogins[] = {
    {"atoms_byte_identical", "taro", "taro-pass", "C: tk2 LOGIN taro taro-pass\nS: tk2 OK\n"},
    {"blank_quote_backslash_quoted", "kyoko", "pa ss\"wo\\rd",
     "C: tk2 LOGIN kyoko \"pa ss\\\"wo\\\\rd\"\nS: tk2 OK\n"},
    {"empty_values", "", "", "C: tk2 LOGIN \"\" \"\"\nS: tk2 OK\n"},
    {"wildcard_and_brace_quoted", "a*b", "x{5}", "C: tk2 LOGIN \"a*b\" \"x{5}\"\nS: tk2 OK\n"},
    {"eight_bit_password_as_literal_after_continuation", "taro", "日本",
     "C: tk2 LOGIN taro {4}\nS: + ready\nC: \x93\xfa\x96{\nS: tk2 OK\n"},
};

class Login : public Imap4SessionTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Login, WritesEachValueSoThatPlainOnesStayAsTheyAre) {
    const LoginCase& c = GetParam();
    ScriptedServer server{Greeted(c.dialogue)};
    Open(server);
    imap.SetUserID(c.user);
    imap.SetPassword(c.password);
    EXPECT_EQ(imap.LogIn(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Login, ::testing::ValuesIn(kLogins), LabelOf<LoginCase>);

TEST_F(Imap4SessionTest, LiteralIsNotSentWhenTheCompletionComesInsteadOfTheContinuation) {
    ScriptedServer server{
        Greeted("C: tk2 LOGIN taro {4}\nS: tk2 NO no literals here\n"
                "C: tk3 NOOP\nS: tk3 OK\n")};
    Open(server);
    imap.SetUserID("taro");
    imap.SetPassword("日本");
    EXPECT_EQ(imap.LogIn(), 2013);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

class TracedLogin : public Imap4SessionTest {
  protected:
    TracedLogin() {
        imap.SetTraceOption(tkTraceToFile);
        imap.SetTraceFileName(tracePath.string());
    }
    ~TracedLogin() override { std::filesystem::remove(tracePath); }
    std::string Trace() const { return ReadFile(tracePath); }
    std::filesystem::path tracePath = std::filesystem::temp_directory_path() /
                                      ("korvel-imap-trace-" + std::to_string(::getpid()) + ".txt");
};

TEST_F(TracedLogin, PasswordIsMaskedInTheTraceInEveryForm) {
    ScriptedServer server{
        Greeted("C: tk2 LOGIN taro \"se cret\"\nS: tk2 NO once more\n"
                "C: tk3 LOGIN taro {4}\nS: + go\nC: \x93\xfa\x96{\nS: tk3 OK\n"
                "C: tk4 AUTHENTICATE PLAIN AHRhcm8Ac2VjcmV0\nS: tk4 OK\n")};
    Open(server);
    imap.SetUserID("taro");
    imap.SetPassword("se cret");
    EXPECT_EQ(imap.LogIn(), 2013);
    imap.SetPassword("日本");
    EXPECT_EQ(imap.LogIn(), 0);
    EXPECT_EQ(imap.Authenticate("PLAIN AHRhcm8Ac2VjcmV0"), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("tk2 LOGIN taro ****"), std::string::npos) << trace;
    EXPECT_NE(trace.find("tk4 AUTHENTICATE PLAIN ****"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("se cret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("\x93\xfa\x96{"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("AHRhcm8"), std::string::npos) << trace;
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

TEST_F(Imap4SessionTest, AChallengeOfAMechanismTheLibraryLacksIsCancelledWithAStar) {
    ScriptedServer server{
        Greeted("C: tk2 AUTHENTICATE X-ACME\nS: + \nC: *\n"
                "S: tk2 BAD Authentication aborted\nC: tk3 NOOP\nS: tk3 OK\n")};
    Open(server);
    EXPECT_EQ(imap.Authenticate("X-ACME"), 2011);
    EXPECT_EQ(imap.LastErrorText(), "BAD Authentication aborted\r\n");
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

// ---- Values refused before anything is sent -------------------------------------------------

struct UnsafeCase {
    std::string label;
    std::function<int16_t(Imap4&)> run;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) {
    *os << c.label;
}

Imap4::OptionalList g_names;

const UnsafeCase kUnsafe[] = {
    {"user_with_crlf",
     [](Imap4& imap) {
         imap.SetUserID("taro\r\ntk9 DELETE INBOX");
         imap.SetPassword("x");
         return imap.LogIn();
     }},
    {"password_with_lf",
     [](Imap4& imap) {
         imap.SetUserID("taro");
         imap.SetPassword("x\ny");
         return imap.LogIn();
     }},
    {"mechanism_with_cr", [](Imap4& imap) { return imap.Authenticate("PLAIN\rX"); }},
    {"list_pattern_with_crlf",
     [](Imap4& imap) { return imap.ListMailBox("", std::string("*\r\nA1 LOGOUT"), g_names); }},
    {"list_pattern_with_nul",
     [](Imap4& imap) { return imap.ListMailBox("", std::string("a\0b", 3), g_names); }},
    {"password_with_nul",
     [](Imap4& imap) {
         imap.SetUserID("taro");
         imap.SetPassword(std::string("x\0y", 3));
         return imap.LogIn();
     }},
    {"mailbox_name_with_nul",
     [](Imap4& imap) { return imap.CreateMailBox(std::string("a\0b", 3)); }},
    {"status_name_with_nul",
     [](Imap4& imap) {
         int32_t a = 0, b = 0, c = 0;
         return imap.Status(std::string("\0", 1), a, b, c);
     }},
    // Names are checked before their modified UTF-7 encoding, which would carry a
    // CR LF as "&AA0ACg-".
    {"create_name_with_crlf", [](Imap4& imap) { return imap.CreateMailBox("a\r\nb"); }},
    {"status_name_with_lf",
     [](Imap4& imap) {
         int32_t a = 0, b = 0, c = 0;
         return imap.Status("INBOX\nx", a, b, c);
     }},
    {"rename_target_with_cr", [](Imap4& imap) { return imap.RenameMailBox("a", "b\rc"); }},
    {"delete_name_with_lf", [](Imap4& imap) { return imap.DeleteMailBox("x\n"); }},
    {"list_reference_with_cr",
     [](Imap4& imap) { return imap.ListMailBox("a\rb", std::string("*"), g_names); }},
    {"select_name_with_crlf",
     [](Imap4& imap) {
         imap.SetMailBoxName("INBOX\r\n");
         return imap.SelectMailBox();
     }},
    {"merge_into_a_name_with_lf",
     [](Imap4& imap) {
         imap.SetMailBoxName("INBOX\nx");
         return imap.MergePartialMails(1);
     }},
    {"lsub_pattern_with_lf",
     [](Imap4& imap) { return imap.ListSubscribed("", std::string("%\n"), g_names); }},
};

class Unsafe : public Imap4SessionTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(Unsafe, IsRefusedWith2011WithoutSendingOrUsingATag) {
    ScriptedServer server{Greeted("C: tk2 NOOP\nS: tk2 OK\n")};
    Open(server);
    engine().m_LastErrorText = "NO earlier\r\n";
    EXPECT_EQ(GetParam().run(imap), 2011);
    EXPECT_EQ(imap.LastErrorText(), "NO earlier\r\n");
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"IM011"}));
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Unsafe, ::testing::ValuesIn(kUnsafe), LabelOf<UnsafeCase>);

TEST_F(Imap4SessionTest, OverLongCommandLineIsRefusedWith2014WithoutSending) {
    ScriptedServer server{Greeted("C: tk2 NOOP\nS: tk2 OK\n")};
    Open(server);
    EXPECT_EQ(imap.CreateMailBox(std::string(20000, 'm')), 2014);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

}  // namespace
}  // namespace Korvel::Test
