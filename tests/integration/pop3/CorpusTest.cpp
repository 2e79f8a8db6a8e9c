// Real-world messages from other mail software's test data (tests/data/corpus,
// sources and licences in SOURCES.md) placed in Dovecot one at a time and read back
// over POP3 (GetAttachmentInfo, SaveAttachment, RetrieveMail, RetrieveMessage) and
// IMAP (FetchMailStructure, FetchMailAttachment), compared with what Python's email
// package (policy=default) reads from the same bytes: attachment names, their
// decoded bytes by SHA-256, the text parts, Subject and From name
// (tests/support/mime_reference.py). A difference fails the test unless
// tests/data/corpus/ALLOWED.tsv lists it with its reason.
#include <gtest/gtest.h>
#include <korvel/Imap4.h>
#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTimeOut = 20000;

fs::path SourceTree() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

fs::path CorpusDir() {
    return SourceTree() / "tests" / "data" / "corpus";
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".raw" || ext == ".eml")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// The message with CR LF line ends, as Dovecot stores mail here.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? "," : "") + JsonString(items[i]);
    }
    return out + "]";
}

/// The display name of a From value as RetrieveMail gives it ("" for an address alone).
std::string DisplayName(const std::string& from) {
    const size_t angle = from.find('<');
    if (angle == std::string::npos) {
        return "";
    }
    std::string name = from.substr(0, angle);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
        name.erase(0, 1);
    }
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

/// The one file in `dir`, or "" when there is none.
std::string OnlyFileIn(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            return entry.path().string();
        }
    }
    return "";
}

