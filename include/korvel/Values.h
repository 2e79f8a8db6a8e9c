// The public enumerations. The numbers are the values the engines store; never
// renumber a member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvel {

// ---- Shared by several components -------------------------------------------

/// A list out-parameter of the receiving components: std::nullopt stands for "no
/// list at all" (null), a vector for a list of exactly that many entries.
using OptionalList = std::optional<std::vector<std::string>>;

/// Whether a failing operation shows its message in a message box. Smtp and Pop3
/// show it for any nonzero value, Imap4 only for tkErrorMessageOn exactly.
enum ShowErrorMessageValues : int32_t {
    tkErrorMessageOff = 0,  ///< return the status only
    tkErrorMessageOn = 1,   ///< also show the status's message (the default)
};

/// Whether and how the traffic of a session is written to `TraceFileName`.
enum TraceOptionValues : int32_t {
    tkTraceOff = 0,             ///< no trace (the default)
    tkTraceToFile = 1,          ///< one entry per sent or received text
    tkTraceToFileWithTime = 2,  ///< each entry begins with "hh:mm:ss ttt "
};

/// Whether split (message/partial) messages are handled as one message.
enum MessagePartialValues : int32_t {
    tkMsgSingle = 0,   ///< every fragment is a message of its own (the default)
    tkMsgPartial = 1,  ///< fragments are sent split or joined on retrieval
};

/// Where retrieved message text goes.
enum DocOutTypeValues : int32_t {
    tkDocOutProperty = 0,  ///< into the `DocOutput` property
    tkDocOutFileName = 1,  ///< into files under `DocOutFilePath`
};

/// The form of a `Mail` body.
enum BodyContentTypeValues : int32_t {
    tkPlain = 0,  ///< plain text (the default)
    tkHtml = 1,   ///< HTML
};

/// Whether a session is protected with TLS, and how (RFC 8314). Smtp, Pop3 and
/// Imap4 take the same values; the server's certificate is verified whenever TLS
/// is used (see each component's TlsCAFile and TlsNoVerify).
enum SecurityValues : int32_t {
    tkSecurityNone = 0,          ///< no TLS: the session is in the clear (the default)
    tkSecurityStartTls = 1,      ///< STARTTLS required: the plain connection is upgraded
                                 ///< before anything else is sent (SMTP STARTTLS after
                                 ///< EHLO, POP3 STLS, IMAP STARTTLS); a server that does
                                 ///< not offer it is a failure
    tkSecurityTlsOnConnect = 2,  ///< implicit TLS from the first byte (ports 465, 995, 993)
};

// ---- Smtp --------------------------------------------------------------------
// The enumerations used only by Smtp are in <korvel/SmtpValues.h>, which
// <korvel/Smtp.h> includes.

// ---- Pop3 --------------------------------------------------------------------

/// How Pop3 logs in.
/// The SASL values (2 and above) run AUTH (RFC 5034) after CAPA (RFC 2449); PLAIN,
/// LOGIN, XOAUTH2 and OAUTHBEARER reveal their secret and go only over TLS unless
/// Pop3::AllowClearTextAuth is set.
enum PopAuthTypeValues : int32_t {
    tkAuthPlain = 0,  ///< USER and PASS (the password travels as it is)
    tkAuthApop =
        1,  ///< APOP when the greeting offers a timestamp, else USER and PASS (the default)
    tkAuthSaslPlain = 2,    ///< AUTH PLAIN (RFC 4616)
    tkAuthSaslLogin = 3,    ///< AUTH LOGIN
    tkAuthCramMd5 = 4,      ///< AUTH CRAM-MD5 (RFC 2195)
    tkAuthScramSha1 = 5,    ///< AUTH SCRAM-SHA-1 (RFC 5802); the server must prove itself
    tkAuthScramSha256 = 6,  ///< AUTH SCRAM-SHA-256 (RFC 7677); the server must prove itself
    tkAuthXOAuth2 = 7,      ///< AUTH XOAUTH2 with the access token
    tkAuthOAuthBearer = 8,  ///< AUTH OAUTHBEARER (RFC 7628) with the access token
    tkAuthAuto = 9,         ///< the strongest mechanism CAPA's SASL line offers that can
                            ///< be used (as tkSmtpAuthAuto chooses)
};

// ---- Imap4 -------------------------------------------------------------------
// (the enumerations used only by Imap4)

}  // namespace Korvel
