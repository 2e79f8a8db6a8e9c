// Which files the file layer opens: never blocking on a FIFO or device, only
// regular files for reading; and paths given in UTF-8, used as they stand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/File.h"

namespace Korvel::Platform {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

class FileType : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-filetype-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

struct TypeCase {
    const char* label;
    const char* mode;
    int error;  // 0: opens
};

class FifoOpen : public FileType, public testing::WithParamInterface<TypeCase> {};

// Nobody is at the other end of the FIFO: a blocking open would wait for ever.
TEST_P(FifoOpen, NeverBlocks) {
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = SteadyClock::now();
    int error = -1;
    File file = OpenFile(fifo.c_str(), GetParam().mode, error);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(file.IsOpen(), GetParam().error == 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FifoOpen,
                         testing::Values(TypeCase{"Read", "rb", EACCES},
                                         TypeCase{"ReadUpdate", "r+b", EACCES},
                                         TypeCase{"Write", "wb", ENXIO},
                                         TypeCase{"Append", "ab", ENXIO}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileType, OnlyRegularFilesAreOpenedForReading) {
    int error = -1;
    EXPECT_FALSE(OpenFile("/dev/null", "rb", error).IsOpen());
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(OpenFile(m_dir.c_str(), "rb", error).IsOpen());
    EXPECT_EQ(error, EACCES);
    // Writing to a device stays possible (a trace to /dev/null, say).
    File sink = OpenFile("/dev/null", "wb", error);
    EXPECT_TRUE(sink.IsOpen());
    EXPECT_EQ(error, 0);
}

TEST_F(FileType, ARegularFileOpenedWithoutBlockingReadsAndWritesAsUsual) {
    const std::string path = PathOf("plain.bin");
    int error = -1;
    {
        File out = OpenFile(path.c_str(), "wb", error);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_EQ(out.Write("abc", 3), 3U);
    }
    File in = OpenFile(path.c_str(), "rb", error);
    ASSERT_TRUE(in.IsOpen());
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 3U);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

// "café" has no CP932 form: its UTF-8 path is used as it stands, never "caf?".
TEST_F(FileType, Utf8PathsAreUsedAsTheyStand) {
    const std::string real = PathOf("caf\xC3\xA9.txt");
    std::ofstream(PathOf("caf?.txt")) << "decoy";
    std::ofstream(real) << "real";
    int error = -1;
    File file = OpenFileUtf8(real, "rb", error);
    ASSERT_TRUE(file.IsOpen());
    char buffer[8] = {};
    EXPECT_EQ(std::string(buffer, file.Read(buffer, sizeof buffer)), "real");
    EXPECT_EQ(CheckFileAccessUtf8(real, FileAccess::Read), 0);
    EXPECT_EQ(FileSizeUtf8(real), 4);
    EXPECT_EQ(CheckFileAccessUtf8(PathOf("caf\xC3\xA8.txt"), FileAccess::Exists), ENOENT);
    EXPECT_FALSE(FileSizeUtf8(PathOf("missing")).has_value());
}

}  // namespace
}  // namespace Korvel::Platform