class CorpusTest : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        std::string pattern = (fs::temp_directory_path() / "korvel-corpus-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        SetMessageBoxHandler([](const std::string&, int32_t) {});
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        if (!m_dir.empty()) {
            fs::remove_all(m_dir);
        }
    }

    /// Reads message 1 of the maildrop over POP3 (deleting it after) and IMAP and
    /// writes what the library produced as JSON into `out`.
    void ReadBack(const fs::path& work, std::string& json) {
        const MailUser& user = MaildropUser("pop3corpus");
        std::vector<std::string> imapNames;
        std::vector<std::string> imapSaved;
        {
            Imap4 imap;
            imap.SetRemoteHost(MailServers::ImapHost());
            imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
            imap.SetReceiveTimeOut(kTimeOut);
            ASSERT_EQ(imap.Connect(), 0);
            imap.SetUserID(user.name);
            imap.SetPassword(user.password);
            ASSERT_EQ(imap.LogIn(), 0);
            imap.SetMailBoxName("INBOX");
            ASSERT_EQ(imap.SelectMailBox(), 0);
            int32_t count = 0;
            OptionalList types, names, encodings, sizes;
            ASSERT_EQ(imap.FetchMailStructure(1, count, types, names, encodings, sizes), 0);
            imap.SetDocOutType(tkDocOutFileName);
            for (size_t i = 0; names && i < names->size(); ++i) {
                if ((*names)[i].empty()) {
                    continue;
                }
                const fs::path dir = work / ("imap" + std::to_string(i));
                fs::create_directories(dir);
                imap.SetDocOutFilePath(dir.string() + "/");
                imap.SetDocOutFileName((dir / "unnamed").string());
                imapNames.push_back((*names)[i]);
                imapSaved.push_back(imap.FetchMailAttachment(1, static_cast<int32_t>(i + 1)) == 0
                                        ? OnlyFileIn(dir)
                                        : "");
            }
            imap.LogOut();
        }

        Pop3 pop3;
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetReceiveTimeOut(kTimeOut);
        pop3.SetUserID(user.name);
        pop3.SetPassword(user.password);
        ASSERT_EQ(pop3.Connect(), 0);
        ASSERT_EQ(pop3.Authenticate(), 0);
        int16_t count = 0;
        OptionalList types;
        OptionalList listed;
        pop3.GetAttachmentInfo(1, count, types, listed);
        std::string saved = "{";
        for (size_t i = 0; listed && i < listed->size(); ++i) {
            const fs::path dir = work / ("save" + std::to_string(i));
            fs::create_directories(dir);
            pop3.SetDocOutFilePath(dir.string() + "/");
            const bool ok = pop3.SaveAttachment(1, (*listed)[i]) == 0;
            saved += (i > 0 ? "," : "") + JsonString((*listed)[i]) + ":" +
                     JsonString(ok ? OnlyFileIn(dir) : "");
        }
        saved += "}";
        std::shared_ptr<Mail> mail;
        pop3.RetrieveMail(1, mail);
        std::vector<std::string> mailNames;
        if (mail && mail->Attachments()) {
            for (const auto& a : *mail->Attachments()) {
                mailNames.push_back(a->FileName().value_or(""));
            }
        }
        const fs::path retr = work / "retr";
        fs::create_directories(retr);
        pop3.SetDocOutFilePath(retr.string() + "/");
        pop3.SetDocOutFileName((work / "doc.txt").string());
        pop3.SetDocOutType(tkDocOutFileName);
        bool mime = false;
        int16_t parts = 0;
        OptionalList headers;
        OptionalList files;
        pop3.RetrieveMessage(1, mime, parts, headers, files);
        std::string retrieved = "[";
        for (size_t i = 0; files && headers && i < files->size() && i < headers->size(); ++i) {
            retrieved += (i > 0 ? "," : "") + std::string("{\"path\":") +
                         JsonString((retr / (*files)[i]).string()) +
                         ",\"header\":" + JsonString((*headers)[i]) + "}";
        }
        retrieved += "]";
        EXPECT_EQ(pop3.Delete(1), 0);
        EXPECT_EQ(pop3.Quit(), 0);

        json = "{\"listed\":" + JsonList(listed.value_or(std::vector<std::string>{})) +
               ",\"saved\":" + saved + ",\"mail_names\":" + JsonList(mailNames) +
               ",\"subject\":" + JsonString(mail ? mail->Subject().value_or("") : "") +
               ",\"from_name\":" + JsonString(DisplayName(mail ? mail->From().value_or("") : "")) +
               ",\"retrieved\":" + retrieved +
               ",\"document\":" + JsonString((work / "doc.txt").string()) +
               ",\"imap_names\":" + JsonList(imapNames) + ",\"imap_saved\":" + JsonList(imapSaved) +
               "}";
    }

    fs::path m_dir;
};

TEST_F(CorpusTest, EveryMessageReadsAsPythonReadsIt) {
    const MailUser& user = MaildropUser("pop3corpus");
    ASSERT_TRUE(EmptyMaildropThroughPop3(user));
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 100U);
    std::string differences;
    size_t index = 0;
    for (const fs::path& file : files) {
        const std::string label = fs::relative(file, CorpusDir()).string();
        SCOPED_TRACE(label);
        const fs::path work = m_dir / std::to_string(index++);
        fs::create_directories(work);
        const std::string message = WithCrLf(ReadFile(file));
        ASSERT_TRUE(DeliverToMaildir(user.maildir, message));
        { std::ofstream(work / "message.eml", std::ios::binary) << message; }
        std::string json;
        ReadBack(work, json);
        { std::ofstream(work / "library.json", std::ios::binary) << json; }
        const std::string command =
            "python3 " + ShellQuote((SourceTree() / "tests/support/mime_reference.py").string()) +
            " compare " + ShellQuote((work / "message.eml").string()) + " " +
            ShellQuote((work / "library.json").string()) + " " +
            ShellQuote((CorpusDir() / "ALLOWED.tsv").string()) + " " + ShellQuote(label) + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            differences.append(buffer.data(), n);
        }
        pclose(pipe);
    }
    EXPECT_EQ(differences, "") << "differences not listed in tests/data/corpus/ALLOWED.tsv";
}

}  // namespace
}  // namespace Korvel::Test
