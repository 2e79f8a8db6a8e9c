// "korvel send": sets the Smtp properties from the options, connects, sends one
// message and quits. Texts are UTF-8 in and out; the password comes from the
// environment or the terminal, never from the command line.
#include "SendCommand.h"

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Arguments.h"
#include "Common.h"
#include "Progress.h"
#include "Terminal.h"

namespace KorvelTool {

const char* const kSendHelp =
    R"(Usage: korvel send --server HOST --from ADDRESS --to ADDRESS [options]

Sends one message. Texts are UTF-8; Japanese text goes out as ISO-2022-JP.

Server and session:
  --server HOST         SMTP server name or IPv4 address (RemoteHost)
  --port N              server port, 1-32767 (RemotePort; default 25)
  --domain NAME         this client's domain for EHLO/HELO and Message-Id
                        (DomainAddress; default "localhost")
  --timeout MS          send, receive and connect time-outs in milliseconds
                        (default 30000; 0 waits without limit)
  --auth MECHANISM      plain, login, cram-md5, scram-sha-1, scram-sha-256,
                        xoauth2, oauthbearer, auto (the strongest the server
                        offers) or none (SmtpAuthType; default none). Used when
                        the server offers AUTH; plain, login and the token ones
                        only under --tls unless --clear-auth
  --user NAME           user name for AUTH (UserID). The password is read from
                        the environment variable KORVEL_PASSWORD, or asked for
                        on the terminal; it is never taken from the command line
  --token-command CMD   xoauth2, oauthbearer: the OAuth 2.0 access token is the
                        first line CMD writes (run by /bin/sh), unless the
                        environment variable KORVEL_TOKEN holds it; a token is
                        never taken from the command line (AccessToken)
  --clear-auth          let plain, login and tokens go over a connection without
                        TLS (AllowClearTextAuth)
  --trace FILE          append every line sent and received to FILE (passwords
                        masked); --trace-time adds a time stamp to each line
  --tls MODE            starttls: upgrade the connection with STARTTLS before
                        anything else is sent, and fail when the server does not
                        offer it; implicit: TLS from the first byte (port 465)
                        (Security; default: none, the session is in the clear).
                        The certificate must be trusted and issued for --server
  --cafile FILE         also trust the CA certificates in FILE, PEM (TlsCAFile)
  --insecure            do not verify the server's certificate at all
                        (TlsNoVerify); for test servers only; needs --tls

Message:
  --from ADDRESS        sender address (From; required)
  --from-name NAME      sender's display name (FromName)
  --to ADDRESS          recipient; repeatable (To)
  --cc ADDRESS          repeatable (Cc)
  --bcc ADDRESS         repeatable (Bcc; envelope only)
  --subject TEXT        (Subject)
  --body TEXT           body text (DocInput)
  --body-file FILE      body text read from a UTF-8 file, "-" for standard input
  --html                the body is HTML (BodyContentType tkHtml)
  --header LINE         an extra header line "Name: value"; repeatable (Header)
  --date                add a Date line (IncludeDate)
  --message-id          add a Message-Id line (IncludeMessageId)
  --charset WHICH       auto: Japanese text that ISO-2022-JP holds goes out as
                        ISO-2022-JP, any other non-ASCII text as UTF-8 (the
                        default); jis: always ISO-2022-JP, characters it lacks
                        become "?"; utf8: always UTF-8 (OutgoingCharset)
  --kana-noconv         do not widen half-width katakana (CharConvOpt
                        tkKanaNoConv): ISO-2022-JP has none, so each is sent as
                        a blank
  --attach FILE[:TYPE]  attach FILE, with content type TYPE (for example
                        application/pdf) or, without one, the type of its
                        extension; repeatable. Text types go out as ISO-2022-JP
                        or UTF-8 (--charset), others in Base64 (SendMultiMessage)
  --image FILE:CID      add FILE as an inline image of an HTML body, which shows
                        it as <img src="cid:CID">; repeatable (AttachImage)
  --quoted-printable    encode attachments as quoted-printable instead of Base64
  --partial             send a message larger than 48032 bytes as numbered
                        message/partial fragments (MessagePartial tkMsgPartial)

Delivery status notifications (RFC 3461):
  --notify WHEN         success, failure or both (DeliveryStatusNotify)
  --ret WHAT            hdrs or full (NotifyType; default hdrs)
  --envid ID            envelope id (EnvelopeID)

Exit status: 0 when the server accepted the message; 2 for a usage error;
otherwise the library's status number modulo 256 (statuses reach 606, which a
shell cannot show whole: 550 exits as 38). The full number and its message are
printed on standard error, in the language of the locale (LC_ALL, LC_MESSAGES
or LANG beginning with "ja": Japanese; otherwise English); below them the
message the library showed, when it belongs to another number, and what a
socket error means, for example
  korvel: status 176: ME176 The recipients (To, Cc, Bcc) are wrong.
  korvel: ME181 The recipient (nobody@example.test) does not exist.
)";

