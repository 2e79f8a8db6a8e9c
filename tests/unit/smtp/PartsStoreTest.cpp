// The part store apart from the wire: the statuses of SendMultiMessage,
// AttachImage, CancelMultiMessage and CancelAllMessage, the arguments they take
// over, the refusal of values that would break a part header, file errors (a
// read-only file is accepted, an unreadable one refused, also for an ordinary
// user), and that a failure leaves the store as it was.
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "smtp/SmtpEngineAccess.h"
#include "smtp/SmtpPartEncoding.h"
#include "support/RunUnprivileged.h"

namespace Korvel {
namespace {

namespace fs = std::filesystem;

const std::string kText121 = "ME121 初期化されていません。";
const std::string kText151 = "ME151 ファイルにアクセス権限がありません。";
const std::string kText152 = "ME152 ファイル名（DocInFileName）の指定に誤りがあります。";
const std::string kText153 = "ME153 プロパティ（DocInput）が空です。";
const std::string kText192 = "ME192 マルチパートの番号の指定に誤りがあります。";
const std::string kText193 = "ME193 パラメータのデータ型が不正です。";

class PartStore : public testing::Test {
  protected:
    PartStore() {
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        m_dir = fs::temp_directory_path() /
                ("korvel-store-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // An ordinary user must reach the files of the permission tests.
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        engine().EnterState(SmtpSessionState::Connected);
        smtp.SetDocInType(tkDocInFileName);
    }
    ~PartStore() override {
        engine().EnterState(SmtpSessionState::Closed);
        SetMessageBoxHandler({});
        Platform::SetFileFaultHook({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    SmtpCore& engine() { return *SmtpEngineAccess::Engine(smtp); }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    /// SendMultiMessage of the file `path`.
    int16_t AddFile(const std::string& path, Smtp::OptionalString type = std::nullopt,
                    Smtp::OptionalString encoding = std::nullopt) {
        smtp.SetDocInFileName(path);
        int16_t number = 0;
        return smtp.SendMultiMessage(number, std::move(type), std::move(encoding));
    }

    /// The header block of part `slot` as lines.
    std::vector<std::string> HeaderOf(int slot) {
        std::vector<std::string> lines;
        const CString& block = engine().m_PartHeaders[slot];
        const char* text = block;
        for (int at = 0; at < block.GetLength() && text[at] != '\0';) {
            lines.emplace_back(text + at);
            at += static_cast<int>(lines.back().size()) + 1;
        }
        return lines;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    fs::path m_dir;
};

TEST_F(PartStore, EveryOperationNeedsTheConnection) {
    const std::string path = WriteFile("a.bin", "abc");
    engine().EnterState(SmtpSessionState::Closed);
    smtp.SetDocInFileName(path);
    int16_t number = 0;
    const std::vector<std::pair<const char*, std::function<int16_t()>>> operations = {
        {"SendMultiMessage", [&] { return smtp.SendMultiMessage(number); }},
        {"AttachImage", [&] { return smtp.AttachImage(path, "id"); }},
        {"CancelMultiMessage", [&] { return smtp.CancelMultiMessage(1); }},
        {"CancelAllMessage", [&] { return smtp.CancelAllMessage(); }},
    };
    for (const auto& [label, operation] : operations) {
        shown.clear();
        EXPECT_EQ(operation(), 121) << label;
        EXPECT_EQ(shown, std::vector<std::string>{kText121}) << label;
    }
    EXPECT_EQ(engine().m_sPartNum, 0);
}

TEST_F(PartStore, APartGetsTheNextNumberWhateverTheCallerHeld) {
    smtp.SetDocInFileName(WriteFile("a.bin", "abc"));
    int16_t number = 7;
    ASSERT_EQ(smtp.SendMultiMessage(number), 0);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(smtp.SendMultiMessage(number), 0);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(engine().m_sAttachCount, 2);
    EXPECT_EQ(engine().m_bMime, 1);
}

TEST_F(PartStore, NumbersOutsideTheStoreAreRefused) {
    ASSERT_EQ(AddFile(WriteFile("a.bin", "abc")), 0);
    for (const int16_t number : {0, 2, -1}) {
        shown.clear();
        EXPECT_EQ(smtp.CancelMultiMessage(number), 192) << number;
        EXPECT_EQ(shown, std::vector<std::string>{kText192});
    }
    EXPECT_EQ(engine().m_sPartNum, 1);
    EXPECT_EQ(smtp.CancelAllMessage(), 0);
    EXPECT_EQ(engine().m_sPartNum, 0);
    EXPECT_EQ(engine().m_bMime, 0);
}

TEST_F(PartStore, TheEncodingArgumentIsTakenOnlyInItsExactForm) {
    const std::string path = WriteFile("a.bin", "abc");
    const struct {
        const char* given;
        int32_t expected;
    } cases[] = {
        {"quoted-printable", 1}, {"Base64", 1}, {"base64", 0}, {"QUOTED-PRINTABLE", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(AddFile(path, std::nullopt, c.given), 0) << c.given;
        EXPECT_EQ(engine().m_ContentTransferEncoding, c.expected) << c.given;
        EXPECT_EQ(HeaderOf(engine().m_sPartNum - 1)[1],
                  c.expected == 0 ? "Content-Transfer-Encoding: base64"
                                  : "Content-Transfer-Encoding: quoted-printable")
            << c.given;
    }
    EXPECT_EQ(smtp.ContentTransferEncoding(), tkCTEBase64) << "the property is not touched";
}

TEST_F(PartStore, AGivenContentTypeStaysForLaterPartsAndImages) {
    const std::string path = WriteFile("a.bin", "abc");
    ASSERT_EQ(AddFile(path, "application/x-first"), 0);
    ASSERT_EQ(AddFile(path), 0);
    ASSERT_EQ(smtp.AttachImage(WriteFile("pic.png", "PNG"), "pic"), 0);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(HeaderOf(slot)[0].rfind("Content-Type: application/x-first; Charset=US-ASCII", 0),
                  0U)
            << slot;
    }
    EXPECT_FALSE(smtp.ContentType()) << "the property is not touched";
    smtp.SetContentType("");
    ASSERT_EQ(smtp.AttachImage(WriteFile("pic.png", "PNG"), ""), 0);
    EXPECT_EQ(HeaderOf(3), (std::vector<std::string>{"Content-Type: image/png; name=\"pic.png\"",
                                                     "Content-Transfer-Encoding: base64"}))
        << "no Content-ID line for an empty id";
    EXPECT_EQ(engine().m_sImageCount, 2);
}

TEST_F(PartStore, ThePartSizeIsItsHeaderAndItsEncodedCharacters) {
    const std::string path = WriteFile("blob.xyzzy", std::string(4096, 'z'));
    ASSERT_EQ(AddFile(path), 0);
    EXPECT_EQ(engine().m_lPartSize[0], engine().m_PartHeaders[0].GetLength() + 71 * 76 + 68);
    EXPECT_EQ(engine().m_PartDataLength[0], 0U) << "Base64 is encoded while it is sent";
    EXPECT_TRUE(engine().m_PartFile[0].IsOpen());
    EXPECT_EQ(engine().m_PartFileLength[0], 4096U);
    // Quoted-printable: "=7A" for none of them, 75 characters and a soft break a line.
    ASSERT_EQ(AddFile(path, std::nullopt, "quoted-printable"), 0);
    EXPECT_EQ(engine().m_lPartSize[1],
              engine().m_PartHeaders[1].GetLength() + 4096 / 75 * 76 + 4096 % 75);
    EXPECT_EQ(engine().m_PartDataLength[1], 0U) << "quoted-printable is encoded while it is sent";
    EXPECT_TRUE(engine().m_PartFile[1].IsOpen());
}

struct RefusalCase {
    const char* label;
    std::function<int16_t(Smtp&, const std::string& path)> call;
    std::string message;
};

class Refusals : public PartStore, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, LeaveTheStoreAsItWas) {
    const std::string path = WriteFile("a.bin", "abc");
    ASSERT_EQ(AddFile(path), 0);
    const CString header = engine().m_PartHeaders[0];
    shown.clear();
    EXPECT_NE(GetParam().call(smtp, path), 0);
    EXPECT_EQ(shown, std::vector<std::string>{GetParam().message});
    EXPECT_EQ(engine().m_sPartNum, 1);
    EXPECT_EQ(engine().m_sAttachCount + engine().m_sImageCount, 1);
    EXPECT_EQ(engine().m_PartHeaders[0], header);
    EXPECT_TRUE(engine().m_PartHeaders[1].IsEmpty());
    EXPECT_EQ(engine().m_pPartData[1], nullptr);
}

int16_t AddWith(Smtp& smtp, Smtp::OptionalString type) {
    int16_t number = 0;
    return smtp.SendMultiMessage(number, std::move(type));
}

INSTANTIATE_TEST_SUITE_P(
    Store, Refusals,
    testing::Values(RefusalCase{"EmptyDocInput",
                                [](Smtp& smtp, const std::string&) {
                                    smtp.SetDocInType(tkDocInProperty);
                                    smtp.SetDocInput("");
                                    return AddWith(smtp, std::nullopt);
                                },
                                kText153},
                    RefusalCase{"EmptyFileName",
                                [](Smtp& smtp, const std::string&) {
                                    smtp.SetDocInFileName("");
                                    return AddWith(smtp, std::nullopt);
                                },
                                kText152},
                    RefusalCase{"MissingFile",
                                [](Smtp& smtp, const std::string& path) {
                                    smtp.SetDocInFileName(path + ".missing");
                                    return AddWith(smtp, std::nullopt);
                                },
                                kText152},
                    RefusalCase{"MissingImage",
                                [](Smtp& smtp, const std::string& path) {
                                    return smtp.AttachImage(path + ".missing", "id");
                                },
                                kText152},
                    RefusalCase{
                        "EmptyImageName",
                        [](Smtp& smtp, const std::string&) { return smtp.AttachImage("", "id"); },
                        kText152},
                    RefusalCase{"ContentTypeWithLineBreak",
                                [](Smtp& smtp, const std::string&) {
                                    return AddWith(smtp, "text/plain\r\nX-Injected: 1");
                                },
                                kText193},
                    RefusalCase{"ContentTypePropertyWithLineBreak",
                                [](Smtp& smtp, const std::string&) {
                                    smtp.SetContentType("image/png\nX-Injected: 1");
                                    return smtp.AttachImage("pic.png", "id");
                                },
                                kText193},
                    RefusalCase{"DescriptionWithLineBreak",
                                [](Smtp& smtp, const std::string&) {
                                    smtp.SetContentDescription("one\rtwo");
                                    return AddWith(smtp, std::nullopt);
                                },
                                kText193},
                    RefusalCase{"FileNameWithLineBreak",
                                [](Smtp& smtp, const std::string& path) {
                                    smtp.SetDocInFileName(path + "\nX-Injected: 1");
                                    return AddWith(smtp, std::nullopt);
                                },
                                kText193},
                    RefusalCase{"ContentIdWithAngleBracket",
                                [](Smtp& smtp, const std::string& path) {
                                    return smtp.AttachImage(path, "a>b");
                                },
                                kText193},
                    RefusalCase{"ContentIdWithLineBreak",
                                [](Smtp& smtp, const std::string& path) {
                                    return smtp.AttachImage(path, "a\r\nContent-Type: text/html");
                                },
                                kText193}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PartStore, AnUnsafeContentTypeIsNotTakenOver) {
    ASSERT_EQ(AddFile(WriteFile("a.bin", "abc"), "application/x-kept"), 0);
    EXPECT_EQ(AddFile(WriteFile("b.bin", "abc"), "text/plain\r\n"), 193);
    EXPECT_EQ(std::string(engine().m_ContentType), "application/x-kept");
}

TEST_F(PartStore, FileErrorsAtOpenGiveTheirStatusAndNumber) {
    const std::string path = WriteFile("a.bin", "abc");
    const struct {
        int error;
        int16_t status;
        std::string message;
    } cases[] = {
        {EACCES, 151, kText151},
        {ENOENT, 152, kText152},
        {EIO, 155, "ME155 ファイルの読み込み時にエラーが発生しました。（5)"},
    };
    for (const auto& c : cases) {
        Platform::SetFileFaultHook([&](std::string_view, Platform::FileOperation operation) {
            return operation == Platform::FileOperation::Open ? c.error : 0;
        });
        shown.clear();
        EXPECT_EQ(AddFile(path), c.status) << c.error;
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
        EXPECT_EQ(smtp.LastOSError(), c.error);
        EXPECT_EQ(smtp.AttachImage(path, "id"), c.status) << c.error;
    }
    EXPECT_EQ(engine().m_sPartNum, 0);
}

// Root reads every file, so the permission checks run as an ordinary user; a
// child that is still root fails instead of passing for nothing.
TEST_F(PartStore, AReadOnlyFileIsTakenAndAnUnreadableOneRefusedForAnOrdinaryUser) {
    const std::string readOnly = WriteFile("read-only.bin", "abc");
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string writeOnly = WriteFile("write-only.bin", "abc");
    fs::permissions(writeOnly,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);

    const int result = Testing::RunUnprivileged([&] {
        std::vector<std::string> messages;
        SetMessageBoxHandler([&](const std::string& text, int32_t) { messages.push_back(text); });
        Smtp child;
        SmtpEngineAccess::Engine(child)->EnterState(SmtpSessionState::Connected);
        child.SetDocInType(tkDocInFileName);
        child.SetDocInFileName(readOnly);
        int16_t number = 0;
        if (child.SendMultiMessage(number) != 0 || child.AttachImage(readOnly, "id") != 0) {
            return 1;
        }
        child.SetDocInFileName(writeOnly);
        if (child.SendMultiMessage(number) != 151 || child.AttachImage(writeOnly, "id") != 151) {
            return 2;
        }
        if (messages != std::vector<std::string>{kText151, kText151}) {
            return 3;
        }
        SmtpEngineAccess::Engine(child)->EnterState(SmtpSessionState::Closed);
        return SmtpEngineAccess::Engine(child)->m_sPartNum == 2 ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
}

// The file is kept open, not read: removing it or cancelling the part is safe.
TEST_F(PartStore, ABase64AttachmentKeepsItsFileOpenUntilSentOrCancelled) {
    constexpr size_t kSize = 20U * 1024 * 1024;
    const std::string path = WriteFile("large.xyzzy", std::string(kSize, '\x5a'));
    ASSERT_EQ(AddFile(path), 0);
    ASSERT_EQ(AddFile(WriteFile("b.xyzzy", "abc")), 0);
    EXPECT_EQ(engine().m_PartDataLength[0], 0U) << "no data held";
    EXPECT_EQ(engine().m_PartFileLength[0], kSize);
    EXPECT_EQ(engine().m_lPartSize[0],
              engine().m_PartHeaders[0].GetLength() + Base64PartCharacters(kSize));
    ASSERT_EQ(smtp.CancelMultiMessage(1), 0);
    EXPECT_EQ(engine().m_PartFileLength[0], 3U) << "the second part moved down with its file";
    EXPECT_TRUE(engine().m_PartFile[0].IsOpen());
    EXPECT_FALSE(engine().m_PartFile[1].IsOpen());
    ASSERT_EQ(smtp.CancelAllMessage(), 0);
    EXPECT_FALSE(engine().m_PartFile[0].IsOpen());
}

}  // namespace
}  // namespace Korvel
