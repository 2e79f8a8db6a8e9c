// Retrieval from the real Dovecot of scripts/mail-servers.sh: messages composed by
// this library's Smtp and delivered by the real Postfix (Japanese subject, body and
// file names, HTML with an inline image, a 20 MB binary attachment, a message split
// into fragments) come back as the host sent them, attachments byte for byte; and
// messages written by Python's email package straight into the Maildir decode as
// Python's own parser decodes them. One test, so that nothing else empties the
// account while it runs.
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>
#include <korvel/Smtp.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kLargeDeliveryWait{120000};

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Lf(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

/// What Python's parser decoded from one corpus message.
struct PythonView {
    std::string subject;
    std::string text;
    std::vector<std::pair<std::string, fs::path>> attachments;
};

class RetrieveDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        token = "korvel-retr-" + std::to_string(::getpid());
        dir = fs::temp_directory_path() / token;
        fs::create_directories(dir);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static const MailUser& User() { return MaildropUser("pop3retr"); }

    void PrepareSmtp(Smtp& smtp, const std::string& mark) {
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(60000);
        smtp.SetSendTimeOut(60000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{User().address});
        smtp.SetHeader("X-Korvel-Test: " + mark);
    }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::map<std::string, PythonView> WriteCorpus() {
        const std::string script =
            (fs::path(MailParseScript()).parent_path() / "pop3corpus.py").string();
        const std::string command = "python3 '" + script + "' '" + User().maildir + "' '" + token +
                                    "-py' '" + (dir / "expected").string() + "'";
        FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
        std::string output;
        if (pipe != nullptr) {
            std::array<char, 4096> chunk{};
            for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
                output.append(chunk.data(), n);
            }
            EXPECT_EQ(pclose(pipe), 0);
        }
        std::map<std::string, PythonView> corpus;
        std::string current;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const std::string rest = line.substr(line.find(' ') + 1);
            if (line.rfind("MSG ", 0) == 0) {
                current = rest;
            } else if (line.rfind("SUBJECT ", 0) == 0) {
                corpus[current].subject = Unescape(rest);
            } else if (line.rfind("TEXT ", 0) == 0) {
                corpus[current].text = Unescape(rest);
            } else if (line.rfind("ATT ", 0) == 0) {
                const size_t tab = rest.find('\t');
                corpus[current].attachments.emplace_back(Unescape(rest.substr(0, tab)),
                                                         rest.substr(tab + 1));
            }
        }
        return corpus;
    }

    /// Logs in as the test user.
    void Login() {
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetUserID(User().name);
        pop3.SetPassword(User().password);
        pop3.SetAuthType(tkAuthPlain);
        pop3.SetReceiveTimeOut(60000);
        ASSERT_EQ(pop3.Connect(), 0) << testing::PrintToString(shown);
        ASSERT_EQ(pop3.Authenticate(), 0) << testing::PrintToString(shown);
    }

    /// RetrieveMessage of `number` into a folder of its own; the names written.
    std::vector<std::string> RetrieveToFiles(int16_t number, const fs::path& folder,
                                             int16_t expectedStatus = 0) {
        fs::create_directories(folder);
        pop3.SetDocOutType(tkDocOutFileName);
        pop3.SetDocOutFilePath(folder.string() + "/");
        pop3.SetDocOutFileName((folder / "document.txt").string());
        OptionalList headers;
        OptionalList names;
        EXPECT_EQ(pop3.RetrieveMessage(number, headers, names), expectedStatus)
            << testing::PrintToString(shown);
        return names.value_or(std::vector<std::string>{});
    }

    Pop3 pop3;
    std::vector<std::string> shown;
    std::string token;
    fs::path dir;
};

