// The greeting exchange and SMTP authentication (RFC 5321 section 4.1.1.1; RFC 4954
// AUTH with PLAIN of RFC 4616, LOGIN, and CRAM-MD5 of RFC 2195).
//
// PLAIN and LOGIN carry the password as Base64 only: unless Security asks for TLS
// they travel in the clear. The trace never holds it: "AUTH PLAIN ****" and a LOGIN
// password line "****".
#include <korvel/Values.h>

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CUtil.h"
#include "platform/Format.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

/// "AUTH PLAIN " comes before the secret of the PLAIN command line.
constexpr size_t kPlainCommandPrefixLength = 11;
/// Bytes of a CRAM-MD5 digest in hexadecimal, and its terminator.
constexpr size_t kCramDigestSize = 33;
/// A reply line holds its code and one blank before the text (the challenge).
constexpr size_t kReplyTextOffset = 4;

/// The Base64 form of `bytes` on one line, padded.
std::string Base64Line(std::string_view bytes) {
    const int length = static_cast<int>(bytes.size());
    int capacity = CUtil::Base64EncodeGetRequiredLength(length, CUtil::kBase64NoLineBreaks);
    std::string encoded(static_cast<size_t>(capacity), '\0');
    if (CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), length,
                            encoded.data(), &capacity, CUtil::kBase64NoLineBreaks) == 0) {
        return {};
    }
    encoded.resize(static_cast<size_t>(capacity));
    return encoded;
}

/// One step of an authentication exchange: sends `line` (its trace entry masked
/// where `secret` says) and wants a reply whose first three characters are `code`.
/// 0 (`reply` holds the reply); 112 the line not sent; 111 no reply; 194 any other
/// reply (nothing shown, no RSET).
int16_t AuthStep(SmtpCore& core, std::string_view line, const char* code, const char*& reply,
                 std::optional<TraceSecret> secret = std::nullopt) {
    if (const int16_t status = core.ExchangeCommand(line, reply, secret); status != 0) {
        return status;
    }
    return std::strncmp(reply, code, 3) == 0 ? 0 : SmtpStatus::kNotAuthenticated;
}

/// True when the EHLO reply line `line` ("250-DSN", "250 dsn") names the service
/// extension `keyword` (RFC 5321 section 4.1.1.1: the keyword is the line's first
/// word after the code, case-insensitive).
bool AnnouncesExtension(const char* line, std::string_view keyword) {
    const std::string_view text(line);
    if (text.size() < kReplyTextOffset + keyword.size()) {
        return false;
    }
    const std::string_view rest = text.substr(kReplyTextOffset);
    for (size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[i])) != keyword[i]) {
            return false;
        }
    }
    return rest.size() == keyword.size() || rest[keyword.size()] == ' ';
}

}  // namespace

bool SmtpCore::HasCredentials() const {
    return !m_UserID.IsEmpty() && !m_Password.IsEmpty();
}

const char* SmtpCore::DetermineHeloCommand() const {
    // After STARTTLS the client greets anew with EHLO (RFC 3207 section 4.2).
    const bool extended =
        m_DeliveryStatusNotify != 0 || HasCredentials() || m_Security == tkSecurityStartTls;
    return extended ? "EHLO %s" : "HELO %s";
}

int16_t SmtpCore::GreetServer() {
    // Formatted into m_szLineBuf within the formatter's limit, as SendFormatMsg does.
    const int length =
        Platform::FormatBounded(std::span<char>(m_szLineBuf.data(), Platform::kFormatLimit),
                                DetermineHeloCommand(), static_cast<const char*>(m_DomainAddress));
    if (SendCommandLine(std::string_view(m_szLineBuf.data(), static_cast<size_t>(length))) == 0) {
        return SmtpStatus::kSendFailed;
    }
    m_bAuthOffered = 0;
    m_bDsnOffered = 0;
    m_bPipeliningOffered = 0;
    const bool credentials = HasCredentials();
    const bool extended = std::strncmp(DetermineHeloCommand(), "EHLO", 4) == 0;
    const char* reply = ReceiveReply([this, credentials, extended](const char* line) {
        if (credentials && std::strstr(line, "AUTH") != nullptr) {
            m_bAuthOffered = 1;
        }
        if (extended && AnnouncesExtension(line, "DSN")) {
            m_bDsnOffered = 1;
        }
        if (extended && AnnouncesExtension(line, "PIPELINING")) {
            m_bPipeliningOffered = 1;
        }
    });
    if (reply == nullptr) {
        return SmtpStatus::kReceiveFailed;
    }
    if (IsFailureReply(reply)) {
        ErrorMessage(MessageNumberOfReply(reply), 0);
        ResetTransaction();
        return SmtpStatus::kBadDomain;
    }
    if (m_bAuthOffered != 0) {
        if (const int16_t status = PerformSmtpAuth(); status != 0) {
            return status;
        }
    }
    EnterState(SmtpSessionState::Greeted);
    return 0;
}

int16_t SmtpCore::PerformSmtpAuth() {
    switch (m_SmtpAuthType) {
        case 1:
            return PerformCramMd5SmtpAuth();
        case 2:
            return PerformLoginSmtpAuth();
        case 3:
            return PerformPlainSmtpAuth();
        default:
            return 0;
    }
}

int16_t SmtpCore::PerformPlainSmtpAuth() {
    // Authorisation and authentication identity are both the user name.
    std::string credentials(BytesOf(m_UserID));
    credentials += '\0';
    credentials += BytesOf(m_UserID);
    credentials += '\0';
    credentials += BytesOf(m_Password);
    const std::string command = "AUTH PLAIN " + Base64Line(credentials);
    const char* reply = nullptr;
    return AuthStep(*this, command, "235", reply, TraceSecret::After(kPlainCommandPrefixLength));
}

int16_t SmtpCore::PerformLoginSmtpAuth() {
    const char* reply = nullptr;
    int16_t status = AuthStep(*this, "AUTH LOGIN", "334", reply);
    if (status == 0) {
        status = AuthStep(*this, Base64Line(BytesOf(m_UserID)), "334", reply);
    }
    if (status == 0) {
        status = AuthStep(*this, Base64Line(BytesOf(m_Password)), "235", reply,
                          TraceSecret::WholeLine());
    }
    return status;
}

int16_t SmtpCore::PerformCramMd5SmtpAuth() {
    const char* reply = nullptr;
    // A server that refuses the mechanism gets no answer line to parse as a command.
    if (const int16_t status = AuthStep(*this, "AUTH CRAM-MD5", "334", reply); status != 0) {
        return status;
    }
    const size_t replyLength = std::strlen(reply);
    std::string encoded = replyLength > kReplyTextOffset ? reply + kReplyTextOffset : "";
    std::vector<char> challenge(encoded.size() + 4, '\0');
    CUtil::DecodeBase64(encoded.data(), challenge.data());
    const int challengeLength = static_cast<int>(std::strlen(challenge.data()));

    std::array<char, kCramDigestSize> digest{};
    CUtil::CramMD5(challenge.data(), challengeLength, m_Password, m_Password.GetLength(),
                   digest.data());
    const std::string response = std::string(BytesOf(m_UserID)) + " " + digest.data();
    return AuthStep(*this, Base64Line(response), "235", reply);
}

}  // namespace Korvel
