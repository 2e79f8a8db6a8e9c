// The message methods against the real Dovecot of scripts/mail-servers.sh, with
// messages this library's Smtp sends through the real Postfix: a message with a
// Japanese subject, Japanese-named attachments and a text part; an HTML body with
// an inline image; a 20 MB attachment; a message split into message/partial
// fragments; a merge while a second connection expunges and flags messages of the
// same mailbox; a merge beside a message the user flagged \Deleted; a search over
// 5,000 messages. Each test works in a mailbox of its own (the messages are found in
// INBOX by a token and copied there), so tests sharing the account do not meet.
// Saved attachments are compared with the originals by SHA-256.
#include <unistd.h>

#include <korvel/Imap4.h>
#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::milliseconds kLargeDeliveryWait{120000};

/// The SHA-256 of a file as sha256sum prints it.
std::string Sha256(const fs::path& path) {
    const std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
    if (pipe == nullptr) {
        return "(sha256sum failed)";
    }
    std::array<char, 65> digest{};
    const size_t n = std::fread(digest.data(), 1, 64, pipe);
    pclose(pipe);
    return std::string(digest.data(), n);
}

class ImapMessages : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        static std::atomic<int> counter{0};
        token = "kvm" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
        m_dir = fs::temp_directory_path() / token;
        fs::create_directories(m_dir / "out");
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(60000);
        smtp.SetSendTimeOut(60000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{User().address});
        smtp.SetHeader("X-Korvel-Test: " + token);
        before = SnapshotMaildir(User().maildir);

        imap.SetRemoteHost(MailServers::ImapHost());
        imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
        imap.SetUserID(User().name);
        imap.SetPassword(User().password);
        imap.SetReceiveTimeOut(60000);
        imap.SetSendTimeOut(60000);
        imap.SetDocOutFilePath((m_dir / "out").string());
    }
    void TearDown() override {
        if (imap.IsConnected()) {
            imap.CloseMailBox();
            imap.DeleteMailBox(token);
            imap.LogOut();
        }
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static const MailUser& User() { return MailServers::User(1); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    /// Logs in, finds the `count` messages carrying the token in INBOX (waiting for
    /// their delivery), copies them in the order `order` gives (or as found) into
    /// the test's own mailbox and selects it.
    void CollectIntoOwnMailbox(
        size_t count, const std::function<std::vector<int32_t>(std::vector<int32_t>)>& order = {}) {
        ASSERT_TRUE(WaitForNewMessages(User().maildir, before, count, kLargeDeliveryWait));
        ASSERT_EQ(imap.Connect(), 0);
        ASSERT_EQ(imap.LogIn(), 0);
        imap.SetMailBoxName("INBOX");
        ASSERT_EQ(imap.SelectMailBox(), 0);
        Imap4::OptionalNumbers found;
        for (int attempt = 0; attempt < 100; ++attempt) {
            ASSERT_EQ(imap.Search("HEADER X-Korvel-Test " + token, found), 0);
            if (found && found->size() >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(imap.Noop(), 0);
        }
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), count);
        std::vector<int32_t> numbers = order ? order(*found) : *found;
        ASSERT_EQ(imap.CreateMailBox(token), 0);
        for (int32_t number : numbers) {
            ASSERT_EQ(imap.Copy(std::to_string(number), token), 0);
        }
        imap.SetMailBoxName(token);
        ASSERT_EQ(imap.SelectMailBox(), 0);
        ASSERT_EQ(imap.NumOfMails(), static_cast<int32_t>(count));
    }

    /// Saves part `part` of message `message` and returns the saved file's bytes.
    std::string SavePart(int32_t message, int32_t part, const std::string& expectedName) {
        EXPECT_EQ(imap.FetchMailAttachment(message, part), 0) << testing::PrintToString(shown);
        return ReadFile(m_dir / "out" / expectedName);
    }

    Smtp smtp;
    Imap4 imap;
    std::vector<std::string> shown;
    std::string token;
    fs::path m_dir;
    MaildirSnapshot before;
};

