// "korvel pop3" and "korvel imap" against the real Postfix and Dovecot, run as a
// user would run them: a process, its exit status, its standard output (JSON read
// back with Python's json module) and its messages on standard error. The
// maildrop belongs to the test user "tool" alone; each test fills it afresh with
// messages that "korvel send" delivers through Postfix.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <korvel/Pop3.h>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

/// Bytes of an attachment whose content is checked byte for byte after the trip.
std::string AttachmentBytes(size_t size) {
    return RandomBytes(size, 2463534242U);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ReceiveTool : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
        m_user = &MaildropUser("tool");
        ASSERT_TRUE(EmptyMaildrop());
        m_dir = fs::temp_directory_path() / ("korvel-tool-test-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "out");
        m_attachment = AttachmentBytes(150000);
        WriteFile(m_dir / "報告書.pdf", m_attachment);
        // 1: Japanese subject, body and an attachment with a Japanese name.
        Send("--subject '会議の件' --body '明日の会議は十時からです。' --attach " +
             ShellQuote((m_dir / "報告書.pdf").string()) + ":application/pdf");
        // 2: a plain one.
        Send("--subject 'Weekly report' --body 'All fine.'");
        ASSERT_TRUE(WaitFor(2));
    }

    void TearDown() override {
        if (!m_dir.empty()) {
            fs::remove_all(m_dir);
        }
    }

    /// Deletes every message through Dovecot itself (files removed behind its back
    /// can stay in its index for a second) and the mailbox a failed run may have left.
    bool EmptyMaildrop() const {
        Korvel::Pop3 pop3;
        pop3.SetShowErrorMessage(Korvel::tkErrorMessageOff);
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetUserID(m_user->name);
        pop3.SetPassword(m_user->password);
        int16_t count = 0;
        int32_t size = 0;
        if (pop3.Connect() != 0 || pop3.Authenticate() != 0 || pop3.Stat(count, size) != 0) {
            return false;
        }
        for (int16_t message = 1; message <= count; ++message) {
            if (pop3.Delete(message) != 0) {
                return false;
            }
        }
        const bool emptied = pop3.Quit() == 0;
        Imap("delete '分割'");
        return emptied;
    }

    /// Sends through Postfix to the tool user with "korvel send".
    void Send(const std::string& message) {
        const MailUser& taro = MailServers::User(0);
        const ToolRun run =
            RunTool("send --server " + MailServers::SmtpHost() + " --port " +
                        std::to_string(MailServers::SmtpPort()) + " --from " + taro.address +
                        " --from-name '山田太郎' --to " + m_user->address + " --date " + message,
                    {});
        ASSERT_EQ(run.exitStatus, 0) << run.All();
    }

    /// Sends a 200 KB attachment split into message/partial fragments and waits
    /// until every fragment has arrived; returns their number.
    int SendSplit(const std::string& bytes) {
        WriteFile(m_dir / "large.bin", bytes);
        const MaildirSnapshot before = SnapshotMaildir(m_user->maildir);
        Send("--subject '分割送信' --body 'split' --partial --attach " +
             ShellQuote((m_dir / "large.bin").string()));
        const auto first = WaitForNewMessageContaining(m_user->maildir, before, "total=");
        if (!first) {
            return 0;
        }
        const size_t at = first->find("total=") + 6;
        const int total = std::stoi(first->substr(at));
        return WaitFor(before.size() + static_cast<size_t>(total)) ? total : 0;
    }

    /// Waits until the maildrop holds `count` messages.
    bool WaitFor(size_t count) {
        const auto messages = WaitForNewMessages(m_user->maildir, {}, count);
        return messages && messages->size() >= count;
    }

    std::string Password() const { return "KORVEL_PASSWORD=" + ShellQuote(m_user->password); }

    ToolRun Pop3(const std::string& words) const {
        return RunTool("pop3 " + words + " --server " + MailServers::Pop3Host() + " --port " +
                           std::to_string(MailServers::Pop3Port()) + " --user " + m_user->name,
                       Password());
    }

    ToolRun Imap(const std::string& words) const {
        return RunTool("imap " + words + " --server " + MailServers::ImapHost() + " --port " +
                           std::to_string(MailServers::ImapPort()) + " --user " + m_user->name,
                       Password());
    }

    std::string Out(const std::string& name = {}) const { return (m_dir / "out" / name).string(); }

    const MailUser* m_user = nullptr;
    fs::path m_dir;
    std::string m_attachment;
};