namespace {

/// Every option of the command: its own and the session options every command takes.
OptionSpec SendOptions() {
    OptionSpec spec{{"domain", "auth", "from", "from-name", "to", "cc", "bcc", "subject", "body",
                     "body-file", "header", "notify", "ret", "envid", "attach", "image", "charset"},
                    {"html", "date", "message-id", "kana-noconv", "partial", "quoted-printable"}};
    AddSessionOptions(spec);
    return spec;
}

int Usage(const std::string& problem) {
    return KorvelTool::Usage("send", problem);
}

/// FILE[:TYPE] of --attach: the type is the text after the last ":" when it looks
/// like one ("major/minor"); otherwise the whole text is the file.
std::pair<std::string, std::optional<std::string>> FileAndType(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string type = text.substr(colon + 1);
        const size_t slash = type.find('/');
        if (slash != std::string::npos && slash > 0 && slash + 1 < type.size() &&
            type.find('/', slash + 1) == std::string::npos) {
            return {text.substr(0, colon), type};
        }
    }
    return {text, std::nullopt};
}

/// FILE:CID of --image, split at the last ":"; nothing when either side is empty.
std::optional<std::pair<std::string, std::string>> FileAndContentId(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

/// The file as an absolute path: the library names a part after the text behind
/// the path's last "/", and gives a bare name none.
std::string AbsolutePath(const std::string& file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return error ? file : absolute.lexically_normal().string();
}

/// Adds the --attach and --image parts; 0 or the first failing status.
int16_t AddParts(Korvel::Smtp& smtp, const Arguments& options) {
    for (const std::string& given : options.All("attach")) {
        const auto [file, type] = FileAndType(given);
        smtp.SetDocInType(Korvel::tkDocInFileName);
        smtp.SetDocInFileName(AbsolutePath(file));
        int16_t number = 0;
        const int16_t status = smtp.SendMultiMessage(number, type.value_or(""));
        smtp.SetDocInType(Korvel::tkDocInProperty);
        if (status != 0) {
            return status;
        }
    }
    // Images take the type of their extension, not a TYPE given to --attach.
    smtp.SetContentType("");
    for (const std::string& given : options.All("image")) {
        // Checked by ConfigureDelivery before the connection was opened.
        const auto [file, contentId] =
            FileAndContentId(given).value_or(std::pair<std::string, std::string>{});
        const int16_t status = smtp.AttachImage(AbsolutePath(file), contentId);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

/// The server, time-outs, authentication and trace options.
Problem ConfigureSmtpSession(Korvel::Smtp& smtp, const Arguments& options) {
    if (Problem problem = ConfigureSession(smtp, options)) {
        return problem;
    }
    smtp.SetDomainAddress(options.Last("domain").value_or("localhost"));
    if (const auto auth = options.Last("auth")) {
        const auto type = Choice<Korvel::SmtpAuthTypeValues>(
            auth, {{"none", Korvel::tkSmtpAuthNone},
                   {"plain", Korvel::tkSmtpAuthPlain},
                   {"login", Korvel::tkSmtpAuthLogin},
                   {"cram-md5", Korvel::tkSmtpAuthCRAMMD5},
                   {"scram-sha-1", Korvel::tkSmtpAuthScramSha1},
                   {"scram-sha-256", Korvel::tkSmtpAuthScramSha256},
                   {"xoauth2", Korvel::tkSmtpAuthXOAuth2},
                   {"oauthbearer", Korvel::tkSmtpAuthOAuthBearer},
                   {kAutoAuth, Korvel::tkSmtpAuthAuto}});
        if (!type) {
            return "--auth takes plain, login, cram-md5, scram-sha-1, scram-sha-256, xoauth2, "
                   "oauthbearer, auto or none";
        }
        smtp.SetSmtpAuthType(*type);
    }
    return std::nullopt;
}

/// The sender, recipients, subject, body and header options.
Problem ConfigureMessage(Korvel::Smtp& smtp, const Arguments& options) {
    smtp.SetFrom(options.Last("from").value_or(""));
    if (const auto name = options.Last("from-name")) {
        smtp.SetFromName(*name);
    }
    smtp.SetTo(options.All("to"));
    smtp.SetCc(options.All("cc"));
    smtp.SetBcc(options.All("bcc"));
    if (const auto subject = options.Last("subject")) {
        smtp.SetSubject(*subject);
    }
    std::string body = options.Last("body").value_or("");
    if (const auto file = options.Last("body-file")) {
        std::string error;
        const auto text = ReadWholeFile(*file, error);
        if (!text) {
            return "cannot read the body file: " + error;
        }
        body = *text;
    }
    smtp.SetDocInput(body);
    smtp.SetBodyContentType(options.Has("html") ? Korvel::tkHtml : Korvel::tkPlain);
    std::string header;
    for (const std::string& line : options.All("header")) {
        header += (header.empty() ? "" : "\r\n") + line;
    }
    if (!header.empty()) {
        smtp.SetHeader(header);
    }
    smtp.SetIncludeDate(options.Has("date"));
    smtp.SetIncludeMessageId(options.Has("message-id"));
    smtp.SetCharConvOpt(options.Has("kana-noconv") ? Korvel::tkKanaNoConv : Korvel::tkKanaConv);
    if (const auto charset = options.Last("charset")) {
        const auto value =
            Choice<Korvel::OutgoingCharsetValues>(charset, {{"auto", Korvel::tkCharsetAuto},
                                                            {"jis", Korvel::tkCharsetJis},
                                                            {"utf8", Korvel::tkCharsetUtf8}});
        if (!value) {
            return "--charset takes auto, jis or utf8";
        }
        smtp.SetOutgoingCharset(*value);
    }
    return std::nullopt;
}

/// The delivery status notification, part and partial-sending options.
Problem ConfigureDelivery(Korvel::Smtp& smtp, const Arguments& options) {
    if (const auto notify = options.Last("notify")) {
        const auto value = Choice<Korvel::DeliveryStatusNotifyValues>(
            notify, {{"success", Korvel::tkNotifySuccess},
                     {"failure", Korvel::tkNotifyFail},
                     {"both", Korvel::tkNotifyBoth}});
        if (!value) {
            return "--notify takes success, failure or both";
        }
        smtp.SetDeliveryStatusNotify(*value);
    }
    if (const auto ret = options.Last("ret")) {
        const auto value = Choice<Korvel::NotifyTypeValues>(
            ret, {{"hdrs", Korvel::tkNotifyHeader}, {"full", Korvel::tkNotifyFull}});
        if (!value) {
            return "--ret takes hdrs or full";
        }
        smtp.SetNotifyType(*value);
    }
    if (const auto envid = options.Last("envid")) {
        smtp.SetEnvelopeID(*envid);
    }
    for (const std::string& image : options.All("image")) {
        if (!FileAndContentId(image)) {
            return "--image takes FILE:CID";
        }
    }
    smtp.SetContentTransferEncoding(options.Has("quoted-printable") ? Korvel::tkCTEQP
                                                                    : Korvel::tkCTEBase64);
    smtp.SetMessagePartial(options.Has("partial") ? Korvel::tkMsgPartial : Korvel::tkMsgSingle);
    return std::nullopt;
}

}  // namespace

int RunSend(const std::vector<std::string>& args) {
    Arguments options;
    std::string problem;
    if (!options.Parse(args, SendOptions(), problem)) {
        return Usage(problem);
    }
    if (options.Has("help")) {
        std::cout << kSendHelp;
        return 0;
    }
    if (!options.Last("server") || !options.Last("from")) {
        return Usage("--server and --from are required");
    }
    if (options.All("to").empty() && options.All("cc").empty() && options.All("bcc").empty()) {
        return Usage("give at least one recipient (--to, --cc or --bcc)");
    }
    if (options.Has("body") && options.Has("body-file")) {
        return Usage("--body and --body-file exclude each other");
    }

    Korvel::Smtp smtp;
    // The library reports each failure once; the last report is printed with the
    // status it belongs to.
    MessageCapture messages;
    for (const auto configure :
         {ConfigureSmtpSession, ConfigureTls<Korvel::Smtp>, ConfigureMessage, ConfigureDelivery}) {
        if (const Problem given = configure(smtp, options)) {
            return Usage(*given);
        }
    }

    ProgressLine progress;
    ShowProgressOf(smtp, progress);
    if (const int16_t status = smtp.Connect(); status != 0) {
        progress.Finish();
        return ExitFor(status, messages.Take(), SocketFailureOf(smtp), smtp.LastReply());
    }
    // Parts are added on the open connection and sent with the message.
    if (const int16_t status = AddParts(smtp, options); status != 0) {
        progress.Finish();
        const std::string partMessage = messages.Take();
        const SocketFailure socket = SocketFailureOf(smtp);
        smtp.Quit();
        return ExitFor(status, partMessage, socket);
    }
    const int16_t status = smtp.SendMessage();
    progress.Finish();
    const std::string sendMessage = messages.Take();
    // QUIT's own reply would take the place of the refusal's.
    const Korvel::ServerReply reply = smtp.LastReply();
    const SocketFailure socket = SocketFailureOf(smtp);
    if (smtp.IsConnected()) {
        smtp.Quit();
    }
    if (status != 0) {
        return ExitFor(status, sendMessage, socket, reply);
    }
    return 0;
}

}  // namespace KorvelTool