TEST_F(ImapMessages, JapaneseMessageListedSearchedFetchedFlaggedCopiedAndAppended) {
    const std::string pdf = "%PDF-1.4\n" + RandomBytes(70000, 7) + "\n%%EOF\n";
    // (no final line end: the one before the next delimiter belongs to the delimiter)
    const std::string notes = "会議のメモ\r\n二行目";
    const fs::path pdfFile = WriteFile("見積書.pdf", pdf);
    // Smtp reads a text file as CP932 and sends it as ISO-2022-JP; the saved file is
    // that text converted back, written as UTF-8 like the original.
    const fs::path notesFile = WriteFile("メモ.txt", Platform::Utf8ToCp932(notes));
    const fs::path notesOriginal = WriteFile("notes-utf8.txt", notes);
    smtp.SetSubject("会議の資料 " + token);
    smtp.SetDocInput("本文です。\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    int16_t number = 0;
    smtp.SetDocInFileName(pdfFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number, "application/pdf"), 0);
    smtp.SetDocInFileName(notesFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number, "text/plain"), 0);
    smtp.SetDocInType(tkDocInProperty);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    CollectIntoOwnMailbox(1);

    // listed, with its flags
    imap.SetListMailFormat("%Subject:/16|%From:/40");
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1U);
    // (the header decoder drops the blank between an encoded word and plain text)
    EXPECT_EQ(entries->front().substr(0, 15), "会議の資料");
    EXPECT_NE(entries->front().find("kvm"), std::string::npos);
    EXPECT_EQ(flags, (std::vector<int32_t>{4}));  // \Recent

    // searched by a Japanese subject word, and not found by another
    Imap4::OptionalNumbers results;
    ASSERT_EQ(imap.Search("SUBJECT 資料", results), 0);
    EXPECT_EQ(results, std::vector<int32_t>{1});
    ASSERT_EQ(imap.Search("SUBJECT 議事録", results), 0);
    EXPECT_EQ(results, std::vector<int32_t>{});

    // its structure, then its attachments saved as they were sent
    int32_t count = 0;
    Imap4::OptionalList types, names, encodings, sizes;
    ASSERT_EQ(imap.FetchMailStructure(1, count, types, names, encodings, sizes), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"", "見積書.pdf", "メモ.txt"}));
    EXPECT_EQ(types, (std::vector<std::string>{"text/plain", "application/pdf", "text/plain"}));
    EXPECT_TRUE(SavePart(1, 2, "見積書.pdf") == pdf);
    EXPECT_EQ(Sha256(m_dir / "out" / "見積書.pdf"), Sha256(pdfFile));
    EXPECT_EQ(SavePart(1, 3, "メモ.txt"), notes);
    EXPECT_EQ(Sha256(m_dir / "out" / "メモ.txt"), Sha256(notesOriginal));

    // fetched into a Mail
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(imap.FetchMail(1, mail), 0);
    ASSERT_TRUE(mail->Subject());
    EXPECT_EQ(mail->Subject()->substr(0, 15), "会議の資料");
    ASSERT_TRUE(mail->Body());
    EXPECT_EQ(mail->Body()->substr(0, 17), "本文です。\r\n");
    ASSERT_TRUE(mail->Attachments());
    ASSERT_EQ(mail->Attachments()->size(), 2U);
    EXPECT_EQ((*mail->Attachments())[0]->FileName(), "見積書.pdf");

    // flagged, copied, appended
    ASSERT_EQ(imap.Store("1", "+FLAGS (\\Flagged)"), 0);
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    EXPECT_EQ(flags, (std::vector<int32_t>{4 + 2 + 16}));  // fetching BODY[n] set \Seen
    ASSERT_EQ(imap.Copy("1", token), 0);
    const std::string appended = "Subject: 追加\r\nFrom: a@example.test\r\n\r\nappended body\r\n";
    ASSERT_EQ(imap.AppendToMailBox(token, "(\\Seen)", "", appended), 0);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 3);
    Imap4::OptionalString header;
    ASSERT_EQ(imap.FetchMailHeader(3, header), 0);
    EXPECT_EQ(header, "Subject: 追加\r\nFrom: a@example.test\r\n\r\n");
    ASSERT_EQ(imap.DeleteMail("2:3"), 0);
    ASSERT_EQ(imap.Expunge(), 0);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 1);
}