/// A command, a Python expression over its JSON output, and what it must give.
struct JsonCase {
    const char* label;
    const char* words;
    const char* expression;
    const char* expected;
};

TEST_F(ReceiveTool, Pop3ListingsAsJson) {
    const JsonCase cases[] = {
        {"stat counts both", "stat --json", "d['messages']", "2"},
        {"stat sums sizes", "stat --json", "d['size'] > 150000", "True"},
        {"list items", "list --json", "d['count']", "2"},
        {"list decodes the subject", "list --json", "d['messages'][0]['subject']", "会議の件"},
        {"list numbers items", "list --json", "d['messages'][1]['number']", "2"},
        {"list gives sizes", "list --json", "d['messages'][0]['size'] > 150000", "True"},
        {"list ignores --format", "list --json --format '%Subject/3'",
         "d['messages'][1]['subject']", "Weekly report"},
        {"table rows", "list --table --json", "len(d)", "2"},
        {"table subject cell", "list --table --json", "d[0]['Subject']", "会議の件"},
        {"table chosen columns", "list --table --field Subject --field From --json",
         "sorted(d[1].keys())", R"(["From", "Subject"])"},
        {"uidl", "uidl --json", "d['count']", "2"},
        {"uidl without numbers", "uidl --json --no-numbering", "len(d['uids'][0].split())", "1"},
        {"info lists the attachment", "info 1 --json", "d[0]['name']", "報告書.pdf"},
        {"info gives its type", "info 1 --json", "d[0]['content_type']", "application/pdf"},
        {"info of a plain message", "info 2 --json", "d", "[]"},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = Pop3(c.words);
        ASSERT_EQ(run.exitStatus, 0) << run.All();
        EXPECT_EQ(JsonValue(run.output, c.expression).value_or("(no value)"), c.expected)
            << run.output;
    }
}

TEST_F(ReceiveTool, Pop3ReadsSavesAndDeletes) {
    const ToolRun header = Pop3("header 1");
    ASSERT_EQ(header.exitStatus, 0) << header.All();
    EXPECT_NE(header.output.find("Subject: 会議の件"), std::string::npos) << header.output;

    const ToolRun raw = Pop3("retrieve 2");
    ASSERT_EQ(raw.exitStatus, 0) << raw.All();
    EXPECT_NE(raw.output.find("Subject: Weekly report\r\n"), std::string::npos) << raw.output;

    const ToolRun files = Pop3("retrieve 1 --dir " + ShellQuote(Out()));
    ASSERT_EQ(files.exitStatus, 0) << files.All();
    EXPECT_NE(files.output.find("報告書.pdf"), std::string::npos) << files.output;
    EXPECT_EQ(ReadFile(Out("報告書.pdf")), m_attachment);
    // The document holds the (empty) preamble; the text part is a file of its own.
    EXPECT_TRUE(fs::exists(Out("message.txt")));
    EXPECT_NE(files.output.find(Out("PART0001.txt")), std::string::npos) << files.output;
    EXPECT_NE(ReadFile(Out("PART0001.txt")).find("明日の会議は十時からです。"), std::string::npos);

    fs::remove(Out("報告書.pdf"));
    const ToolRun saved = Pop3("save 1 報告書.pdf --dir " + ShellQuote(Out()));
    ASSERT_EQ(saved.exitStatus, 0) << saved.All();
    EXPECT_EQ(ReadFile(Out("報告書.pdf")), m_attachment);

    ASSERT_EQ(Pop3("delete 2").exitStatus, 0);
    EXPECT_EQ(JsonValue(Pop3("stat --json").output, "d['messages']").value_or(""), "1");
}

