// The enumerations that only the Smtp component uses. The numbers are the values the
// SMTP engine stores and the wire form depends on them; never renumber a member.
#pragma once

#include <cstdint>

namespace Korvel {

/// Delivery status notification requested for every recipient (RFC 3461 NOTIFY).
enum DeliveryStatusNotifyValues : int32_t {
    tkNoNotify = 0,       ///< no NOTIFY parameter is sent
    tkNotifySuccess = 1,  ///< NOTIFY=SUCCESS
    tkNotifyFail = 2,     ///< NOTIFY=FAILURE
    tkNotifyBoth = 3,     ///< NOTIFY=SUCCESS,FAILURE
};

/// How much of the message a delivery status notification returns (RFC 3461 RET).
enum NotifyTypeValues : int32_t {
    tkNotifyHeader = 0,  ///< RET=HDRS
    tkNotifyFull = 1,    ///< RET=FULL
};

/// How a Japanese attachment file name is written in the part header.
enum FnEncodingValues : int32_t {
    tkTradEncode = 0,    ///< raw ISO-2022-JP text
    tkBase64Encode = 1,  ///< an RFC 2047 encoded word
};

/// Where the body (or the attachment being added) comes from.
enum DocInTypeValues : int32_t {
    tkDocInProperty = 0,  ///< the `DocInput` text
    tkDocInFileName = 1,  ///< the file `DocInFileName`
};

/// Transfer encoding of attachment parts and encoded fragments.
enum ContentTransferEncodingValues : int32_t {
    tkCTEBase64 = 0,  ///< base64
    tkCTEQP = 1,      ///< quoted-printable
};

/// Whether half-width katakana are widened when text is converted to ISO-2022-JP.
enum HankakuKanaConversionValues : int32_t {
    tkKanaConv = 0,    ///< widen them to their full-width forms
    tkKanaNoConv = 1,  ///< leave them unconverted (see Smtp::CharConvOpt for the result)
};

/// The charset non-ASCII text goes out in: header words (RFC 2047), file names
/// (RFC 2231) and text bodies and parts. ASCII text goes out as it is under every
/// choice.
enum OutgoingCharsetValues : int32_t {
    tkCharsetAuto = 0,  ///< ISO-2022-JP (RFC 1468) for text whose every character is
                        ///< ASCII, a half-width katakana or a JIS X 0208 character,
                        ///< UTF-8 for any other text: no character is lost
    tkCharsetJis = 1,   ///< always ISO-2022-JP: a character JIS X 0208 lacks becomes "?"
    tkCharsetUtf8 = 2,  ///< always UTF-8, Japanese text too
};

/// The SMTP authentication mechanism (RFC 4954) used when the server offers AUTH.
/// PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER reveal their secret: they go only over TLS
/// unless Smtp::AllowClearTextAuth is set.
enum SmtpAuthTypeValues : int32_t {
    tkSmtpAuthNone = 0,         ///< never authenticate
    tkSmtpAuthCRAMMD5 = 1,      ///< CRAM-MD5 (RFC 2195)
    tkSmtpAuthLogin = 2,        ///< LOGIN
    tkSmtpAuthPlain = 3,        ///< PLAIN (RFC 4616)
    tkSmtpAuthScramSha1 = 4,    ///< SCRAM-SHA-1 (RFC 5802); the server must prove itself
    tkSmtpAuthScramSha256 = 5,  ///< SCRAM-SHA-256 (RFC 7677); the server must prove itself
    tkSmtpAuthXOAuth2 = 6,      ///< XOAUTH2 with Smtp::AccessToken
    tkSmtpAuthOAuthBearer = 7,  ///< OAUTHBEARER (RFC 7628) with Smtp::AccessToken
    tkSmtpAuthAuto = 8,         ///< the strongest the server offers that can be used:
                                ///< with AccessToken OAUTHBEARER, XOAUTH2; with Password
                                ///< SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, PLAIN, LOGIN
};

}  // namespace Korvel