TEST_F(ImapMessages, InlineImageOfAnHtmlBody) {
    const std::string png = "\x89PNG\r\n\x1a\n" + RandomBytes(3000, 11);
    const fs::path pngFile = WriteFile("logo.png", png);
    smtp.SetSubject("html " + token);
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<p><img src=\"cid:logo@korvel\"></p>\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.AttachImage(pngFile.string(), "logo@korvel"), 0);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    CollectIntoOwnMailbox(1);
    Imap4::OptionalList types, names, encodings, sizes;
    ASSERT_EQ(imap.FetchMailStructure(1, types, names, encodings, sizes), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"", "logo.png"}));
    EXPECT_TRUE(SavePart(1, 2, "logo.png") == png);
    EXPECT_EQ(Sha256(m_dir / "out" / "logo.png"), Sha256(pngFile));
}

TEST_F(ImapMessages, TwentyMegabyteAttachmentSavedIntact) {
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x4b6f7276);
    const fs::path largeFile = WriteFile("archive.bin", large);
    ASSERT_EQ(SendAttachmentThroughPostfix(User().address, "X-Korvel-Test: " + token,
                                           "large " + token, largeFile.string()),
              0);
    CollectIntoOwnMailbox(1);
    EXPECT_TRUE(SavePart(1, 2, "archive.bin") == large) << "the 20 MB attachment differs";
    EXPECT_EQ(Sha256(m_dir / "out" / "archive.bin"), Sha256(largeFile));
}

TEST_F(ImapMessages, SplitMessageMergedEqualsTheOriginal) {
    const std::string data = RandomBytes(150000, 5);
    const fs::path dataFile = WriteFile("split.bin", data);
    smtp.SetSubject("分割 " + token);
    smtp.SetDocInput("本文\r\n");
    smtp.SetMessagePartial(tkMsgPartial);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    int16_t number = 0;
    smtp.SetDocInFileName(dataFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number), 0);
    smtp.SetDocInType(tkDocInProperty);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    constexpr size_t kFragments = 5;
    // Postfix delivers the fragments in any order: copy them in fragment order.
    CollectIntoOwnMailbox(kFragments, [this](std::vector<int32_t> found) {
        std::vector<int32_t> ordered(found.size());
        for (int32_t n : found) {
            EXPECT_EQ(imap.FetchMail(std::to_string(n), "(BODY.PEEK[HEADER.FIELDS (SUBJECT)])"), 0);
            const std::string& text = *imap.Result();
            const size_t open = text.rfind('[');
            const size_t k = std::stoul(text.substr(open + 1)) - 1;
            if (k < ordered.size()) {
                ordered[k] = n;
            }
        }
        return ordered;
    });
    ASSERT_EQ(imap.MergePartialMails(1), 0) << testing::PrintToString(shown);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    ASSERT_EQ(imap.NumOfMails(), 1);
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(imap.FetchMail(1, mail), 0);
    ASSERT_TRUE(mail->Body());
    EXPECT_EQ(mail->Body()->substr(0, 8), "本文\r\n");
    // One Subject, the message's own from the enclosed header (RFC 2046): the
    // fragments' " [n/5]" is gone.
    ASSERT_TRUE(mail->Subject());
    EXPECT_NE(mail->Subject()->find(token), std::string::npos) << *mail->Subject();
    EXPECT_EQ(mail->Subject()->find('['), std::string::npos) << *mail->Subject();
    ASSERT_TRUE(mail->Header());
    const std::string& header = *mail->Header();
    EXPECT_EQ(header.find("Subject:"), header.rfind("Subject:")) << header;
    ASSERT_TRUE(mail->Attachments());
    ASSERT_EQ(mail->Attachments()->size(), 1U);
    EXPECT_TRUE(SavePart(1, 2, "split.bin") == data) << "the merged attachment differs";
    EXPECT_EQ(Sha256(m_dir / "out" / "split.bin"), Sha256(dataFile));
}

