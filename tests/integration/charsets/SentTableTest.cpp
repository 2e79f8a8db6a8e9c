// The sent table: every text of tests/data/charsets/sent.tsv (Latin with accents,
// Greek, Cyrillic, Arabic, Hebrew, Korean, Chinese, Thai, emoji with ZWJ sequences
// and flags, combining marks, the CP932-only Japanese characters, plain and
// half-width Japanese, Japanese with emoji) sent through the real Postfix with Smtp
// as Subject, From name, text body and attachment file name (Base64 and
// quoted-printable by turns), one message per row on one connection, delivered by
// Dovecot and read back
//   - by Python's email (policy=default), Perl Email::MIME and MIME-tools, and GMime;
//   - from the raw message: each field labelled ISO-2022-JP where JIS X 0208
//     holds the text, UTF-8 elsewhere;
//   - by the library's own Pop3 and Imap4, one session each for the whole table.
// Every reader must give back exactly the text sent (half-width katakana widened).
// tables.py compares and prints one line per difference: row, field, reader,
// what it got and what was expected.
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CharsetTables.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"

namespace Korvel::Test::Charsets {
namespace {

namespace fs = std::filesystem;

/// 600 pseudo-random bytes of the seed, without CR and LF: Email::MIME gives back a
/// quoted-printable "=0A" as CR LF, which is right for text but not for these bytes.
std::string AttachmentBytes(uint32_t seed) {
    std::string bytes = RandomBytes(600, seed);
    std::replace(bytes.begin(), bytes.end(), '\n', 'n');
    std::replace(bytes.begin(), bytes.end(), '\r', 'r');
    return bytes;
}

class SentTable : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        std::string pattern = (fs::temp_directory_path() / "korvel-charsets-sent-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work = pattern;
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        if (!work.empty() && !HasFailure()) {
            fs::remove_all(work, ignored);
        }
    }

    /// Sends every row on one connection; returns the rows sent, noting failures.
    std::vector<SentRow> SendAll(const std::vector<SentRow>& rows, const std::string& token) {
        Smtp smtp;
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(20000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        std::vector<SentRow> sent;
        if (const int16_t status = smtp.Connect(); status != 0) {
            failures.push_back("smtp: Connect: " + std::to_string(status));
            return sent;
        }
        uint32_t seed = 1;
        for (const SentRow& row : rows) {
            const fs::path dir = work / "files" / row.row;
            fs::create_directories(dir);
            const fs::path file = dir / (row.text + ".bin");
            std::ofstream(file, std::ios::binary) << AttachmentBytes(seed++);
            attachments[row.row] = file;
            // Every other row in quoted-printable: the body (where it goes out as
            // UTF-8) and the attachment, which Base64 carries otherwise.
            smtp.SetContentTransferEncoding(seed % 2 == 0 ? tkCTEQP : tkCTEBase64);
            smtp.SetSubject(row.text);
            smtp.SetFromName(row.name);
            smtp.SetHeader(std::string(kRowField) + ": " + row.row + "\r\nX-Korvel-Test: " + token);
            smtp.SetDocInType(tkDocInFileName);
            smtp.SetDocInFileName(file.string());
            int16_t number = 0;
            int16_t status = smtp.SendMultiMessage(number, std::nullopt);
            smtp.SetDocInType(tkDocInProperty);
            smtp.SetDocInput(row.text + "\r\n");
            if (status == 0) {
                status = smtp.SendMessage();
            } else {
                smtp.CancelAllMessage();
            }
            if (status != 0) {
                failures.push_back(row.row + ": send: smtp: status " + std::to_string(status) +
                                   " " + testing::PrintToString(shown));
                shown.clear();
                continue;
            }
            sent.push_back(row);
        }
        smtp.Quit();
        return sent;
    }

    static const MailUser& Recipient() { return MaildropUser("charsent"); }

    fs::path work;
    std::vector<std::string> shown;
    std::vector<std::string> failures;
    std::map<std::string, fs::path> attachments;
};

TEST_F(SentTable, EveryTextReadsBackExactlyInEveryReader) {
    const std::vector<SentRow> rows = SentRows();
    ASSERT_GE(rows.size(), 20U) << (DataDir() / "sent.tsv");
    ASSERT_TRUE(EmptyMaildropThroughPop3(Recipient()));
    const MaildirSnapshot before = SnapshotMaildir(Recipient().maildir);
    const std::string token = "korvel-charsets-" + std::to_string(::getpid());
    const std::vector<SentRow> sent = SendAll(rows, token);

    const auto delivered = WaitForNewMessages(Recipient().maildir, before, sent.size());
    ASSERT_TRUE(delivered) << "fewer than " << sent.size() << " messages arrived\n"
                           << Lines(failures);
    std::vector<std::string> table;
    for (const SentRow& row : sent) {
        const std::string marker = std::string(kRowField) + ": " + row.row + "\r\n";
        fs::path path;
        for (const std::string& message : *delivered) {
            if (message.find(marker) != std::string::npos &&
                message.find(token) != std::string::npos) {
                path = work / (row.row + ".eml");
                std::ofstream(path, std::ios::binary) << message;
            }
        }
        if (path.empty()) {
            failures.push_back(row.row + ": delivery: not delivered");
            continue;
        }
        table.push_back(
            "{\"row\": " + JsonString(row.row) + ", \"message\": " + JsonString(path.string()) +
            ", \"expected\": " + JsonString(row.textBack) + ", \"expected_name\": " +
            JsonString(row.nameBack) + ", \"wire\": " + JsonString(row.wire) +
            ", \"attachment_file\": " + JsonString(attachments[row.row].string()) + "}");
    }
    ReadBackAndCompare("sent", Recipient(), work, table, failures);
}

TEST(CharsetTables, ReadersAndComparisonsAreKnownGoodOnMessagesBuiltByHand) {
    // The data are what make.py writes; every sent row built by hand with the
    // encodings its wire charset calls for reads back exactly in every reader;
    // Python reads each received file as make.py meant; one wrong character, a
    // wrong reading or the wrong charset on the wire is reported by row and field.
    const std::string differences = RunTables("selfcheck");
    if (!differences.empty()) {
        ADD_FAILURE() << differences;
    }
}

}  // namespace
}  // namespace Korvel::Test::Charsets
