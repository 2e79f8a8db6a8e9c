// FetchMailAttachment against scripted servers: the part header and data steps,
// FLAGS before the data literal, files named by the part (reduced to their last
// component, never through a planted link), the DocOutFileName and generated
// fallbacks, Result for tkDocOutProperty, NIL parts, empty parts, file errors,
// names and text in charsets beyond Japanese, and host paths with characters
// CP932 lacks, opened as the host gave them.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MessagesFixture.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

class AttachmentTest : public MessagesTest {
  protected:
    AttachmentTest() {
        static std::atomic<int> counter{0};
        m_dir =
            std::filesystem::temp_directory_path() /
            ("korvel-imap-parts-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_dir / "out");
    }
    ~AttachmentTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    /// The two steps of fetching part `part` of message 1: its MIME header, then
    /// its data in a response that reports \Seen first.
    static Script PartDialogue(const std::string& mimeHeader, const std::string& data,
                               int part = 2) {
        const std::string p = std::to_string(part);
        Script script = Greeted();
        script.Expect("tk2 FETCH 1 (BODY[" + p + ".MIME])\r\n")
            .Send("* 1 FETCH (BODY[" + p + ".MIME] " + Literal(mimeHeader) + ")\r\n")
            .SendLine("tk2 OK done")
            .Expect("tk3 FETCH 1 (BODY[" + p + "])\r\n")
            .Send("* 1 FETCH (FLAGS (\\Seen) BODY[" + p + "] " + Literal(data) + ")\r\n")
            .SendLine("tk3 OK done");
        return script;
    }

    std::string Read(const std::filesystem::path& path) const { return ReadFile(path); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "out")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    void UseOutputFolder(const std::string& suffix = "") {
        imap.SetDocOutFilePath((m_dir / "out").string() + suffix);
    }

    std::filesystem::path m_dir;
};

struct FileCase {
    const char* label;
    std::string mimeHeader;
    std::string data;
    std::string docOutFileName;
    std::string file;     // the file written in the output folder
    std::string content;  // its bytes
};

class AttachmentFile : public AttachmentTest, public testing::WithParamInterface<FileCase> {};

TEST_P(AttachmentFile, WritesTheDecodedPart) {
    Start(PartDialogue(GetParam().mimeHeader, GetParam().data));
    UseOutputFolder();
    if (!GetParam().docOutFileName.empty()) {
        imap.SetDocOutFileName(GetParam().docOutFileName);
    }
    ASSERT_EQ(imap.FetchMailAttachment(1, 2), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{GetParam().file});
    EXPECT_EQ(Read(m_dir / "out" / GetParam().file), GetParam().content);
    // The path of the file as written: the folder and the name actually used.
    EXPECT_EQ(imap.SavedFilePath(), (m_dir / "out" / GetParam().file).string());
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, AttachmentFile,
    testing::Values(
        FileCase{"base64 named by the type",
                 "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "QUJD\r\nREVG\r\n", "", "a.pdf", "ABCDEF"},
        FileCase{"a name that climbs out of the folder",
                 "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;"
                 " filename=\"../../x.exe\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                 "TVo=", "", "x.exe", "MZ"},
        FileCase{"a Japanese encoded-word name, quoted-printable",
                 "Content-Type: text/plain; name=\"=?ISO-2022-JP?B?GyRCJWElYhsoQi50eHQ=?=\"\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                 "a=3Db=\r\nc\r\n", "", "メモ.txt", "a=bc\r\n"},
        FileCase{"ISO-2022-JP text written as UTF-8",
                 "Content-Type: text/plain; charset=ISO-2022-JP; name=\"j.txt\"\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n\r\n",
                 "\x1b$BF|K\\\x1b(B\r\n", "", "j.txt", "日本\r\n"},
        FileCase{"UTF-8 text stays UTF-8",
                 "Content-Type: text/plain; charset=utf-8; name=\"u.txt\"\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\n",
                 "日本\r\n", "", "u.txt", "日本\r\n"},
        // text and names in charsets beyond Japanese: written as UTF-8
        FileCase{"KOI8-R text and RFC 2231 file name",
                 "Content-Type: text/plain; charset=koi8-r\r\nContent-Disposition: attachment;"
                 " filename*=koi8-r''%EF%D4%DE%A3%D4.txt\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\n",
                 "\xf0\xd2\xc9\xd7\xc5\xd4\r\n", "", "Отчёт.txt", "Привет\r\n"},
        FileCase{"windows-1252 text",
                 "Content-Type: text/plain; charset=windows-1252; name=\"w.txt\"\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\n",
                 "Gr\xfc\xdf"
                 "e \x80\r\n",
                 "", "w.txt", "Grüße €\r\n"},
        // a text part's transfer decoding comes first, then its charset
        FileCase{"ISO-8859-1 text in quoted-printable",
                 "Content-Type: text/plain; charset=ISO-8859-1; name=\"q.txt\"\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                 "Caf=E9 cr=E8me\r\n", "", "q.txt", "Café crème\r\n"},
        FileCase{"ISO-2022-JP text in Base64",
                 "Content-Type: text/plain; charset=ISO-2022-JP; name=\"b.txt\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "GyRCRnxLXBsoQg0K\r\n", "", "b.txt", "日本\r\n"},
        FileCase{"Base64 text that names no charset keeps its bytes",
                 "Content-Type: text/plain; name=\"g.gif\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "R0lGOD/p", "", "g.gif", "GIF8\x3F\xE9"},
        FileCase{"8-bit text that names no charset is read as Shift-JIS",
                 "Content-Type: text/plain; name=\"s.txt\"\r\n"
                 "Content-Transfer-Encoding: 8bit\r\n\r\n",
                 "\x93\xFA\x96\x7B\r\n", "", "s.txt", "日本\r\n"},
        FileCase{"a picture that names a charset is not converted",
                 "Content-Type: image/png; charset=ISO-8859-1; name=\"p.png\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "6ek=", "", "p.png", "\xE9\xE9"},
        FileCase{"an emoji encoded-word name",
                 "Content-Type: application/octet-stream;"
                 " name=\"=?UTF-8?B?8J+TjiBub3Rlcy50eHQ=?=\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "eHl6", "", "📎 notes.txt", "xyz"},
        FileCase{"no name: DocOutFileName",
                 "Content-Type: application/octet-stream\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n",
                 "eHl6", "saved.bin", "saved.bin", "xyz"},
        FileCase{
            "unusable name and no DocOutFileName: generated",
            "Content-Type: image/png; name=\"..\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
            "eHl6", "", "PART0002.png", "xyz"},
        FileCase{"no header at all: a generated name without a dot", "\r\n", "abc", "", "PART0002",
                 "abc"},
        FileCase{
            "empty part writes an empty file",
            "Content-Type: text/plain; name=\"e.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
            "", "", "e.txt", ""}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.label; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// "café-📎": a folder named in characters Shift-JIS lacks; the file must land in
// it, and never in a folder of another name.
const std::string kCafeClip = "caf\xC3\xA9-\xF0\x9F\x93\x8E";

struct HostPathCase {
    const char* label;
    std::string mimeHeader;
    std::string docOutFileName;
    std::string file;  // the file written in the café-📎 folder
};

class AttachmentHostPath : public AttachmentTest,
                           public testing::WithParamInterface<HostPathCase> {};

TEST_P(AttachmentHostPath, FolderCp932CannotHoldIsOpenedAsGiven) {
    const std::filesystem::path folder = m_dir / "out" / kCafeClip;
    std::filesystem::create_directory(folder);
    Start(PartDialogue(GetParam().mimeHeader, "eHl6"));
    imap.SetDocOutFilePath(folder.string());
    imap.SetDocOutFileName(GetParam().docOutFileName);
    ASSERT_EQ(imap.FetchMailAttachment(1, 2), 0) << imap.LastOSError();
    EXPECT_EQ(Files(), std::vector<std::string>{kCafeClip}) << "a second folder was made";
    EXPECT_EQ(Read(folder / GetParam().file), "xyz");
    EXPECT_EQ(imap.DocOutFilePath(), folder.string());
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, AttachmentHostPath,
    testing::Values(HostPathCase{"named by the part",
                                 "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n",
                                 "", "a.pdf"},
                    // the host's own file name (no part name), which CP932 cannot hold either
                    HostPathCase{"the host's DocOutFileName",
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n",
                                 "\xF0\x9F\x93\x8E.bin", "\xF0\x9F\x93\x8E.bin"},
                    // A part name that cannot be used gives way to DocOutFileName reduced to its
                    // last component: a name the engine makes from its CP932 text (here one that
                    // CP932 holds), written in the host's folder.
                    // the host's file name in bytes that are not UTF-8 (a Latin-1 name)
                    HostPathCase{"the host's DocOutFileName in Latin-1 bytes",
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n",
                                 "caf\xe9.bin", "caf\xe9.bin"},
                    HostPathCase{"unusable part name: the engine's DocOutFileName",
                                 "Content-Type: image/png; name=\"..\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n",
                                 "sub/見積書.bin", "見積書.bin"}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.label; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST_F(AttachmentTest, FolderWithTrailingSlashGetsNoSecond) {
    Start(PartDialogue("Content-Type: text/plain; name=\"t.txt\"\r\n\r\n", "plain\r\n"));
    UseOutputFolder("/");
    ASSERT_EQ(imap.FetchMailAttachment(1, 2), 0);
    EXPECT_EQ(Read(m_dir / "out" / "t.txt"), "plain\r\n");
    EXPECT_EQ(imap.SavedFilePath(), (m_dir / "out" / "t.txt").string());
    Finish();
}

TEST_F(AttachmentTest, PartIntoResult) {
    Start(PartDialogue(
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
        "=E6=97=A5=E6=9C=AC", 1));
    imap.SetDocOutType(tkDocOutProperty);
    ASSERT_EQ(imap.FetchMailAttachment(1, 1), 0);
    EXPECT_EQ(imap.SavedFilePath(), "");  // no file written
    // the decoded bytes reach the host as they came (here UTF-8)
    EXPECT_EQ(imap.Result(), "日本");
    EXPECT_TRUE(Files().empty());
    Finish();
}

TEST_F(AttachmentTest, NilPartAndMissingPart) {
    Start(Greeted(R"(
        C: tk2 FETCH 1 (BODY[7.MIME])
        S: * 1 FETCH (BODY[7.MIME] NIL)
        S: tk2 OK done
        C: tk3 FETCH 1 (BODY[8.MIME])
        S: tk3 OK nothing came
        C: tk4 FETCH 1 (BODY[99.MIME])
        S: * 1 FETCH (BODY[99.MIME] {0}
        S: )
        S: tk4 OK done
        C: tk5 FETCH 1 (BODY[99])
        S: * 1 FETCH (BODY[99] {0}
        S: )
        S: tk5 OK done
        C: tk6 NOOP
        S: tk6 OK
    )"));
    UseOutputFolder();
    EXPECT_EQ(imap.FetchMailAttachment(1, 7), 2020);
    EXPECT_EQ(imap.FetchMailAttachment(1, 8), 2020);
    // Empty header and empty data, as servers answer for a part the message lacks.
    EXPECT_EQ(imap.FetchMailAttachment(1, 99), 2020);
    // "BODY[0]" and below name no part: refused before sending.
    EXPECT_EQ(imap.FetchMailAttachment(1, 0), 2020);
    EXPECT_EQ(imap.FetchMailAttachment(1, -3), 2020);
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(Files().empty());
    Finish();
}

TEST_F(AttachmentTest, PlantedLinkIsNotFollowed) {
    const std::filesystem::path victim = m_dir / "victim";
    { std::ofstream(victim) << "keep"; }
    std::filesystem::create_symlink(victim, m_dir / "out" / "a.pdf");
    Start(
        PartDialogue("Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n",
                     "QUJD"));
    UseOutputFolder();
    EXPECT_EQ(imap.FetchMailAttachment(1, 2), 2022);
    EXPECT_NE(imap.LastOSError(), 0);
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_EQ(imap.SavedFilePath(), "");
    Finish();
}

TEST_F(AttachmentTest, MissingFolderGives2022WithTheErrorNumber) {
    Start(PartDialogue("Content-Type: application/pdf; name=\"a.pdf\"\r\n\r\n", "x"));
    imap.SetDocOutFilePath((m_dir / "absent").string());
    EXPECT_EQ(imap.FetchMailAttachment(1, 2), 2022);
    EXPECT_EQ(imap.LastOSError(), ENOENT);
    Finish();
}

}  // namespace
}  // namespace Korvel::Test
