// Received files: names from a message reduced to one safe component, generated
// part names, and the writer that stays inside its folder and never follows a link.
#include "foundation/received/ReceivedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ContentTypes.h"

namespace Korvel::ReceivedFiles {
namespace {

namespace fs = std::filesystem;

// 表 is a three-byte UTF-8 character; none of its bytes is below 0x80.
const std::string kHyo = "表";

std::string Repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

struct NameCase {
    const char* label;
    std::string name;
    std::string expected;
};

class SafeNames : public testing::TestWithParam<NameCase> {};

TEST_P(SafeNames, ReduceToOneComponentOrFallBack) {
    EXPECT_EQ(SafeFileName(GetParam().name, "PART0001.txt"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeNames,
    testing::Values(
        NameCase{"plain", "a.pdf", "a.pdf"}, NameCase{"backslashPath", "..\\x\\y.txt", "y.txt"},
        NameCase{"slashPath", "../y.txt", "y.txt"}, NameCase{"absolute", "/etc/passwd", "passwd"},
        NameCase{"mixedSeparators", "a/b\\c", "c"}, NameCase{"dot", ".", "PART0001.txt"},
        NameCase{"dotDot", "..", "PART0001.txt"},
        NameCase{"dotDotAfterPath", "x/..", "PART0001.txt"}, NameCase{"empty", "", "PART0001.txt"},
        NameCase{"trailingSeparator", "dir/", "PART0001.txt"},
        NameCase{"controlByte", "a\x01.txt", "PART0001.txt"},
        NameCase{"lineFeed", "a\n.txt", "PART0001.txt"},
        NameCase{"delete", "a\x7F", "PART0001.txt"},
        NameCase{"multiByteNameKept", kHyo + ".txt", kHyo + ".txt"},
        NameCase{"multiByteAfterPath", "x\\" + kHyo, kHyo},
        NameCase{"emojiAndAccents", "d/Grüße 😀.txt", "Grüße 😀.txt"},
        // 85 characters of three bytes are 255 bytes, the longest name kept.
        NameCase{"longestUtf8Name", Repeated(kHyo, 85), Repeated(kHyo, 85)},
        NameCase{"utf8NameTooLong", Repeated(kHyo, 86), "PART0001.txt"},
        NameCase{"dotsInsideAName", "a..b", "a..b"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(GeneratedNames, TableExtensionOrTheSubtype) {
    const auto ext = Platform::ExtensionOfContentType("image/jpeg");
    ASSERT_TRUE(ext.has_value());
    EXPECT_EQ(GeneratedPartName(1, "IMAGE/JPEG", "jpeg"), "PART0001." + *ext);
    EXPECT_EQ(GeneratedPartName(12, "X-KORVEL/UNKNOWN", "unknown"), "PART0012.unknown");
    EXPECT_EQ(GeneratedPartName(3, "MULTIPART/ALTERNATIVE", "alternative"), "PART0003.alternative");
    EXPECT_EQ(GeneratedPartName(99, "", ""), "PART0099");  // no extension: no dot
    // A generated name built from a hostile subtype is still reduced.
    EXPECT_EQ(SafeFileName("", GeneratedPartName(1, "A/../../x", "../../x")), "x");
}

class WriterTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-received-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_prefix = m_dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
    std::string m_prefix;
};

TEST_F(WriterTest, WritesBytesAndEngineTextAsTheyCame) {
    Writer w;
    ASSERT_EQ(w.OpenInFolder(m_prefix, "a.bin"), 0);
    const std::string binary("\x00\x95\xFF\r\n", 5);
    EXPECT_TRUE(w.Write(binary, Content::kBytes));
    EXPECT_EQ(w.Close(), 0);
    EXPECT_EQ(Read(m_dir / "a.bin"), binary);

    // Engine text is UTF-8 already: written as it stands, under its UTF-8 name.
    Writer t;
    ASSERT_EQ(t.OpenInFolder(m_prefix, kHyo + ".txt"), 0);
    EXPECT_TRUE(t.Write("x日本", Content::kEngineText));
    EXPECT_TRUE(t.Write(" Grüße 😀\r\n", Content::kEngineText));
    EXPECT_EQ(t.Close(), 0);
    EXPECT_EQ(Read(m_dir / "表.txt"), "x日本 Grüße 😀\r\n");
}

TEST_F(WriterTest, APrefixWithoutSeparatorIsGluedToTheName) {
    fs::create_directory(m_dir / "sub");
    Writer w;
    ASSERT_EQ(w.OpenInFolder((m_dir / "sub").string(), "a.txt"), 0);
    EXPECT_EQ(w.Close(), 0);
    EXPECT_TRUE(fs::exists(m_dir / "suba.txt"));
}

TEST_F(WriterTest, APlantedLinkIsNotFollowed) {
    const fs::path outside = m_dir / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_directory(m_dir / "out");
    fs::create_symlink(outside, m_dir / "out" / "y.txt");
    Writer w;
    EXPECT_EQ(w.OpenInFolder((m_dir / "out").string() + "/", "y.txt"), ELOOP);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(Read(outside), "keep");
}

TEST_F(WriterTest, NamesThatAreNotOneComponentAreRefused) {
    Writer w;
    EXPECT_EQ(w.OpenInFolder(m_prefix, "../x"), EINVAL);
    EXPECT_EQ(w.OpenInFolder(m_prefix, ".."), EINVAL);
    EXPECT_EQ(w.OpenInFolder(m_prefix, ""), EINVAL);
}

TEST_F(WriterTest, APlantedFifoOrFolderIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder");
    Writer w;
    EXPECT_NE(w.OpenInFolder(m_prefix, "pipe"), 0);
    EXPECT_EQ(w.OpenInFolder(m_prefix, "folder"), EACCES);
    EXPECT_EQ(w.OpenInFolder(m_prefix + "missing/", "a"), ENOENT);
}

TEST_F(WriterTest, AFailedWriteReportsItsErrorNumber) {
    Platform::SetFileFaultHook([](std::string_view, Platform::FileOperation op) {
        return op == Platform::FileOperation::Write ? ENOSPC : 0;
    });
    Writer w;
    ASSERT_EQ(w.OpenInFolder(m_prefix, "full"), 0);
    EXPECT_FALSE(w.Write("abc", Content::kBytes));
    EXPECT_EQ(w.LastError(), ENOSPC);
    Platform::SetFileFaultHook(nullptr);
}

}  // namespace
}  // namespace Korvel::ReceivedFiles
