// The received table: one message per charset (tests/data/charsets/received,
// written by make.py: UTF-8, ISO-8859-1/2/5/7/15, windows-1250/1251/1252, KOI8-R,
// KOI8-U, GB2312, GBK, GB18030, Big5, EUC-KR, Shift_JIS, CP932, EUC-JP,
// ISO-2022-JP, ISO-2022-JP-2), each with an RFC 2047 Subject (B and Q words), a
// From name, a text body (8bit, quoted-printable or Base64) and an attachment with
// an RFC 2231 name, placed in Dovecot and read back by the library's own Pop3 and
// Imap4 (one session each for the whole table). Every decoded header, Mail field,
// text file and attachment name must be the exact Unicode text Python's email
// (policy=default) reads from the same file, and that must be what make.py wrote.
// tables.py compares and prints one line per difference: row, field, reader, what
// it got and what was expected.
#include <korvel/Platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

std::vector<fs::path> ReceivedFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(DataDir() / "received", ec)) {
        if (entry.path().extension() == ".eml") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReceivedTable, EveryCharsetReadsBackAsPythonReadsIt) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    SetMessageBoxHandler([](const std::string&, int32_t) {});
    const std::vector<fs::path> files = ReceivedFiles();
    ASSERT_GE(files.size(), 21U) << (DataDir() / "received");
    std::string pattern = (fs::temp_directory_path() / "korvel-charsets-received-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path work = pattern;
    const MailUser& user = MaildropUser("charsrecv");
    ASSERT_TRUE(EmptyMaildropThroughPop3(user));

    std::vector<std::string> table;
    for (const fs::path& file : files) {
        ASSERT_TRUE(DeliverToMaildir(user.maildir, ReadFile(file))) << file;
        table.push_back("{\"row\": " + JsonString(file.stem().string()) +
                        ", \"message\": " + JsonString(file.string()) + "}");
    }
    ReadBackAndCompare("received", user, work, table, {});
    SetMessageBoxHandler({});
    if (!testing::Test::HasFailure()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
}

}  // namespace
}  // namespace Korvel::Test::Charsets