/// A plain message with Subject `subject` and a body of one line.
std::string PlainMessage(const std::string& subject) {
    return "From: a@example.test\r\nSubject: " + subject + "\r\n\r\nbody of " + subject + "\r\n";
}

/// Fragment `number` of 3 of a message/partial series with id `id`.
std::string Fragment(int number, const std::string& id) {
    static const std::array<std::string, 3> kContents{
        "Content-Type: text/plain\r\nSubject: joined\r\nMessage-ID: <" + std::string("m@x") +
            ">\r\n\r\nline one\r\n",
        "line two\r\n", "line three\r\n"};
    return "From: a@example.test\r\nSubject: joined [" + std::to_string(number) +
           "/3]\r\nMIME-Version: 1.0\r\nContent-Type: message/partial; number=" +
           std::to_string(number) + "; total=3; id=\"" + id + "\"\r\n\r\n" +
           kContents[static_cast<size_t>(number - 1)];
}

class ImapMerge : public ImapMessages {
  protected:
    /// Logs in, creates the test's own mailbox, appends `messages` (flags, text)
    /// in order and selects it.
    void OwnMailboxWith(const std::vector<std::pair<std::string, std::string>>& messages) {
        ASSERT_EQ(imap.Connect(), 0);
        ASSERT_EQ(imap.LogIn(), 0);
        ASSERT_EQ(imap.CreateMailBox(token), 0);
        for (const auto& [flags, text] : messages) {
            ASSERT_EQ(imap.AppendToMailBox(token, flags, "", text), 0);
        }
        imap.SetMailBoxName(token);
        ASSERT_EQ(imap.SelectMailBox(), 0);
        ASSERT_EQ(imap.NumOfMails(), static_cast<int32_t>(messages.size()));
    }
    /// The subjects of the selected mailbox in order, with "*" after those flagged
    /// \Flagged and "!" after those flagged \Deleted.
    std::vector<std::string> Subjects(Imap4& session) {
        std::vector<std::string> subjects;
        int32_t count = 0;
        Imap4::OptionalNumbers all;
        EXPECT_EQ(session.Search("ALL", all, count), 0);
        for (int32_t n = 1; n <= count; ++n) {
            EXPECT_EQ(
                session.FetchMail(std::to_string(n), "(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])"),
                0);
            const std::string text = session.Result().value_or("");
            const size_t at = text.find("Subject: ");
            std::string subject =
                at == std::string::npos ? "?" : text.substr(at + 9, text.find('\r', at) - at - 9);
            if (text.find("\\Flagged") != std::string::npos) {
                subject += "*";
            }
            if (text.find("\\Deleted") != std::string::npos) {
                subject += "!";
            }
            subjects.push_back(subject);
        }
        return subjects;
    }
    /// The body of message `number` of the selected mailbox.
    std::string Body(int32_t number) {
        Imap4::OptionalString body;
        EXPECT_EQ(imap.FetchMailBody(number, body), 0);
        return body.value_or("");
    }
};