/// A command that must fail: its exit status and a text on standard error.
struct FailureCase {
    const char* label;
    const char* words;
    int exitStatus;
    const char* error;
};

TEST_F(ReceiveTool, Pop3Failures) {
    const FailureCase cases[] = {
        {"unknown message number", "header 9", 1141 % 256, "korvel: status 1141"},
        {"retrieve of no message", "retrieve 9", 1141 % 256, "korvel: status 1141"},
        {"save into a folder that cannot be made", "save 1 報告書.pdf --dir /proc/korvel", 1,
         "cannot create the folder /proc/korvel"},
        // The library shows nothing for 1176: the tool still prints its text.
        {"an attachment the message lacks", "save 1 nosuch.pdf --dir /tmp", 1176 % 256,
         "korvel: status 1176: PE1176 "},
        {"no message number", "header", 2, "needs a message number"},
        {"unknown subcommand", "frobnicate", 2, "unknown subcommand"},
        {"bad auth choice", "stat --auth digest", 2, "--auth takes apop, user, plain"},
        {"a password never comes from the command line", "stat --password x", 2,
         "unknown option --password"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = Pop3(c.words);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
    }
    const ToolRun wrong =
        RunTool("pop3 stat --auth user --server " + MailServers::Pop3Host() + " --port " +
                    std::to_string(MailServers::Pop3Port()) + " --user " + m_user->name,
                "KORVEL_PASSWORD=wrong-password");
    EXPECT_NE(wrong.exitStatus, 0);
    EXPECT_NE(wrong.errors.find("korvel: status 11"), std::string::npos) << wrong.errors;
}

TEST_F(ReceiveTool, Pop3PartialGroupsFragments) {
    ASSERT_GT(SendSplit(AttachmentBytes(200000)), 1);
    const ToolRun grouped = Pop3("list --partial --json --format '%Subject/30'");
    ASSERT_EQ(grouped.exitStatus, 0) << grouped.All();
    EXPECT_EQ(JsonValue(grouped.output, "d['count']").value_or(""), "3") << grouped.output;
    // One entry stands for the whole split message, marked as partial.
    EXPECT_EQ(JsonValue(grouped.output, "[m['mark'] for m in d['messages']]").value_or(""),
              R"(["", "", "P"])")
        << grouped.output;
    EXPECT_EQ(JsonValue(grouped.output, "d['messages'][2]['subject'].startswith('分割送信')")
                  .value_or(""),
              "True");
    // The default list marks it as the help says: "P", every fragment there.
    const ToolRun listed = Pop3("list --partial");
    EXPECT_NE(listed.output.find(" M P"), std::string::npos) << listed.output;
    EXPECT_NE(Pop3("--help").output.find("marked \"P\" when every"), std::string::npos);
}

TEST_F(ReceiveTool, ImapListingsAsJson) {
    const JsonCase cases[] = {
        {"select counts", "select --json", "d['messages']", "2"},
        {"select counts the unseen", "select --json", "d['unseen']", "2"},
        {"select names the first unseen", "select --json", "d['first_unseen']", "1"},
        {"list items", "list --json", "d['count']", "2"},
        {"list decodes the subject", "list --json", "d['messages'][0]['subject']", "会議の件"},
        {"list names attachments", "list --json", "d['messages'][0]['attachments']",
         R"(["報告書.pdf"])"},
        {"list of a message without", "list --json", "d['messages'][1]['attachments']", "[]"},
        {"search by a Japanese word", "search 'SUBJECT 会議' --json", "d", "[1]"},
        {"search everything", "search ALL --json", "d", "[1, 2]"},
        {"structure parts", "structure 1 --json", "len(d)", "2"},
        {"structure names the attachment", "structure 1 --json", "d[1]['name']", "報告書.pdf"},
        {"mailboxes has INBOX", "mailboxes --json", "'INBOX' in d", "True"},
        {"mailboxes name the special-use folders", "mailboxes --attributes --json",
         "sorted(m['special_use'] + '=' + m['name'] for m in d if m['special_use'])",
         R"(["\\Archive=Archive", "\\Drafts=Drafts", "\\Junk=Junk", "\\Sent=Sent", "\\Trash=Trash"])"},
        {"list the newest one only", "list --last 1 --json",
         "[d['count'], d['messages'][0]['subject']]", R"([1, "Weekly report"])"},
        {"list a set", "list --set 2 --json", "[m['number'] for m in d['messages']]", "[2]"},
        {"list by UID with sizes", "list --uid --json",
         "[m['size'] > 0 for m in d['messages']] + [m['attachments'] for m in d['messages']]",
         R"([true, true, ["報告書.pdf"], []])"},
        {"search by UID", "search ALL --uid --json", "d == sorted(d) and len(d) == 2", "True"},
        {"select gives UIDVALIDITY", "select --json", "d['uidvalidity'] > 0 and d['uidnext'] > 2",
         "True"},
        {"status without selecting", "status INBOX --json",
         "[d['messages'], d['unseen'], d['uidnext'] > 2]", "[2, 2, true]"},
        {"changed since the start", "changed 1 --json", "[m['number'] for m in d]", "[1, 2]"},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = Imap(c.words);
        ASSERT_EQ(run.exitStatus, 0) << run.All();
        EXPECT_EQ(JsonValue(run.output, c.expression).value_or("(no value)"), c.expected)
            << run.output;
    }
}

TEST_F(ReceiveTool, ImapMoveAndIdle) {
    ASSERT_EQ(Imap("create 'Moved'").exitStatus, 0);
    const ToolRun moved = Imap("move 2 'Moved'");
    ASSERT_EQ(moved.exitStatus, 0) << moved.All();
    EXPECT_NE(moved.output.find("are now 1"), std::string::npos) << moved.output;
    EXPECT_EQ(JsonValue(Imap("select --json").output, "d['messages']").value_or(""), "1");
    EXPECT_EQ(JsonValue(Imap("select --mailbox Moved --json").output, "d['messages']").value_or(""),
              "1");
    ASSERT_EQ(Imap("delete 'Moved'").exitStatus, 0);
    // idle prints the flag change another process makes, as a JSON line, and ends
    // after the one change asked for
    std::thread flagger([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(Imap("flag 1 '\\Flagged'").exitStatus, 0);
    });
    const ToolRun idle = Imap("idle --json --changes 1 --wait 20000");
    flagger.join();
    ASSERT_EQ(idle.exitStatus, 0) << idle.All();
    EXPECT_EQ(
        JsonValue(idle.output, "[d['kind'], d['number'], 'Flagged' in d['text']]").value_or(""),
        R"(["FETCH", 1, true])")
        << idle.output;
    const ToolRun quiet = Imap("idle --wait 300");
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.All();
    EXPECT_EQ(quiet.output, "");
}

TEST_F(ReceiveTool, ImapEmptyMailboxListsNothing) {
    ASSERT_EQ(Imap("create 'Empty'").exitStatus, 0);
    const ToolRun listed = Imap("list --mailbox Empty");
    EXPECT_EQ(listed.exitStatus, 0) << listed.All();
    const ToolRun json = Imap("list --mailbox Empty --json");
    EXPECT_EQ(json.exitStatus, 0) << json.All();
    EXPECT_EQ(JsonValue(json.output, "[d['count'], d['messages']]").value_or(""), "[0, []]")
        << json.output;
    const ToolRun flagged = Imap("flag '1:*' '\\Seen' --mailbox Empty");
    EXPECT_EQ(flagged.exitStatus, 0) << flagged.All();
    ASSERT_EQ(Imap("delete 'Empty'").exitStatus, 0);
}

TEST_F(ReceiveTool, ImapSelectTellsTheUnseenCountAndTheFirstUnseen) {
    ASSERT_EQ(Imap("flag 1 '\\Seen'").exitStatus, 0);
    const ToolRun selected = Imap("select");
    ASSERT_EQ(selected.exitStatus, 0) << selected.All();
    EXPECT_NE(selected.output.find("2 messages, "), std::string::npos) << selected.output;
    EXPECT_NE(selected.output.find(" 1 unseen (first unseen: 2)"), std::string::npos)
        << selected.output;
    ASSERT_EQ(Imap("flag 2 '\\Seen'").exitStatus, 0);
    const ToolRun allSeen = Imap("select --json");
    EXPECT_EQ(JsonValue(allSeen.output, "[d['unseen'], d['first_unseen']]").value_or(""), "[0, 0]")
        << allSeen.output;
}

TEST_F(ReceiveTool, ImapMailboxesWithJapaneseNames) {
    ASSERT_EQ(Imap("create '仕事'").exitStatus, 0);
    ASSERT_EQ(Imap("create '仕事の記録'").exitStatus, 0);
    const ToolRun found = Imap("mailboxes --pattern '仕事*' --json");
    EXPECT_EQ(JsonValue(found.output, "sorted(d)").value_or(""), R"(["仕事", "仕事の記録"])")
        << found.All();
    ASSERT_EQ(Imap("delete '仕事'").exitStatus, 0);
    ASSERT_EQ(Imap("delete '仕事の記録'").exitStatus, 0);
    ASSERT_EQ(Imap("create 'プロジェクト'").exitStatus, 0);
    ASSERT_EQ(Imap("rename 'プロジェクト' '完了済み'").exitStatus, 0);
    const ToolRun listed = Imap("mailboxes --json");
    EXPECT_EQ(JsonValue(listed.output, "'完了済み' in d and 'プロジェクト' not in d").value_or(""),
              "True")
        << listed.output;
    ASSERT_EQ(Imap("copy 1 '完了済み'").exitStatus, 0);
    EXPECT_EQ(
        JsonValue(Imap("select --mailbox '完了済み' --json").output, "d['messages']").value_or(""),
        "1");
    ASSERT_EQ(Imap("delete '完了済み'").exitStatus, 0);
    EXPECT_EQ(JsonValue(Imap("mailboxes --json").output, "'完了済み' in d").value_or(""), "False");
}

TEST_F(ReceiveTool, ImapFetchFlagAppendSave) {
    const ToolRun fetched = Imap("fetch 1");
    ASSERT_EQ(fetched.exitStatus, 0) << fetched.All();
    EXPECT_NE(fetched.output.find("明日の会議は十時からです。"), std::string::npos)
        << fetched.output;
    EXPECT_NE(fetched.output.find("attachment: 報告書.pdf"), std::string::npos) << fetched.output;
    const ToolRun header = Imap("fetch 2 --header");
    EXPECT_NE(header.output.find("Weekly report"), std::string::npos) << header.output;

    ASSERT_EQ(Imap("flag 2 '\\Flagged'").exitStatus, 0);
    EXPECT_EQ(JsonValue(Imap("list --json").output, "'\\\\Flagged' in d['messages'][1]['flags']")
                  .value_or(""),
              "True");

    WriteFile(m_dir / "note.eml",
              "From: taro@example.test\r\nSubject: =?ISO-2022-JP?B?GyRCJWElYhsoQg==?=\r\n"
              "\r\nmemo\r\n");
    const ToolRun appended =
        Imap("append " + ShellQuote((m_dir / "note.eml").string()) + " --flags '(\\Seen)'");
    ASSERT_EQ(appended.exitStatus, 0) << appended.All();
    EXPECT_EQ(JsonValue(Imap("search 'SUBJECT メモ' --json").output, "d").value_or(""), "[3]");

    const ToolRun saved = Imap("save 1 2 --dir " + ShellQuote(Out()));
    ASSERT_EQ(saved.exitStatus, 0) << saved.All();
    EXPECT_EQ(ReadFile(Out("報告書.pdf")), m_attachment);
}

TEST_F(ReceiveTool, ImapMergesFragments) {
    const std::string large = AttachmentBytes(200000);
    const int total = SendSplit(large);
    ASSERT_GT(total, 1);
    // Postfix may deliver the fragments in any order; the merge wants them in part
    // order, so they are copied into a mailbox of their own in that order.
    ASSERT_EQ(Imap("create '分割'").exitStatus, 0);
    for (int part = 1; part <= total; ++part) {
        bool copied = false;
        for (int message = 3; message < 3 + total && !copied; ++message) {
            const ToolRun header = Imap("fetch " + std::to_string(message) + " --header");
            if (header.output.find("number=" + std::to_string(part) + ";") != std::string::npos) {
                copied = Imap("copy " + std::to_string(message) + " '分割'").exitStatus == 0;
            }
        }
        ASSERT_TRUE(copied) << "fragment " << part;
    }
    const ToolRun merged = Imap("merge 1 --mailbox '分割'");
    ASSERT_EQ(merged.exitStatus, 0) << merged.All();
    EXPECT_EQ(
        JsonValue(Imap("select --mailbox '分割' --json").output, "d['messages']").value_or(""),
        "1");
    const ToolRun found = Imap("search 'SUBJECT 分割送信' --mailbox '分割' --json");
    EXPECT_EQ(JsonValue(found.output, "d").value_or(""), "[1]") << found.output;
    ASSERT_EQ(Imap("save 1 2 --mailbox '分割' --dir " + ShellQuote(Out())).exitStatus, 0);
    EXPECT_EQ(ReadFile(Out("large.bin")), large);
    EXPECT_EQ(Imap("delete '分割'").exitStatus, 0);
}

TEST_F(ReceiveTool, ImapFailures) {
    const FailureCase cases[] = {
        {"unknown message number", "fetch 9", 2011 % 256, "korvel: status 2011"},
        {"missing mailbox", "select --mailbox 'ないフォルダ'", 2013 % 256, "korvel: status 2013"},
        {"save into a folder that cannot be made", "save 1 2 --dir /proc/korvel", 1,
         "cannot create the folder /proc/korvel"},
        {"no message number", "fetch", 2, "needs 1 word"},
        {"not a number", "structure x", 2, "takes numbers"},
        {"bad auth choice", "select --auth digest", 2, "--auth takes login, plain"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = Imap(c.words);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
    }
    const ToolRun wrong =
        RunTool("imap select --server " + MailServers::ImapHost() + " --port " +
                    std::to_string(MailServers::ImapPort()) + " --user " + m_user->name,
                "KORVEL_PASSWORD=wrong-password");
    EXPECT_EQ(wrong.exitStatus, 2013 % 256) << wrong.All();
    EXPECT_NE(wrong.errors.find("korvel: status 2013"), std::string::npos) << wrong.errors;
}

/// A receiving command over TLS: the protocol, the port, the TLS words and the
/// exit status expected.
struct TlsCase {
    const char* label;
    const char* command;  // "pop3 stat --json" or "imap select --json"
    bool implicitPort;
    const char* tlsWords;  // "--tls starttls" ..., the CA file added by the test
    bool withCa;
    int exitStatus;
};

TEST_F(ReceiveTool, TlsOptions) {
    const TlsServers& tls = MailServers::Tls();
    const TlsCase cases[] = {
        {"POP3 STLS", "pop3 stat --json", false, "--tls starttls", true, 0},
        {"POP3S", "pop3 stat --json", true, "--tls implicit", true, 0},
        {"POP3S untrusted without the CA", "pop3 stat --json", true, "--tls implicit", false,
         1202 % 256},
        {"POP3S with verification off", "pop3 stat --json", true, "--tls implicit --insecure",
         false, 0},
        {"IMAP STARTTLS", "imap select --json", false, "--tls starttls", true, 0},
        {"IMAPS", "imap select --json", true, "--tls implicit", true, 0},
        {"IMAPS untrusted without the CA", "imap select --json", true, "--tls implicit", false,
         2102 % 256},
        {"a bad TLS mode", "imap select --json", true, "--tls sometimes", true, 2},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.label);
        const bool pop3 = std::string_view(c.command).rfind("pop3", 0) == 0;
        const uint16_t port = pop3 ? (c.implicitPort ? tls.pop3sPort : MailServers::Pop3Port())
                                   : (c.implicitPort ? tls.imapsPort : MailServers::ImapPort());
        const std::string host = pop3 ? MailServers::Pop3Host() : MailServers::ImapHost();
        const ToolRun run =
            RunTool(std::string(c.command) + " " + c.tlsWords +
                        (c.withCa ? " --cafile " + ShellQuote(tls.caFile) : "") + " --server " +
                        host + " --port " + std::to_string(port) + " --user " + m_user->name,
                    Password());
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
        if (c.exitStatus == 0) {
            EXPECT_EQ(JsonValue(run.output, "d['messages']").value_or(""), "2") << run.output;
        }
    }
}

TEST_F(ReceiveTool, ListingsHaveOneJsonShape) {
    ASSERT_EQ(Imap("flag 2 '\\Flagged'").exitStatus, 0);
    const ToolRun pop3 = Pop3("list --json");
    const ToolRun imap = Imap("list --json");
    ASSERT_EQ(pop3.exitStatus, 0) << pop3.All();
    ASSERT_EQ(imap.exitStatus, 0) << imap.All();
    const char* const keys =
        R"(["attachments", "date", "flags", "from", "mark", "number", "size", "subject"])";
    struct {
        const char* label;
        const char* expression;
        const char* pop3;
        const char* imap;  // nullptr: the same as pop3
    } const cases[] = {
        {"top level", "sorted(d.keys())", R"(["count", "messages"])", nullptr},
        {"keys of the first", "sorted(d['messages'][0].keys())", keys, nullptr},
        {"keys of the second", "sorted(d['messages'][1].keys())", keys, nullptr},
        {"numbers", "[m['number'] for m in d['messages']]", "[1, 2]", nullptr},
        {"subjects", "[m['subject'] for m in d['messages']]", R"(["会議の件", "Weekly report"])",
         nullptr},
        {"senders decoded",
         "all('山田太郎' in m['from'] and '<taro@example.test>' in m['from']"
         " for m in d['messages'])",
         "True", nullptr},
        {"dates whole",
         "all(m['date'].endswith(('+0000', 'GMT', 'UTC')) or m['date'][-5] in '+-'"
         " for m in d['messages'])",
         "True", nullptr},
        {"sizes", "d['messages'][0]['size'] > 150000 and d['messages'][1]['size'] > 100", "True",
         nullptr},
        {"flags: POP3 has none", "d['messages'][1]['flags']", "[]", R"(["\\Flagged"])"},
        {"marks", "[m['mark'] for m in d['messages']]", R"(["", ""])", nullptr},
        {"attachments: POP3 cannot know", "d['messages'][0]['attachments']", "None",
         R"(["報告書.pdf"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(JsonValue(pop3.output, c.expression).value_or("(no value)"), c.pop3)
            << pop3.output;
        EXPECT_EQ(JsonValue(imap.output, c.expression).value_or("(no value)"),
                  c.imap != nullptr ? c.imap : c.pop3)
            << imap.output;
    }
    // The same message, the same values: sizes, dates and senders agree.
    for (const char* field : {"size", "date", "from", "subject"}) {
        const std::string expression = std::string("[m['") + field + "'] for m in d['messages']]";
        EXPECT_EQ(JsonValue(pop3.output, expression), JsonValue(imap.output, expression)) << field;
    }
}

TEST_F(ReceiveTool, DefaultListsShowTheWholeDate) {
    const ToolRun header = Pop3("header 2");
    const size_t at = header.output.find("Date: ");
    ASSERT_NE(at, std::string::npos) << header.output;
    const std::string date = header.output.substr(at + 6, header.output.find('\n', at) - at - 6);
    ASSERT_GE(date.size(), 29U) << date;  // "Sun,  3 Jan 2027 13:06:17 +0000"
    for (const char* command : {"pop3 list", "imap list"}) {
        SCOPED_TRACE(command);
        const ToolRun run = std::string_view(command) == "pop3 list" ? Pop3("list") : Imap("list");
        ASSERT_EQ(run.exitStatus, 0) << run.All();
        EXPECT_NE(run.output.find(date), std::string::npos) << run.output;
    }
}

TEST_F(ReceiveTool, CountsOfOneAreSingular) {
    ASSERT_EQ(Imap("create 'ひとつ'").exitStatus, 0);
    ASSERT_EQ(Imap("copy 1 'ひとつ'").exitStatus, 0);
    struct {
        const char* label;
        ToolRun run;
        const char* begins;
    } const cases[] = {
        {"pop3 stat of two", Pop3("stat"), "2 messages, "},
        {"imap select of two", Imap("select"), "2 messages, "},
        {"imap select of one", Imap("select --mailbox 'ひとつ'"), "1 message, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.run.output.rfind(c.begins, 0), 0U) << c.run.All();
    }
    EXPECT_EQ(Imap("delete 'ひとつ'").exitStatus, 0);
    ASSERT_EQ(Pop3("delete 2").exitStatus, 0);
    EXPECT_EQ(Pop3("stat").output.rfind("1 message, ", 0), 0U);
}

TEST_F(ReceiveTool, FoldersAreMadeAndEveryFileWrittenIsPrinted) {
    // A part whose name climbs out of the folder: written as x1 inside it.
    WriteFile(m_dir / "climber.eml",
              "From: taro@example.test\r\nSubject: climber\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
              "--b\r\nContent-Type: application/octet-stream; name=\"../../etc/x1\"\r\n"
              "Content-Disposition: attachment; filename=\"../../etc/x1\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b--\r\n");
    ASSERT_EQ(Imap("append " + ShellQuote((m_dir / "climber.eml").string())).exitStatus, 0);
    struct {
        const char* label;
        std::string words;
        bool pop3;
        std::string dir;  // made by the command
        std::vector<std::string> printed;
    } const cases[] = {
        {"pop3 retrieve",
         "retrieve 1 --dir ",
         true,
         Out("new/deeper/"),
         {"message.txt", "PART0001.txt", "報告書.pdf"}},
        {"pop3 save", "save 1 報告書.pdf --dir ", true, Out("saved"), {"報告書.pdf"}},
        {"pop3 save of a climbing name", "save 3 ../../etc/x1 --dir ", true, Out("climb"), {"x1"}},
        {"imap save", "save 1 2 --dir ", false, Out("imap"), {"報告書.pdf"}},
        {"imap save of a climbing name", "save 3 2 --dir ", false, Out("imapclimb/"), {"x1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string words = c.words + ShellQuote(c.dir);
        const ToolRun run = c.pop3 ? Pop3(words) : Imap(words);
        ASSERT_EQ(run.exitStatus, 0) << run.All();
        std::string expected;
        const std::string folder = c.dir.back() == '/' ? c.dir : c.dir + "/";
        for (const std::string& name : c.printed) {
            expected += folder + name + "\n";
            EXPECT_TRUE(fs::is_regular_file(folder + name)) << folder + name;
        }
        EXPECT_EQ(run.output, expected);
    }
    EXPECT_EQ(ReadFile(Out("climb/x1")), "ABC");
    EXPECT_FALSE(fs::exists(m_dir / "etc"));
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "etc" / "x1"));
}

TEST_F(ReceiveTool, HelpListsEveryCommand) {
    for (const char* words : {"--help", "pop3 --help", "imap --help", "pop3 list --help"}) {
        SCOPED_TRACE(words);
        const ToolRun run = RunTool(words);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find("Usage: korvel"), std::string::npos) << run.output;
    }
    EXPECT_NE(RunTool("--help").output.find("imap"), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
