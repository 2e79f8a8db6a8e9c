#include "foundation/Trace.h"

#include <korvel/Values.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

#include "platform/Clock.h"
#include "platform/File.h"
#include "support/RunUnprivileged.h"

namespace Korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

/// A fresh folder for trace files, and a clock fixed at 14:03:09 with the tick
/// counter at 123512.
class TraceFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        m_path = (m_dir / "trace.log").string();
        std::tm local{};
        local.tm_hour = 14;
        local.tm_min = 3;
        local.tm_sec = 9;
        Platform::SetClockOverride(
            {.tickCount = [this] { return m_tick; }, .localTime = [local] { return local; }});
    }
    void TearDown() override {
        Platform::SetClockOverride({});
        Platform::SetFileFaultHook(nullptr);
        fs::remove_all(m_dir);
    }
    std::string Contents() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Trace(int32_t option, std::string_view text,
               std::optional<TraceSecret> secret = std::nullopt) {
        AppendTraceEntry(option, CString(m_path.c_str()), text, secret);
    }

    fs::path m_dir;
    std::string m_path;
    uint32_t m_tick = 123512;
};

struct EntryCase {
    const char* label;
    int32_t option;
    std::string text;
    std::string expected;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.label;
}

class TraceEntries : public TraceFile, public testing::WithParamInterface<EntryCase> {};

