// Status numbers of the sending operations of the SMTP engine.
#pragma once

#include <cstdint>

namespace Korvel::SmtpStatus {

inline constexpr int16_t kReceiveFailed = 111;
inline constexpr int16_t kSendFailed = 112;
inline constexpr int16_t kNotConnected = 121;
inline constexpr int16_t kFileDenied = 151;
inline constexpr int16_t kFileName = 152;
inline constexpr int16_t kFileError = 155;
inline constexpr int16_t kNoDomain = 171;
inline constexpr int16_t kNoSender = 172;
inline constexpr int16_t kBadDomain = 174;
inline constexpr int16_t kBadSender = 175;
inline constexpr int16_t kBadRecipient = 176;
inline constexpr int16_t kMailRefused = 177;
inline constexpr int16_t kNoSuchRecipient = 181;
inline constexpr int16_t kBadParameter = 193;
inline constexpr int16_t kNotAuthenticated = 194;

}  // namespace Korvel::SmtpStatus