TEST_F(RetrieveDelivery, MessagesComeBackAsTheyWereSent) {
    ASSERT_TRUE(EmptyMaildropThroughPop3(User()));
    const MaildirSnapshot before = SnapshotMaildir(User().maildir);

    // Sent by this library through Postfix.
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x4b6f7276);
    const std::string pdf = "%PDF-1.4\n" + RandomBytes(70000, 7) + "\n%%EOF\n";
    const std::string png = "\x89PNG\r\n\x1a\n" + RandomBytes(3000, 11);
    const std::string fragmentData = RandomBytes(90000, 3);
    const std::string body = "本文です。\r\n二行目の日本語。\r\n";
    const std::string html = "<p>画像です。<img src=\"cid:logo@korvel\"></p>\r\n";
    {
        Smtp smtp;
        PrepareSmtp(smtp, token + "-a");
        smtp.SetSubject("日本語の件名と添付");
        smtp.SetDocInput(body);
        ASSERT_EQ(smtp.Connect(), 0);
        smtp.SetDocInType(tkDocInFileName);
        int16_t number = 0;
        smtp.SetDocInFileName(WriteFile("archive.bin", large).string());
        ASSERT_EQ(smtp.SendMultiMessage(number), 0);
        smtp.SetDocInFileName(WriteFile("見積書.pdf", pdf).string());
        ASSERT_EQ(smtp.SendMultiMessage(number, "application/pdf"), 0);
        smtp.SetDocInType(tkDocInProperty);
        ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
        smtp.Quit();
    }
    {
        Smtp smtp;
        PrepareSmtp(smtp, token + "-b");
        smtp.SetSubject("HTML");
        smtp.SetBodyContentType(tkHtml);
        smtp.SetDocInput(html);
        ASSERT_EQ(smtp.Connect(), 0);
        ASSERT_EQ(smtp.AttachImage(WriteFile("logo.png", png).string(), "logo@korvel"), 0);
        ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
        smtp.Quit();
    }
    {
        Smtp smtp;
        PrepareSmtp(smtp, token + "-c");
        smtp.SetMessagePartial(tkMsgPartial);
        smtp.SetSubject("分割されたメッセージ");
        smtp.SetDocInput(body);
        ASSERT_EQ(smtp.Connect(), 0);
        smtp.SetDocInType(tkDocInFileName);
        int16_t number = 0;
        smtp.SetDocInFileName(WriteFile("分割.bin", fragmentData).string());
        ASSERT_EQ(smtp.SendMultiMessage(number), 0);
        smtp.SetDocInType(tkDocInProperty);
        ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
        smtp.Quit();
    }
    ASSERT_TRUE(
        WaitForNewMessageContaining(User().maildir, before, token + "-a", kLargeDeliveryWait));
    ASSERT_TRUE(WaitForNewMessageContaining(User().maildir, before, token + "-b"));
    ASSERT_TRUE(WaitForNewMessageContaining(User().maildir, before, token + "-c"));
    // Give the fragments after the first a moment to arrive too.
    for (int i = 0; i < 100; ++i) {
        const auto all =
            WaitForNewMessages(User().maildir, before, 5, std::chrono::milliseconds(200));
        if (all && all->size() >= 5) {
            break;
        }
    }
    // Written by another mail program straight into the Maildir.
    const std::map<std::string, PythonView> corpus = WriteCorpus();
    ASSERT_EQ(corpus.size(), 3U);

    Login();
    const auto byTest = MessageNumbersBy(pop3, "X-Korvel-Test: ");
    const auto byCorpus = MessageNumbersBy(pop3, "X-Korvel-Corpus: ");

    // A: Japanese subject, body and file name, and the 20 MB attachment.
    ASSERT_EQ(byTest.count(token + "-a"), 1U);
    const int16_t a = byTest.at(token + "-a")[0];
    OptionalList header;
    ASSERT_EQ(pop3.RetrieveHeader(a, header), 0);
    EXPECT_NE(std::find(header->begin(), header->end(), "Subject: 日本語の件名と添付"),
              header->end());
    const auto namesA = RetrieveToFiles(a, dir / "a");
    ASSERT_EQ(namesA.size(), 3U);
    // The text part is the body as the host gave it; DocOutput keeps the text with
    // the line end that belongs to the delimiter after it, as the part was read.
    EXPECT_EQ(ReadFile(dir / "a" / namesA[0]), body);
    EXPECT_EQ(pop3.DocOutput(), body + "\r\n");
    EXPECT_EQ(namesA[1], "archive.bin");
    EXPECT_TRUE(ReadFile(dir / "a" / "archive.bin") == large) << "the 20 MB file differs";
    EXPECT_EQ(namesA[2], "見積書.pdf");
    EXPECT_TRUE(ReadFile(dir / "a" / "見積書.pdf") == pdf);

    // The same message through the buffered operations.
    int16_t count = 0;
    OptionalList types;
    OptionalList files;
    ASSERT_EQ(pop3.GetAttachmentInfo(a, count, types, files), 0);
    EXPECT_EQ(files, (std::vector<std::string>{"archive.bin", "見積書.pdf"}));
    fs::create_directories(dir / "saved");
    pop3.SetDocOutFilePath((dir / "saved").string() + "/");
    ASSERT_EQ(pop3.SaveAttachment(a, std::string("見積書.pdf")), 0);
    EXPECT_TRUE(ReadFile(dir / "saved" / "見積書.pdf") == pdf);
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(a, mail), 0);
    EXPECT_EQ(mail->Subject().value_or(""), "日本語の件名と添付");
    EXPECT_EQ(mail->Body().value_or(""), body + "\r\n");

    // B: HTML with an inline image.
    ASSERT_EQ(byTest.count(token + "-b"), 1U);
    const auto namesB = RetrieveToFiles(byTest.at(token + "-b")[0], dir / "b");
    ASSERT_FALSE(namesB.empty());
    bool sawImage = false;
    bool sawHtml = false;
    for (const std::string& name : namesB) {
        const std::string content = ReadFile(dir / "b" / name);
        sawImage = sawImage || content == png;
        sawHtml = sawHtml || content == html;
    }
    EXPECT_TRUE(sawImage) << testing::PrintToString(namesB);
    EXPECT_TRUE(sawHtml) << testing::PrintToString(namesB);

    // C: the split message, joined from its fragments in partial mode.
    pop3.SetMessagePartial(tkMsgPartial);
    int16_t entries = 0;
    OptionalList list;
    ASSERT_EQ(pop3.ListMessageID(entries, list), 0);
    int16_t fragment = 0;
    for (const auto& [mark, numbers] : byTest) {
        if (mark == token + "-c") {
            fragment = numbers.back();
        }
    }
    ASSERT_NE(fragment, 0) << "no fragment carries the test mark in its header";
    const auto namesC = RetrieveToFiles(fragment, dir / "c");
    pop3.SetMessagePartial(tkMsgSingle);
    EXPECT_NE(std::find(namesC.begin(), namesC.end(), "分割.bin"), namesC.end())
        << testing::PrintToString(namesC);
    EXPECT_TRUE(ReadFile(dir / "c" / "分割.bin") == fragmentData);

    // Python's messages: what the library decodes against what Python decodes.
    for (const auto& [id, view] : corpus) {
        SCOPED_TRACE(id);
        ASSERT_EQ(byCorpus.count(id), 1U);
        const int16_t n = byCorpus.at(id)[0];
        OptionalList h;
        ASSERT_EQ(pop3.RetrieveHeader(n, h), 0);
        EXPECT_NE(std::find(h->begin(), h->end(), "Subject: " + view.subject), h->end())
            << testing::PrintToString(*h);
        const fs::path folder = dir / id;
        const auto names = RetrieveToFiles(n, folder);
        // Every character comes back as it was (a check mark, an accented letter).
        const std::string text = Lf(view.text);
        if (view.attachments.empty()) {
            // A single text part: the document begins with the empty line that
            // stands for the header, except after Base64, which adds no line end.
            const bool base64 = id.ends_with("-1");
            EXPECT_EQ(Lf(ReadFile(folder / "document.txt")), (base64 ? "" : "\n") + text);
            continue;
        }
        // Every part is a file; the line end before a delimiter belongs to it.
        ASSERT_EQ(names.size(), 1 + view.attachments.size());
        EXPECT_EQ(Lf(ReadFile(folder / names[0])), text);
        for (size_t k = 0; k < view.attachments.size(); ++k) {
            EXPECT_EQ(names[k + 1], view.attachments[k].first);
            EXPECT_TRUE(ReadFile(folder / names[k + 1]) == ReadFile(view.attachments[k].second))
                << names[k + 1];
        }
    }
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