TEST_P(TraceEntries, AreWrittenByteForByte) {
    Trace(GetParam().option, GetParam().text);
    EXPECT_EQ(Contents(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TraceEntries,
    testing::Values(
        EntryCase{"receivedLine", tkTraceToFile, "+OK", "+OK\r\n"},
        EntryCase{"receivedLineWithTime", tkTraceToFileWithTime, "+OK", "14:03:09 512 +OK\r\n"},
        EntryCase{"lineWithCrLfKept", tkTraceToFile, "* OK ready\r\n", "* OK ready\r\n"},
        EntryCase{"lineWithCrLfAndTime", tkTraceToFileWithTime, "a1 OK\r\n",
                  "14:03:09 512 a1 OK\r\n"},
        EntryCase{"justCrLfIsAnEmptyLine", tkTraceToFile, "\r\n", "\r\n"},
        EntryCase{"emptyTextIsAnEmptyLine", tkTraceToFile, "", "\r\n"},
        EntryCase{"emptyTextWithTime", tkTraceToFileWithTime, "", "14:03:09 512 \r\n"},
        EntryCase{"loneLf", tkTraceToFile, "\n", "\n\r\n"},
        EntryCase{"loneCr", tkTraceToFile, "\r", "\r\r\n"},
        EntryCase{"trailingCr", tkTraceToFile, "abc\r", "abc\r\r\n"},
        EntryCase{"trailingLf", tkTraceToFile, "abc\n", "abc\n\r\n"},
        EntryCase{"innerCrLf", tkTraceToFile, "a\r\nb", "a\r\nb\r\n"},
        EntryCase{"block", tkTraceToFile, "Subject: x\r\n\r\nbody\r\n.\r\n",
                  "Subject: x\r\n\r\nbody\r\n.\r\n"},
        EntryCase{"japaneseBytes", tkTraceToFile, "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b\r\n"},
        EntryCase{"otherNonzeroOptionHasNoStamp", 3, "x", "x\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TraceFile, StampShowsTheTickCounterModulo1000) {
    struct {
        uint32_t tick;
        const char* expected;
    } const cases[] = {{0, "14:03:09 000 x\r\n"},
                       {7, "14:03:09 007 x\r\n"},
                       {1000, "14:03:09 000 x\r\n"},
                       {4294967295U, "14:03:09 295 x\r\n"}};
    std::string all;
    for (const auto& c : cases) {
        m_tick = c.tick;
        Trace(tkTraceToFileWithTime, "x");
        all += c.expected;
    }
    EXPECT_EQ(Contents(), all);
}

TEST_F(TraceFile, StampFieldsAreZeroPadded) {
    std::tm local{};
    local.tm_hour = 0;
    local.tm_min = 5;
    local.tm_sec = 59;
    EXPECT_EQ(FormatTraceEntry(tkTraceToFileWithTime, "NOOP", std::nullopt, local, 42),
              "00:05:59 042 NOOP\r\n");
}

TEST_F(TraceFile, EntriesAppendInOrderAndACommandInTwoPiecesGivesTwo) {
    Trace(tkTraceToFile, "220 ready\r\n");
    Trace(tkTraceToFile, "HELO host");
    Trace(tkTraceToFile, "\r\n");
    Trace(tkTraceToFile, "250 ok");
    EXPECT_EQ(Contents(), "220 ready\r\nHELO host\r\n\r\n250 ok\r\n");
}

TEST_F(TraceFile, NothingIsWrittenWhenOffOrWithoutAFileName) {
    Trace(tkTraceOff, "+OK");
    EXPECT_FALSE(fs::exists(m_path));
    AppendTraceEntry(tkTraceToFile, CString(), "+OK");
    AppendTraceEntry(tkTraceToFile, CString(""), "+OK");
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(TraceFile, TheFileIsCreatedPrivate) {
    const mode_t oldMask = umask(022);
    Trace(tkTraceToFile, "+OK");
    umask(oldMask);
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TraceFile, AnExistingFileKeepsItsContents) {
    std::ofstream(m_path, std::ios::binary) << "earlier\r\n";
    Trace(tkTraceToFile, "later");
    EXPECT_EQ(Contents(), "earlier\r\nlater\r\n");
}

TEST_F(TraceFile, UnopenablePathsLoseTheEntrySilently) {
    fs::create_directory(m_dir / "folder");
    for (const std::string& path :
         {(m_dir / "missing" / "trace.log").string(), (m_dir / "folder").string()}) {
        AppendTraceEntry(tkTraceToFile, CString(path.c_str()), "+OK");
    }
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
}

TEST_F(TraceFile, AFileTheUserMayNotWriteLosesTheEntry) {
    // Root ignores file modes, so the writer runs as an ordinary user.
    std::ofstream(m_path, std::ios::binary) << "root's\r\n";
    fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    const std::string inLockedFolder = (m_dir / "new.log").string();
    const int result = Testing::RunUnprivileged([&] {
        AppendTraceEntry(tkTraceToFile, CString(m_path.c_str()), "+OK");
        AppendTraceEntry(tkTraceToFileWithTime, CString(inLockedFolder.c_str()), "+OK");
        // The entries must really have been refused, not skipped.
        return Platform::AppendToFile(m_path.c_str(), "x", 1, Platform::kPrivateFilePermissions) ==
                       EACCES
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(), "root's\r\n");
    EXPECT_FALSE(fs::exists(inLockedFolder));
}

TEST_F(TraceFile, AFailingFileLayerLosesTheEntry) {
    Platform::SetFileFaultHook([](std::string_view, Platform::FileOperation) { return ENOSPC; });
    Trace(tkTraceToFile, "+OK");
    Platform::SetFileFaultHook(nullptr);
    Trace(tkTraceToFile, "next");
    EXPECT_EQ(Contents(), "next\r\n");
}

struct SecretCase {
    const char* label;
    std::string text;
    TraceSecret secret;
    std::string expected;
    std::string secretText;  // must not reach the file
};

void PrintTo(const SecretCase& c, std::ostream* os) {
    *os << c.label;
}

class TraceSecrets : public TraceFile, public testing::WithParamInterface<SecretCase> {};

TEST_P(TraceSecrets, AreMasked) {
    Trace(tkTraceToFile, GetParam().text, GetParam().secret);
    const std::string written = Contents();
    EXPECT_EQ(written, GetParam().expected);
    if (!GetParam().secretText.empty()) {
        EXPECT_EQ(written.find(GetParam().secretText), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceSecrets,
    testing::Values(
        SecretCase{"pop3Pass", "PASS s3cret", TraceSecret::After(5), "PASS ****\r\n", "s3cret"},
        SecretCase{"pop3PassWithCrLf", "PASS s3cret\r\n", TraceSecret::After(5), "PASS ****\r\n",
                   "s3cret"},
        SecretCase{"smtpAuthPlain", "AUTH PLAIN AGFsaWNlAHMzY3JldA==", TraceSecret::After(11),
                   "AUTH PLAIN ****\r\n", "AGFsaWNlAHMzY3JldA=="},
        SecretCase{"smtpLoginPasswordLine", "czNjcmV0\r\n", TraceSecret::WholeLine(), "****\r\n",
                   "czNjcmV0"},
        SecretCase{"imapLoginQuoted", "tk3 LOGIN alice \"p w\"\r\n", TraceSecret{16, 5},
                   "tk3 LOGIN alice ****\r\n", "p w"},
        SecretCase{"imapLoginAtom", "tk3 LOGIN alice pw", TraceSecret{16, 2},
                   "tk3 LOGIN alice ****\r\n", ""},
        SecretCase{"emptyPasswordStillMasked", "PASS ", TraceSecret::After(5), "PASS ****\r\n", ""},
        SecretCase{"lengthPastTheEnd", "PASS ab\r\n", TraceSecret{5, 99}, "PASS ****\r\n", "ab"},
        SecretCase{"secondPieceUntouched", "\r\n", TraceSecret::After(5), "\r\n", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TraceFile, MaskedEntriesKeepTheStamp) {
    Trace(tkTraceToFileWithTime, "PASS s3cret", TraceSecret::After(5));
    EXPECT_EQ(Contents(), "14:03:09 512 PASS ****\r\n");
}

TEST(PendingTraceSecretTest, AppliesToOneEntryOnly) {
    PendingTraceSecret pending;
    EXPECT_FALSE(pending.Take());
    pending.Announce(TraceSecret::After(5));
    const auto taken = pending.Take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->offset, 5U);
    EXPECT_FALSE(pending.Take());
    pending.Announce(TraceSecret::WholeLine());
    pending.Clear();
    EXPECT_FALSE(pending.Take());
}

TEST(TraceRealClock, StampHasTheTimeForm) {
    const std::string entry = FormatTraceEntry(tkTraceToFileWithTime, "+OK", std::nullopt,
                                               Platform::LocalTimeNow(), Platform::GetTickCount());
    EXPECT_TRUE(
        std::regex_match(entry, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d \d{3} \+OK\r\n)")))
        << entry;
}

}  // namespace
}  // namespace Korvel
