// Status numbers of the SMTP engine's operations, and the status a failed file
// open or access check stands for.
#pragma once

#include <cerrno>
#include <cstdint>

namespace Korvel::SmtpStatus {

inline constexpr int16_t kGreetingRefused = 108;
inline constexpr int16_t kReceiveFailed = 111;
inline constexpr int16_t kSendFailed = 112;
inline constexpr int16_t kNotConnected = 121;
inline constexpr int16_t kQuitRefused = 133;
inline constexpr int16_t kFileDenied = 151;
inline constexpr int16_t kFileName = 152;
inline constexpr int16_t kEmptyDocInput = 153;
inline constexpr int16_t kFileError = 155;
inline constexpr int16_t kNoResponse = 161;
inline constexpr int16_t kNoDomain = 171;
inline constexpr int16_t kNoSender = 172;
inline constexpr int16_t kBadDomain = 174;
inline constexpr int16_t kBadSender = 175;
inline constexpr int16_t kBadRecipient = 176;
inline constexpr int16_t kMailRefused = 177;
inline constexpr int16_t kNoSuchRecipient = 181;
inline constexpr int16_t kStoreFull = 191;
inline constexpr int16_t kNoSuchPart = 192;
inline constexpr int16_t kBadParameter = 193;
inline constexpr int16_t kNotAuthenticated = 194;
inline constexpr int16_t kNoMemory = 200;

// TLS (SmtpTls.cpp): numbers of their own, above every reply code.
inline constexpr int16_t kTlsHandshakeFailed = 601;
inline constexpr int16_t kTlsNotTrusted = 602;
inline constexpr int16_t kTlsNameMismatch = 603;
inline constexpr int16_t kStartTlsNotOffered = 604;
inline constexpr int16_t kStartTlsRefused = 605;
inline constexpr int16_t kTlsBytesBeforeHandshake = 606;

// Authentication (SmtpAuth.cpp), beside 194.
/// The mechanism asked for is not in the server's AUTH list; or the automatic
/// choice found none it may use.
inline constexpr int16_t kAuthNotOffered = 611;
/// The mechanism would reveal its secret over a connection without TLS.
inline constexpr int16_t kAuthNeedsTls = 612;
/// SCRAM: the server did not prove that it knows the password.
inline constexpr int16_t kServerNotProven = 613;
/// XOAUTH2 / OAUTHBEARER: the server refused the token (its error JSON in
/// LastErrorText).
inline constexpr int16_t kTokenRefused = 614;
/// A sender or recipient address holds non-ASCII characters and the server's EHLO
/// reply did not offer SMTPUTF8 (RFC 6531): nothing of the message was sent.
inline constexpr int16_t kSmtpUtf8NotOffered = 621;
/// The call was cancelled (Component::Cancel).
inline constexpr int16_t kCancelled = 701;

/// The status for the C runtime error number of a file that could not be opened
/// or may not be read: 152 no such file, 151 access denied, 155 anything else.
constexpr int16_t OfFileError(int error) {
    switch (error) {
        case ENOENT:
            return kFileName;
        case EACCES:
            return kFileDenied;
        default:
            return kFileError;
    }
}

}  // namespace Korvel::SmtpStatus
