// Status numbers of the POP3 engine's operations, each with where it arises, and
// the status a failed output-file open stands for.
#pragma once

#include <cerrno>
#include <cstdint>

namespace Korvel::Pop3Status {

/// Connect while connected (the transport's first check).
inline constexpr int16_t kAlreadyConnected = 1101;
/// Connect: the socket library cannot be started.
inline constexpr int16_t kLibraryFailed = 1102;
/// Connect: RemoteHost empty, or the name cannot be resolved.
inline constexpr int16_t kBadHost = 1104;
/// Connect: RemotePort not positive.
inline constexpr int16_t kBadPort = 1105;
/// Connect: the connection was refused or timed out (shown with the socket error).
inline constexpr int16_t kConnectFailed = 1106;
/// Connect: no socket could be created.
inline constexpr int16_t kNoSocket = 1107;
/// Connect: no greeting, or one not beginning with "+".
inline constexpr int16_t kGreetingRefused = 1108;
/// Every exchange: a reply or listing line did not arrive (receive failure, end of
/// stream, receive time-out); RecvUntilDot before the terminator line.
inline constexpr int16_t kReceiveFailed = 1111;
/// Every exchange: a command could not be sent (shown with the socket error).
inline constexpr int16_t kSendFailed = 1112;
/// Every operation but Connect: not connected.
inline constexpr int16_t kNotConnected = 1121;
/// Authenticate while authenticated.
inline constexpr int16_t kAlreadyAuthenticated = 1122;
/// Authenticate: UserID empty or holding CR, LF or a zero byte, or USER refused.
inline constexpr int16_t kUserRefused = 1123;
/// Authenticate: Password holding CR, LF or a zero byte, or PASS refused.
inline constexpr int16_t kPasswordRefused = 1124;
/// Operations that need a login: not authenticated.
inline constexpr int16_t kNotAuthenticated = 1131;
/// Stat: STAT refused. Listings: a line lost, an item or row could not be built.
inline constexpr int16_t kListFailed = 1132;
/// Quit: QUIT refused.
inline constexpr int16_t kQuitRefused = 1133;
/// Delete (DELE), GetUIDL / GetUIDLList (UIDL), GetPartialID (TOP), retrieval
/// (TOP, RETR) refused.
inline constexpr int16_t kCommandRefused = 1141;
/// GetUIDLList: the listing broke off; retrieval: the message could not be read.
inline constexpr int16_t kRetrieveFailed = 1142;
/// RetrieveHeader: the header could not be read.
inline constexpr int16_t kHeaderFailed = 1143;
/// RetrieveMessage: the fragment belongs to no group of the mail list.
inline constexpr int16_t kNoMailList = 1144;
/// RetrieveMessage: the group still misses fragments.
inline constexpr int16_t kIncompleteGroup = 1145;
/// Output files: permission denied.
inline constexpr int16_t kFileDenied = 1151;
/// Output files: no such file or an empty name.
inline constexpr int16_t kFileName = 1152;
/// Output files: no space left, or a write failed.
inline constexpr int16_t kDiskFull = 1153;
/// Output files: any other error (shown with its number).
inline constexpr int16_t kFileError = 1154;
/// RetrieveMessage: DocOutFilePath empty.
inline constexpr int16_t kNoOutputPath = 1155;
/// The multipart handler found the message damaged.
inline constexpr int16_t kDamagedMessage = 1156;
/// Noop / Reset: NOOP or RSET refused.
inline constexpr int16_t kNoResponse = 1161;
/// Memory could not be had (RecvUntilDot, the mail list, a response buffer).
inline constexpr int16_t kNoMemory = 1171;
/// Authenticate: APOP refused (no USER/PASS follows).
inline constexpr int16_t kApopRefused = 1173;
/// SaveAttachment: the output file cannot be opened.
inline constexpr int16_t kCannotOpenOutput = 1174;
/// GetUIDL / GetUIDLList: a reply or line without the expected space.
inline constexpr int16_t kBadUidl = 1175;
/// SaveAttachment: no boundary, or no part of that name.
inline constexpr int16_t kNoSuchAttachment = 1176;
/// The call was cancelled (Component::Cancel).
inline constexpr int16_t kCancelled = 1301;

/// Authenticate (SASL): the mechanism is not in CAPA's SASL list, or the automatic
/// choice found none it may use.
inline constexpr int16_t kAuthNotOffered = 1211;
/// Authenticate (SASL): the mechanism would reveal its secret without TLS.
inline constexpr int16_t kAuthNeedsTls = 1212;
/// Authenticate (SCRAM): the server did not prove that it knows the password.
inline constexpr int16_t kServerNotProven = 1213;
/// Authenticate (XOAUTH2, OAUTHBEARER): the token refused, with an error JSON.
inline constexpr int16_t kTokenRefused = 1214;
/// The status for the C runtime error number of an output file that could not be
/// opened: 1152 no such file, 1151 access denied, 1153 no space, 1154 otherwise.
constexpr int16_t OfFileError(int error) {
    switch (error) {
        case ENOENT:
            return kFileName;
        case EACCES:
            return kFileDenied;
        case ENOSPC:
            return kDiskFull;
        default:
            return kFileError;
    }
}

}  // namespace Korvel::Pop3Status
