// Status numbers of the IMAP engine, each where it arises. 0 is success; every
// other value is a message number of the table (2001-2031).
//
//   2001-2008  Connect: the transport's steps (already connected, host, port,
//              socket library, socket, lookup, connect); see Transport.h
//   2009       a send failed or made no progress within SendTimeOut
//   2010       a receive failed, got no data within ReceiveTimeOut, or met the end
//              of the stream (also in the middle of a literal)
//   2011       the tagged completion was BAD; also a host value refused before
//              anything was sent (CR, LF or NUL in a user name, password,
//              mechanism, mailbox name, LIST reference or pattern, or a raw
//              command text): LastErrorText is then left as it was
//   2012       the tagged completion was NG
//   2013       the tagged completion was NO
//   2014       a response that passed kImapResponseLimit (256 MiB of data lines
//              and literals the command reads), or a line longer than 16,383 bytes
//              that is not such a data line, after the response was drained to
//              its completion; also a command line longer than 16,383 bytes,
//              refused before anything was sent
//   2015-2027  the handlers and operations of the message methods
//   2016       DecodeText: out of memory (not shown)
//   2028       the FETCH data an operation asked for did not come, or came in a
//              form that does not read (the merge then changes nothing)
//   2029       the command completed OK without the "+" continuation its literal
//              waits for: the literal was never sent, so the command failed
//   2030       MergePartialMails: the merged message was appended and the fragments
//              flagged \Deleted, but left in the mailbox, because other messages
//              carry \Deleted too and the server lacks UID EXPUNGE (UIDPLUS)
//   2031       the server does not offer what the operation needs (Move without
//              MOVE or UIDPLUS, FetchChangedSince without CONDSTORE): nothing
//              was sent for it
//   2101-2106  TLS (Imap4Tls.cpp)
//   2111-2114  AUTHENTICATE with a SASL mechanism: not offered, would reveal its
//              secret without TLS, a SCRAM server not proven, the token refused
#pragma once

#include <cstdint>

namespace Korvel::Imap4Status {

inline constexpr int16_t kAlreadyConnected = 2001;
inline constexpr int16_t kSendFailed = 2009;
inline constexpr int16_t kReceiveFailed = 2010;
inline constexpr int16_t kBad = 2011;
inline constexpr int16_t kNg = 2012;
inline constexpr int16_t kNo = 2013;
inline constexpr int16_t kLineTooLong = 2014;
inline constexpr int16_t kAuthNotOffered = 2111;
inline constexpr int16_t kAuthNeedsTls = 2112;
inline constexpr int16_t kServerNotProven = 2113;
inline constexpr int16_t kTokenRefused = 2114;
inline constexpr int16_t kBadListFormat = 2015;
inline constexpr int16_t kNoMemory = 2016;
inline constexpr int16_t kEmptyBody = 2017;
inline constexpr int16_t kNoSize = 2018;
inline constexpr int16_t kBadBodyFormat = 2019;
inline constexpr int16_t kBadPartNumber = 2020;
inline constexpr int16_t kBadMessageId = 2021;
inline constexpr int16_t kFileOpen = 2022;
inline constexpr int16_t kFileWrite = 2023;
inline constexpr int16_t kNoContentType = 2024;
inline constexpr int16_t kNotPartial = 2025;
inline constexpr int16_t kBadPartialTotal = 2026;
inline constexpr int16_t kBadPartialNumber = 2027;
inline constexpr int16_t kUnreadableData = 2028;
inline constexpr int16_t kLiteralNotSent = 2029;
inline constexpr int16_t kFragmentsLeftDeleted = 2030;
inline constexpr int16_t kNotOffered = 2031;
/// The call was cancelled (Component::Cancel).
inline constexpr int16_t kCancelled = 2201;

/// A host value that would change what a command does (CR, LF or NUL in it):
/// refused before anything is sent, LastErrorText unchanged.
inline constexpr int16_t kUnsafeArgument = kBad;

}  // namespace Korvel::Imap4Status
