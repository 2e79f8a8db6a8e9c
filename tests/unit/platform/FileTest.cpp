#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunUnprivileged.h"

namespace Korvel::Platform {
namespace {

namespace fs = std::filesystem;

class FileLayer : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    void TearDown() override {
        SetFileFaultHook(nullptr);
        fs::remove_all(m_dir);
    }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

TEST_F(FileLayer, WritesAndReadsBytesUnchanged) {
    const std::string path = PathOf("data.bin");
    const std::string bytes("line1\r\nline2\n\0end", 17);
    int error = -1;
    {
        File file = OpenFile(path.c_str(), "wb", error);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(error, 0);
        EXPECT_EQ(file.Write(bytes.data(), bytes.size()), bytes.size());
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(Contents(path), bytes);
    File file = OpenFile(path.c_str(), "r", error);
    ASSERT_TRUE(file.IsOpen());
    std::array<char, 64> line{};
    ASSERT_NE(file.ReadLine(line.data(), static_cast<int>(line.size())), nullptr);
    EXPECT_STREQ(line.data(), "line1\r\n");
    EXPECT_TRUE(file.Seek(0));
    std::string all(64, '\0');
    all.resize(file.Read(all.data(), all.size()));
    EXPECT_EQ(all, bytes);
    EXPECT_EQ(FileSize(path.c_str()), 17);
}

TEST_F(FileLayer, AppendModeAddsToTheEnd) {
    const std::string path = PathOf("log.txt");
    int error = 0;
    for (const char* piece : {"one ", "two"}) {
        File file = OpenFile(path.c_str(), "ab", error);
        ASSERT_TRUE(file.IsOpen());
        file.Write(piece, std::char_traits<char>::length(piece));
    }
    EXPECT_EQ(Contents(path), "one two");
}

TEST_F(FileLayer, Utf8PathsReachTheFileSystemAsTheyStand) {
    const std::string utf8Path = PathOf("日本.txt");
    int error = 0;
    File file = OpenFile(utf8Path.c_str(), "w", error);
    ASSERT_TRUE(file.IsOpen());
    file.Close();
    EXPECT_TRUE(fs::exists(m_dir / "日本.txt"));
    EXPECT_EQ(CheckFileAccess(utf8Path.c_str(), FileAccess::Exists), 0);
    EXPECT_EQ(RemoveFile(utf8Path.c_str()), 0);
    EXPECT_FALSE(fs::exists(m_dir / "日本.txt"));
}

TEST_F(FileLayer, FailedOpensReportTheErrorNumber) {
    fs::create_directory(m_dir / "sub");
    struct {
        const char* label;
        std::string path;
        const char* mode;
        int expected;
    } const cases[] = {
        {"missingFile", PathOf("missing.txt"), "rb", ENOENT},
        {"missingFolder", PathOf("no/such/file"), "wb", ENOENT},
        {"directoryForReading", PathOf("sub"), "rb", EACCES},
        {"directoryForWriting", PathOf("sub"), "wb", EACCES},
        {"directoryForAppending", PathOf("sub"), "ab", EACCES},
        {"badMode", PathOf("x"), "q", EINVAL},
    };
    for (const auto& c : cases) {
        errno = 0;
        int error = 0;
        const File file = OpenFile(c.path.c_str(), c.mode, error);
        EXPECT_FALSE(file.IsOpen()) << c.label;
        EXPECT_EQ(error, c.expected) << c.label;
        EXPECT_EQ(errno, c.expected) << c.label;
    }
    int error = 0;
    EXPECT_FALSE(OpenFile(nullptr, "rb", error).IsOpen());
    EXPECT_EQ(error, EINVAL);
}

TEST_F(FileLayer, PermissionDeniedForAnOrdinaryUser) {
    const std::string readOnly = PathOf("read-only.txt");
    std::ofstream(readOnly) << "x";
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string secret = PathOf("secret.txt");
    std::ofstream(secret) << "x";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

    const int result = Testing::RunUnprivileged([&] {
        int error = 0;
        if (OpenFile(readOnly.c_str(), "wb", error).IsOpen() || error != EACCES) {
            return 1;
        }
        if (OpenFile(secret.c_str(), "rb", error).IsOpen() || error != EACCES) {
            return 2;
        }
        if (AppendToFile(readOnly.c_str(), "x", 1, kPrivateFilePermissions) != EACCES) {
            return 3;
        }
        if (CheckFileAccess(readOnly.c_str(), FileAccess::Write) != EACCES ||
            CheckFileAccess(readOnly.c_str(), FileAccess::Read) != 0) {
            return 4;
        }
        return OpenFile(readOnly.c_str(), "rb", error).IsOpen() ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(FileLayer, AppendToFileCreatesWithTheGivenMode) {
    const std::string path = PathOf("private.log");
    const mode_t oldMask = umask(022);
    EXPECT_EQ(AppendToFile(path.c_str(), "ab", 2, kPrivateFilePermissions), 0);
    EXPECT_EQ(AppendToFile(path.c_str(), "cd", 2, kPrivateFilePermissions), 0);
    umask(oldMask);
    EXPECT_EQ(Contents(path), "abcd");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(m_dir / "dir");
    EXPECT_EQ(AppendToFile(PathOf("dir").c_str(), "x", 1, kPrivateFilePermissions), EACCES);
    EXPECT_EQ(AppendToFile(PathOf("none/x").c_str(), "x", 1, kPrivateFilePermissions), ENOENT);
}

TEST_F(FileLayer, FaultHookFailsTheChosenOperations) {
    const std::string path = PathOf("disk-full.txt");
    SetFileFaultHook([&](std::string_view pathUtf8, FileOperation operation) {
        if (pathUtf8 != path) {
            return 0;
        }
        return operation == FileOperation::Write    ? ENOSPC
               : operation == FileOperation::Append ? EACCES
                                                    : 0;
    });
    int error = 0;
    File file = OpenFile(path.c_str(), "wb", error);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write("abc", 3), 0U);
    EXPECT_EQ(file.LastError(), ENOSPC);
    EXPECT_EQ(AppendToFile(path.c_str(), "x", 1, kPrivateFilePermissions), EACCES);
    EXPECT_EQ(AppendToFile(PathOf("other").c_str(), "x", 1, kPrivateFilePermissions), 0);

    SetFileFaultHook([](std::string_view, FileOperation operation) {
        return operation == FileOperation::Open ? EACCES : 0;
    });
    EXPECT_FALSE(OpenFile(path.c_str(), "rb", error).IsOpen());
    EXPECT_EQ(error, EACCES);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(OpenFile(path.c_str(), "rb", error).IsOpen());
}

TEST(FileObject, ClosedFileIsHarmless) {
    File file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(nullptr, 0), 0U);
    EXPECT_EQ(file.Write("x", 1), 0U);
    EXPECT_EQ(file.LastError(), EBADF);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_TRUE(file.AtEnd());
    EXPECT_EQ(file.Close(), 0);
}

}  // namespace
}  // namespace Korvel::Platform
