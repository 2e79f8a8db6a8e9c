#include "foundation/StatusMessages.h"

#include <korvel/Platform.h>
#include <korvel/Values.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/StringResources.h"

namespace Korvel {
namespace {

enum class Placeholder { kNone, kNumber, kText };

struct Message {
    int32_t id;
    const char* text;  // UTF-8, as the message table holds it
    Placeholder placeholder;
};

// Every status number with its text, written out independently of the table the
// library compiles in.
// clang-format off
const Message kMessages[] = {
    {101, "ME101 既に初期化されています。", Placeholder::kNone},
    {102, "ME102 ＴＣＰ／ＩＰの初期化に失敗しました。", Placeholder::kNone},
    {103, "ME103 ソケットの生成に失敗しました。（%d）", Placeholder::kNumber},
    {104, "ME104 ホスト名の指定に誤りがあります。", Placeholder::kNone},
    {105, "ME105 ポート・ナンバーの指定に誤りがあります。", Placeholder::kNone},
    {106, "ME106 ホスト（RemoteHost）との接続に失敗しました。（%d）", Placeholder::kNumber},
    {107, "ME107 ソケットの生成に失敗しました。", Placeholder::kNone},
    {108, "ME108 ホスト（RemoteHost）との接続に失敗しました。", Placeholder::kNone},
    {111, "ME111 受信中にエラーが発生しました。（%d）", Placeholder::kNumber},
    {112, "ME112 送信中にエラーが発生しました。（%d）", Placeholder::kNumber},
    {121, "ME121 初期化されていません。", Placeholder::kNone},
    {133, "ME133 終了処理に失敗しました。", Placeholder::kNone},
    {151, "ME151 ファイルにアクセス権限がありません。", Placeholder::kNone},
    {152, "ME152 ファイル名（DocInFileName）の指定に誤りがあります。", Placeholder::kNone},
    {153, "ME153 プロパティ（DocInput）が空です。", Placeholder::kNone},
    {155, "ME155 ファイルの読み込み時にエラーが発生しました。（%d)", Placeholder::kNumber},
    {161, "ME161 ホスト（RemoteHost）からの応答がありません。", Placeholder::kNone},
    {171, "ME171 ドメイン（DomainAddress）が指定されていません。", Placeholder::kNone},
    {172, "ME172 発信者（From）が指定されていません。", Placeholder::kNone},
    {173, "ME173 送付先（To）が指定されていません。", Placeholder::kNone},
    {174, "ME174 ドメイン（DomainAddress）の指定に誤りがあります。", Placeholder::kNone},
    {175, "ME175 発信者(From)の指定に誤りがあります。", Placeholder::kNone},
    {176, "ME176 送付先（From, Cc, Bcc)の指定に誤りがあります。", Placeholder::kNone},
    {177, "ME177 メールの送付に失敗しました。（サーバー返却値:%d）", Placeholder::kNumber},
    {181, "ME181 宛先（%s）は、存在しません。", Placeholder::kText},
    {191, "ME191 マルチパートで設定できる最大数をオーバーしました。", Placeholder::kNone},
    {192, "ME192 マルチパートの番号の指定に誤りがあります。", Placeholder::kNone},
    {193, "ME193 パラメータのデータ型が不正です。", Placeholder::kNone},
    {194, "ME194 認証されませんでした。", Placeholder::kNone},
    {200, "ME200 メモリ不足です。", Placeholder::kNone},
    {211, "ME211 システム・ステータスまたはシステム・ヘルプの応答", Placeholder::kNone},
    {221, "ME221 コネクションのクローズ", Placeholder::kNone},
    {250, "ME250 リスエストされたコマンドを正常に終了しました。", Placeholder::kNone},
    {251, "ME251 メールの宛て先として指定されたユーザはローカルに存在しません。応答に指定した宛て先に転送します。", Placeholder::kNone},
    {252, "ME252 VRFYコマンドでのユーザーの確認はできません。ユーザーはローカルに存在しません。しかし、メールの転送は可能です。", Placeholder::kNone},
    {314, "ME214 ヘルプ・メッセージ、コマンドの使用法について", Placeholder::kNone},
    {320, "ME220 パラメータに指定されるドメイン名のサーバの準備完了", Placeholder::kNone},
    {354, "ME354 メールのデータの入力を開始してください。最後は、<CR><LF>.<CR><LF>で終了してください。", Placeholder::kNone},
    {421, "ME421 このホストのメール・サービスは動作していません。TCPコネクションを切断します。メール転送中にサーバーがシャットダウンされました。", Placeholder::kNone},
    {450, "ME450 リクエストされたコマンドは実行できませんでした。メールボックスのビジィが原因です。", Placeholder::kNone},
    {451, "ME451 ローカル・エラーのために指定のコマンドが実行できませんでした。", Placeholder::kNone},
    {452, "ME452 リクエストされたコマンドは実行されませんでした。ファイル・システムの容量不足です。", Placeholder::kNone},
    {500, "ME500 コマンドの文法エラーです。コマンド・ラインが長すぎる可能性があります。", Placeholder::kNone},
    {501, "ME501 指定のコマンドのパラメータ・エラーです。", Placeholder::kNone},
    {502, "ME502 指定のコマンドはサポートしていません。", Placeholder::kNone},
    {503, "ME503 コマンドの実行順序に問題があります。", Placeholder::kNone},
    {504, "ME504 指定のコマンドのパラメータはサポートしていません。", Placeholder::kNone},
    {550, "ME550 宛て先のメールボックスがないなどの理由で指定のコマンドは実行されませんでした。", Placeholder::kNone},
    {551, "ME551 指定された宛て先のユーザーは、このホストに存在しません。別のパスに転送してください。", Placeholder::kNone},
    {552, "ME552 ファイル・システムの問題で、指定のコマンドは実行できませんでした。", Placeholder::kNone},
    {553, "ME553 宛て先のメールボックス名に問題があるために指定のコマンドは実行できませんでした。", Placeholder::kNone},
    {554, "ME554 メールの転送処理に失敗しました。", Placeholder::kNone},
    {601, "ME601 TLSの接続処理（ハンドシェイク）に失敗しました。", Placeholder::kNone},
    {602, "ME602 サーバーの証明書を信頼できません。", Placeholder::kNone},
    {603, "ME603 サーバーの証明書がホスト名（RemoteHost）と一致しません。", Placeholder::kNone},
    {604, "ME604 サーバーがSTARTTLSに対応していません。", Placeholder::kNone},
    {605, "ME605 サーバーがSTARTTLSを拒否しました。（サーバー返却値:%d）", Placeholder::kNumber},
    {606, "ME606 STARTTLSの応答の後に不正なデータを受信しました。", Placeholder::kNone},
    {611, "ME611 指定の認証方式（SmtpAuthType）にサーバーが対応していません。", Placeholder::kNone},
    {612, "ME612 TLSを使わない接続では、この認証方式は使えません。", Placeholder::kNone},
    {613, "ME613 サーバーの認証（SCRAMの署名）を確認できませんでした。", Placeholder::kNone},
    {614, "ME614 サーバーがアクセストークンを拒否しました。", Placeholder::kNone},
    {621,
     "ME621 サーバーがSMTPUTF8に対応していないため、ASCII以外の文字を含むアドレスには送信できません。",
     Placeholder::kNone},
    {701, "ME701 処理が取り消されました。", Placeholder::kNone},
    {1101, "PE1101 既に初期化されています。", Placeholder::kNone},
    {1102, "PE1102 ＴＣＰ／ＩＰの初期化に失敗しました。", Placeholder::kNone},
    {1103, "PE1103 ソケットの生成に失敗しました。（%d）", Placeholder::kNumber},
    {1104, "PE1104 ホスト名の指定に誤りがあります。", Placeholder::kNone},
    {1105, "PE1105 ポート・ナンバーの指定に誤りがあります。", Placeholder::kNone},
    {1106, "PE1106 ホスト（RemoteHost）との接続に失敗しました。（%d）", Placeholder::kNumber},
    {1107, "PE1107 ソケットの生成に失敗しました。", Placeholder::kNone},
    {1108, "PE1108 ホスト（RemoteHost）との接続に失敗しました。", Placeholder::kNone},
    {1111, "PE1111 受信中にエラーが発生しました。(%d）", Placeholder::kNumber},
    {1112, "PE1112 送信中にエラーが発生しました。（%d）", Placeholder::kNumber},
    {1121, "PE1121 初期化されていません。", Placeholder::kNone},
    {1122, "PE1122 既にユーザー承認が行われています。", Placeholder::kNone},
    {1123, "PE1123 ユーザーIDの指定誤り、または認証不能です。", Placeholder::kNone},
    {1124, "PE1124 ユーザー名またはパスワードの指定に誤りがあります。", Placeholder::kNone},
    {1131, "PE1131 ユーザー承認が行われていません。", Placeholder::kNone},
    {1132, "PE1132 メイルのリストを取得できませんでした。", Placeholder::kNone},
    {1133, "PE1133 終了処理に失敗しました。", Placeholder::kNone},
    {1141, "PE1141 メッセージ番号に誤りがあります。", Placeholder::kNone},
    {1142, "PE1142 メールを取得できませんでした。", Placeholder::kNone},
    {1143, "PE1143 メールのヘッダを取得できませんでした。", Placeholder::kNone},
    {1144, "PE1144 分割メールを取得するための情報が不足しています。\r\nListMessageIDまたはListMailメソッドを呼び出した後、\r\n再度実行してください。", Placeholder::kNone},
    {1145, "PE1145 分割メールの一部がまだ未着のため、メールを取得できません。", Placeholder::kNone},
    {1151, "PE1151 ファイルにアクセス権限がありません。", Placeholder::kNone},
    {1152, "PE1152 ファイル名（DocOutFileName）の指定に誤りがあります。", Placeholder::kNone},
    {1153, "PE1153 ディスクが一杯のため、ファイルに書き込めません。", Placeholder::kNone},
    {1154, "PE1154 ファイルの書き込みエラーが発生しました。（%d)", Placeholder::kNumber},
    {1155, "PE1155 パス名（DocOutFilePath）の指定に誤りがあります。", Placeholder::kNone},
    {1156, "PE1156 サーバのメールが壊れているため、受信したメールが壊れている可能性があります。", Placeholder::kNone},
    {1161, "PE1161 ホスト（RemoteHost）からの応答がありません。", Placeholder::kNone},
    {1171, "PE1171 メモリ不足です。", Placeholder::kNone},
    {1172, "PE1172 MIMEバージョンタグがありません。", Placeholder::kNone},
    {1173, "PE1173 APOP認証に失敗しました", Placeholder::kNone},
    {1174, "PE1174 出力ファイルをオープンできません。", Placeholder::kNone},
    {1175, "PE1175 UIDL結果が不正です。", Placeholder::kNone},
    {1176, "PE1176 該当する添付ファイルが存在しません。", Placeholder::kNone},
    {1177, "PE1177 ", Placeholder::kNone},
    {1201, "PE1201 TLSの接続処理（ハンドシェイク）に失敗しました。", Placeholder::kNone},
    {1202, "PE1202 サーバーの証明書を信頼できません。", Placeholder::kNone},
    {1203, "PE1203 サーバーの証明書がホスト名（RemoteHost）と一致しません。", Placeholder::kNone},
    {1204, "PE1204 サーバーがSTLSに対応していません。", Placeholder::kNone},
    {1205, "PE1205 サーバーがSTLSを拒否しました。", Placeholder::kNone},
    {1206, "PE1206 STLSの応答の後に不正なデータを受信しました。", Placeholder::kNone},
    {1211, "PE1211 指定の認証方式（AuthType）にサーバーが対応していません。", Placeholder::kNone},
    {1212, "PE1212 TLSを使わない接続では、この認証方式は使えません。", Placeholder::kNone},
    {1213, "PE1213 サーバーの認証（SCRAMの署名）を確認できませんでした。", Placeholder::kNone},
    {1214, "PE1214 サーバーがアクセストークンを拒否しました。", Placeholder::kNone},
    {1301, "PE1301 処理が取り消されました。", Placeholder::kNone},
    {2001, "IM001 すでにサーバーに接続されています。", Placeholder::kNone},
    {2002, "IM002 RemoteHostが不正です", Placeholder::kNone},
    {2003, "IM003 RemotePortが不正です。", Placeholder::kNone},
    {2004, "IM004 socket初期化に失敗(%d)", Placeholder::kNumber},
    {2005, "IM005 socketバージョンが違います。", Placeholder::kNone},
    {2006, "IM006 socket生成エラー(%d)", Placeholder::kNumber},
    {2007, "IM007 サーバーのアドレスが取得できません。(%d)", Placeholder::kNumber},
    {2008, "IM008 サーバー接続に失敗(%d)", Placeholder::kNumber},
    {2009, "IM009 送信失敗(%d)", Placeholder::kNumber},
    {2010, "IM010 受信失敗(%d)", Placeholder::kNumber},
    {2011, "IM011 サーバーがBAD応答を返しました。", Placeholder::kNone},
    {2012, "IM012 サーバーがNG応答を返しました。", Placeholder::kNone},
    {2013, "IM013 サーバーがNO応答を返しました。", Placeholder::kNone},
    {2014, "IM014 通信バッファサイズの上限に達しました。", Placeholder::kNone},
    {2015, "IM015 ListMailFormatの指定が不正です。", Placeholder::kNone},
    {2016, "IM016 メモリ不足です。", Placeholder::kNone},
    {2017, "IM017 メールの本文が空です。", Placeholder::kNone},
    {2018, "IM018 サーバーからに応答に期待した値（サイズ）が見つかりません。", Placeholder::kNone},
    {2019, "IM019 メール本文の形式を解読できません。", Placeholder::kNone},
    {2020, "IM020 メールのパート番号が正しくありません。", Placeholder::kNone},
    {2021, "IM021 メッセージIDが不正または存在しません。", Placeholder::kNone},
    {2022, "IM022 ファイルが開けません。", Placeholder::kNone},
    {2023, "IM023 ファイルの書込みでエラーが発生しました。", Placeholder::kNone},
    {2024, "IM024 Content-Typeの指定がありません。", Placeholder::kNone},
    {2025, "IM025 message/partialで指定される分割メールではありません。", Placeholder::kNone},
    {2026, "IM026 分割メールの総数が不正。", Placeholder::kNone},
    {2027, "IM027 分割メールの番号が不正", Placeholder::kNone},
    {2028, "IM028 サーバーの応答から要求したデータを読み取れません。", Placeholder::kNone},
    {2029, "IM029 サーバーが送信データを待たずにコマンドを完了しました。データは送信されていません。",
     Placeholder::kNone},
    {2030,
     "IM030 他のメールにも削除フラグが付いているため、分割メールは削除フラグを付けたまま残しました。",
     Placeholder::kNone},
    {2031,
     "IM031 サーバーがこの操作に必要な機能（MOVE、UIDPLUS、CONDSTORE）に対応していません。",
     Placeholder::kNone},
    {2101, "IM101 TLSの接続処理（ハンドシェイク）に失敗しました。", Placeholder::kNone},
    {2102, "IM102 サーバーの証明書を信頼できません。", Placeholder::kNone},
    {2103, "IM103 サーバーの証明書がホスト名（RemoteHost）と一致しません。", Placeholder::kNone},
    {2104, "IM104 サーバーがSTARTTLSに対応していません。", Placeholder::kNone},
    {2105, "IM105 サーバーがSTARTTLSを拒否しました。", Placeholder::kNone},
    {2106, "IM106 STARTTLSの応答の後に不正なデータを受信しました。", Placeholder::kNone},
    {2111, "IM111 指定の認証方式にサーバーが対応していません。", Placeholder::kNone},
    {2112, "IM112 TLSを使わない接続では、この認証方式は使えません。", Placeholder::kNone},
    {2113, "IM113 サーバーの認証（SCRAMの署名）を確認できませんでした。", Placeholder::kNone},
    {2114, "IM114 サーバーがアクセストークンを拒否しました。", Placeholder::kNone},
    {2201, "IM201 処理が取り消されました。", Placeholder::kNone},
};
// clang-format on

struct Shown {
    std::string text;
    int32_t style;
};

/// Installs a message-box handler that records every box.
class CapturingMessageBox : public testing::Test {
  protected:
    void SetUp() override {
        SetMessageBoxHandler([this](const std::string& text, int32_t style) {
            m_shown.push_back({text, style});
        });
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    /// The one box shown since the last call, or a failure.
    Shown TakeOne() {
        EXPECT_EQ(m_shown.size(), 1U);
        Shown one = m_shown.empty() ? Shown{"<nothing shown>", -1} : m_shown.front();
        m_shown.clear();
        return one;
    }

    std::vector<Shown> m_shown;
};

/// `text` with its placeholder replaced as the message box shows it.
std::string Filled(const Message& m, const std::string& number, const std::string& text) {
    std::string filled = m.text;
    if (m.placeholder == Placeholder::kNone) {
        return filled;
    }
    const size_t at = filled.find(m.placeholder == Placeholder::kNumber ? "%d" : "%s");
    return filled.replace(at, 2, m.placeholder == Placeholder::kNumber ? number : text);
}

bool IsImapNumber(int32_t id) {
    return (id >= 2001 && id <= 2031) || (id >= 2101 && id <= 2114) || id == 2201;
}

TEST(StatusMessageTable, HoldsExactlyTheListedNumbers) {
    const auto table = Platform::MessageTable();
    ASSERT_EQ(table.size(), std::size(kMessages));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<int32_t>(table[i].id), kMessages[i].id);
        EXPECT_STREQ(table[i].textUtf8, kMessages[i].text) << kMessages[i].id;
    }
}

TEST_F(CapturingMessageBox, EveryEngineMessageIsShownWithItsPlaceholderFilled) {
    for (const Message& m : kMessages) {
        if (IsImapNumber(m.id)) {
            continue;
        }
        const char* address = m.placeholder == Placeholder::kText ? "user@example.jp" : nullptr;
        StatusMessages::ShowEngineMessage(tkErrorMessageOn, m.id, 10061, kMsgBoxIconExclamation,
                                          address);
        const Shown shown = TakeOne();
        EXPECT_EQ(shown.text, Filled(m, "10061", "user@example.jp")) << m.id;
        EXPECT_EQ(shown.style, 48) << m.id;
    }
}

TEST_F(CapturingMessageBox, EveryImapMessageIsShownWithItsPlaceholderFilled) {
    for (const Message& m : kMessages) {
        if (!IsImapNumber(m.id)) {
            continue;
        }
        StatusMessages::ShowImapMessage(tkErrorMessageOn, m.id, 10061, 0);
        const Shown shown = TakeOne();
        EXPECT_EQ(shown.text, Filled(m, "10061", "")) << m.id;
        EXPECT_EQ(shown.style, 0x2000) << m.id;
    }
}

TEST_F(CapturingMessageBox, NothingIsShownWhenTheSettingIsOff) {
    for (const Message& m : kMessages) {
        StatusMessages::ShowEngineMessage(tkErrorMessageOff, m.id, 1, kMsgBoxIconExclamation, "x");
        StatusMessages::ShowImapMessage(tkErrorMessageOff, m.id, 1, 0);
    }
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(CapturingMessageBox, EnginesShowForAnyNonzeroSettingImapOnlyForOne) {
    struct {
        int32_t setting;
        bool engineShows;
        bool imapShows;
    } const cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {-1, true, false}};
    for (const auto& c : cases) {
        StatusMessages::ShowEngineMessage(c.setting, 104, 0, kMsgBoxIconExclamation);
        EXPECT_EQ(m_shown.size(), c.engineShows ? 1U : 0U) << c.setting;
        m_shown.clear();
        StatusMessages::ShowImapMessage(c.setting, 2002, std::nullopt, 0);
        EXPECT_EQ(m_shown.size(), c.imapShows ? 1U : 0U) << c.setting;
        m_shown.clear();
    }
}

TEST_F(CapturingMessageBox, ConnectFailuresShowTheSocketError) {
    StatusMessages::ShowEngineMessage(1, 104, 0, kMsgBoxIconExclamation);
    EXPECT_EQ(TakeOne().text, "ME104 ホスト名の指定に誤りがあります。");
    StatusMessages::ShowEngineMessage(1, 106, 10061, kMsgBoxIconExclamation);
    EXPECT_EQ(TakeOne().text, "ME106 ホスト（RemoteHost）との接続に失敗しました。（10061）");
    StatusMessages::ShowEngineMessage(1, 1106, -1, kMsgBoxIconExclamation);
    EXPECT_EQ(TakeOne().text, "PE1106 ホスト（RemoteHost）との接続に失敗しました。（-1）");
    StatusMessages::ShowImapMessage(1, 2008, 10061, 0);
    EXPECT_EQ(TakeOne().text, "IM008 サーバー接続に失敗(10061)");
}

TEST_F(CapturingMessageBox, ImapErrWithoutArgumentShowsTheSocketErrorForSocketSteps) {
    struct {
        int32_t id;
        const char* expected;
    } const cases[] = {
        {2004, "IM004 socket初期化に失敗(10054)"},
        {2005, "IM005 socketバージョンが違います。"},
        {2006, "IM006 socket生成エラー(10054)"},
        {2007, "IM007 サーバーのアドレスが取得できません。(10054)"},
        {2008, "IM008 サーバー接続に失敗(10054)"},
        {2009, "IM009 送信失敗(10054)"},
        {2010, "IM010 受信失敗(10054)"},
        {2013, "IM013 サーバーがNO応答を返しました。"},
        // Outside the socket steps a "%d" without an argument shows 0.
        {103, "ME103 ソケットの生成に失敗しました。（0）"},
    };
    for (const auto& c : cases) {
        StatusMessages::ShowImapMessage(1, c.id, std::nullopt, 10054);
        EXPECT_EQ(TakeOne().text, c.expected) << c.id;
    }
    // A time-out leaves -1 as the socket error.
    StatusMessages::ShowImapMessage(1, 2010, std::nullopt, -1);
    EXPECT_EQ(TakeOne().text, "IM010 受信失敗(-1)");
}

TEST_F(CapturingMessageBox, Message1144KeepsItsLineBreaks) {
    StatusMessages::ShowEngineMessage(1, 1144, 0, kMsgBoxIconExclamation);
    EXPECT_EQ(TakeOne().text,
              "PE1144 分割メールを取得するための情報が不足しています。\r\n"
              "ListMessageIDまたはListMailメソッドを呼び出した後、\r\n"
              "再度実行してください。");
}

TEST_F(CapturingMessageBox, Message181WithoutATextShowsAnEmptyAddress) {
    StatusMessages::ShowEngineMessage(1, 181, 550, kMsgBoxIconExclamation, nullptr);
    EXPECT_EQ(TakeOne().text, "ME181 宛先（）は、存在しません。");
}

TEST_F(CapturingMessageBox, ALongAddressIsCutAtTheBuffer) {
    const std::string address(2000, 'a');
    const MessageBuffer text = StatusMessages::EngineText(181, 0, address.c_str());
    EXPECT_EQ(std::string(text.data()).size(), kMessageBufferSize - 1);
    StatusMessages::ShowEngineMessage(1, 181, 0, kMsgBoxIconExclamation, address.c_str());
    const std::string shown = TakeOne().text;
    EXPECT_EQ(shown.rfind("ME181 宛先（aaa", 0), 0U);
    EXPECT_EQ(shown.find("存在"), std::string::npos);
}

TEST_F(CapturingMessageBox, ImapTextsAreCutAt191BytesOnACharacterBoundary) {
    // ME421 is far longer than 191 bytes; the IMAP buffer keeps 191 at most (as
    // much Japanese text as the 127 Shift-JIS bytes of old), and the cut never
    // leaves part of a character.
    const ImapMessageBuffer text = StatusMessages::ImapText(421, std::nullopt, 0);
    const std::string utf8 = text.data();
    EXPECT_GE(utf8.size(), 189U);
    EXPECT_LE(utf8.size(), 191U);
    EXPECT_TRUE(Platform::IsValidUtf8(utf8));
    EXPECT_GE(Platform::Utf8ToCp932(utf8).size(), 126U);
    EXPECT_EQ(std::string(StatusMessages::ImapText(101, std::nullopt, 0).data()),
              kMessages[0].text);  // not cut
}

TEST_F(CapturingMessageBox, UnknownNumbersShowATextThatNamesThem) {
    struct {
        int32_t id;
        const char* expected;
    } const cases[] = {
        {999, "Status 999: no message text for this number."},
        {214, "Status 214: no message text for this number."},
        {-3, "Status -3: no message text for this number."},
    };
    for (const auto& c : cases) {
        StatusMessages::ShowEngineMessage(1, c.id, 7, kMsgBoxIconExclamation);
        EXPECT_EQ(TakeOne().text, c.expected) << c.id;
        StatusMessages::ShowImapMessage(1, c.id, 7, 0);
        EXPECT_EQ(TakeOne().text, c.expected) << c.id;
    }
}

TEST_F(CapturingMessageBox, StatusZeroHasNoMessage) {
    MessageBuffer buffer{};
    buffer.fill('x');
    EXPECT_EQ(StatusMessages::LoadText(0, buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    StatusMessages::ShowEngineMessage(1, 0, 0, kMsgBoxIconExclamation);
    StatusMessages::ShowImapMessage(1, 0, std::nullopt, 0);
    EXPECT_TRUE(m_shown.empty());
}

TEST(StatusMessageFormat, FillsPlaceholdersAndKeepsOtherPercentSigns) {
    struct {
        const char* text;
        MessageArgument argument;
        const char* expected;
    } const cases[] = {
        {"no placeholder", {5, "x"}, "no placeholder"},
        {"n=%d.", {-42, nullptr}, "n=-42."},
        {"to %s!", {1, "a@b"}, "to a@b!"},
        {"to %s!", {1, nullptr}, "to !"},
        {"100% %x %", {1, nullptr}, "100% %x %"},
        {"%d%d", {7, nullptr}, "77"},
        {"", {1, nullptr}, ""},
    };
    for (const auto& c : cases) {
        MessageBuffer out{};
        const int length = StatusMessages::FormatText(c.text, c.argument, out);
        EXPECT_STREQ(out.data(), c.expected) << c.text;
        EXPECT_EQ(length, static_cast<int>(std::char_traits<char>::length(c.expected)));
    }
    MessageBuffer out{};
    out.fill('x');
    EXPECT_EQ(StatusMessages::FormatText(nullptr, {}, out), 0);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace Korvel