TEST_F(ImapMerge, WhileAnotherClientExpungesAndFlagsEveryOtherMessageStays) {
    OwnMailboxWith({{"", PlainMessage("x1")},
                    {"", PlainMessage("x2")},
                    {"", Fragment(1, token)},
                    {"", Fragment(2, token)},
                    {"", Fragment(3, token)},
                    {"", PlainMessage("x3")},
                    {"", PlainMessage("x4")}});
    Imap4 other;
    other.SetRemoteHost(MailServers::ImapHost());
    other.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
    other.SetUserID(User().name);
    other.SetPassword(User().password);
    other.SetReceiveTimeOut(60000);
    ASSERT_EQ(other.Connect(), 0);
    ASSERT_EQ(other.LogIn(), 0);
    other.SetMailBoxName(token);
    ASSERT_EQ(other.SelectMailBox(), 0);
    // The other client acts inside the merge, between its commands (through the
    // message pump the merge runs): it expunges x1 early, then flags x3 and
    // expunges x2 while the later fragments are fetched.
    int pumps = 0;
    std::vector<int16_t> otherStatuses;
    SetMessagePump({[&] {
                        ++pumps;
                        return pumps == 4 || pumps == 16;
                    },
                    [&] {
                        if (pumps == 4) {
                            otherStatuses.push_back(other.Store("1", "+FLAGS (\\Deleted)"));
                            otherStatuses.push_back(other.Expunge());
                        } else {
                            otherStatuses.push_back(other.Store("5", "+FLAGS (\\Flagged)"));
                            otherStatuses.push_back(other.Store("1", "+FLAGS (\\Deleted)"));
                            otherStatuses.push_back(other.Expunge());
                        }
                    }});
    imap.SetPumpMessage(true);
    const int16_t merged = imap.MergePartialMails(3);
    imap.SetPumpMessage(false);
    SetMessagePump({});
    EXPECT_EQ(merged, 0) << testing::PrintToString(shown);
    EXPECT_GE(pumps, 16) << "the other client did not act inside the merge";
    EXPECT_EQ(otherStatuses, std::vector<int16_t>(5, 0));
    other.LogOut();
    ASSERT_EQ(imap.Noop(), 0);
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"x3*", "x4", "joined"}));
    EXPECT_EQ(Body(3), "line one\r\nline two\r\nline three\r\n");
}

TEST_F(ImapMerge, BesideAMessageAlreadyFlaggedDeletedExpungesOnlyTheFragments) {
    OwnMailboxWith({{"(\\Deleted)", PlainMessage("kept")},
                    {"", Fragment(1, token)},
                    {"", Fragment(2, token)},
                    {"", Fragment(3, token)}});
    ASSERT_EQ(imap.MergePartialMails(2), 0) << testing::PrintToString(shown);
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"kept!", "joined"}));
    EXPECT_EQ(Body(2), "line one\r\nline two\r\nline three\r\n");
}

TEST_F(ImapMerge, APartTheMessageLacksFailsAndWritesNoFile) {
    OwnMailboxWith({{"", PlainMessage("one part")}});
    EXPECT_EQ(imap.FetchMailAttachment(1, 99), 2020);
    EXPECT_EQ(imap.FetchMailAttachment(1, 0), 2020);
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

TEST_F(ImapMerge, SearchOverFiveThousandMessages) {
    ASSERT_EQ(imap.Connect(), 0);
    ASSERT_EQ(imap.LogIn(), 0);
    ASSERT_EQ(imap.CreateMailBox(token), 0);
    constexpr size_t kCount = 5000;
    ASSERT_TRUE(DeliverManyToMaildir(User().maildir + "/." + token, kCount, [](size_t k) {
        return SimpleMessage("b@example.test", "many " + std::to_string(k));
    }));
    imap.SetMailBoxName(token);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    ASSERT_EQ(imap.NumOfMails(), static_cast<int32_t>(kCount));
    Imap4::OptionalNumbers found;
    int32_t count = 0;
    ASSERT_EQ(imap.Search("ALL", found, count), 0) << testing::PrintToString(shown);
    ASSERT_EQ(count, static_cast<int32_t>(kCount));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->front(), 1);
    EXPECT_EQ(found->back(), static_cast<int32_t>(kCount));
}

}  // namespace
}  // namespace Korvel::Test
