// The differences between the three engines' transports, as data. The transport
// has one implementation; an engine chooses its behaviour by choosing a profile.
//
//   item                             SMTP           POP3                 IMAP
//   default port                     25             110                  143
//   socket-library version           2.0            2.0                  1.1
//   host lookup                      by name        by name              literal address when the
//                                                                        text holds no letter
//   connected / host / port          101/104/105    1101/1104/1105       2001/2002/2003
//   library start / version          102/102        1102/1102            2004/2005
//   socket / lookup / connect        107/104/106    1107/1104/1106       2006/2007/2008
//   send fails or times out          112            1112                 2009
//   receive fails or times out       no line (111)  no line; RecvUpTo    RecvLine, RecvUpTo 2010
//                                                   1111
//   RecvLine line too long           -              -                    2014
//   m_szLineBuf                      4,096          16,348               16,384
//   ReceiveMsg line longer than it   first 4,095    kept whole (grows,   first 16,383 bytes kept,
//                                    bytes kept,    up to 64 MiB)        rest discarded
//                                    rest discarded
//                                    (1 MiB at most)
//   pumps after                      Send,          RecvUpTo             Send, RecvLine, RecvUpTo
//                                    ReceiveMsg
//   traces                           Send,          Send, ReceiveMsg,    Send, RecvLine, RecvUpTo
//                                    ReceiveMsg     RecvUpTo
//   shows a failure message          Connect, Send  Connect, Send        Connect
//   number shown with a set-up       0              0                    the socket error
//   failure (library to lookup)
//   send form used                   Send(data, n)  Send(data, n)        Send(text)
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvel {

/// The transport steps that may pump window messages or write a trace entry.
enum TransportStep : uint8_t {
    kStepSend = 1U << 0,
    kStepReceiveMsg = 1U << 1,
    kStepRecvLine = 1U << 2,
    kStepRecvUpTo = 1U << 3,
};

/// How the host name is turned into an address.
enum class HostLookup {
    /// The platform's name lookup (which also reads a dotted address).
    ByName,
    /// A text without any ASCII letter is read as a dotted address, with no
    /// lookup at all; any other text is looked up by name.
    AddressWhenNoLetter,
};

/// What ReceiveMsg does with a line that does not fit m_szLineBuf.
enum class LongLineRule {
    /// Keep the first (line-buffer size - 1) bytes, read and discard the rest of
    /// the line up to its CR LF, and return the shortened line.
    KeepHead,
    /// Keep the whole line in a growable buffer, up to `longLineLimit` bytes; a
    /// longer line is a receive failure (Windows Sockets number 10040).
    Grow,
};

/// The status numbers of one engine's transport failures.
struct TransportNumbers {
    int16_t alreadyConnected;
    int16_t emptyHost;
    int16_t badPort;
    int16_t libraryStartFailed;
    int16_t libraryVersionWrong;
    int16_t socketNotCreated;
    int16_t hostNotResolved;
    int16_t connectFailed;
    int16_t sendFailed;
    /// RecvLine and RecvUpTo (ReceiveMsg reports a failure by returning no line).
    int16_t receiveFailed;
    /// RecvLine: the line does not fit the caller's buffer.
    int16_t lineTooLong;
};

struct TransportProfile {
    /// "SMTP", "POP3" or "IMAP": for diagnostics and test names.
    const char* name;
    int16_t defaultPort;
    /// Socket-library version asked for and required, MAKEWORD(major, minor).
    uint16_t socketLibraryVersion;
    HostLookup hostLookup;
    TransportNumbers numbers;
    /// Size of m_szLineBuf, the terminating zero included.
    std::size_t lineBufferSize;
    LongLineRule longLines;
    /// Longest ReceiveMsg line kept under LongLineRule::Grow, without its CR LF;
    /// under KeepHead the longest line read and cut (0: no limit), beyond which the
    /// receive fails with 10040.
    std::size_t longLineLimit;
    /// TransportStep bits: where DoEvents runs when m_bPumpMessage is set.
    uint8_t pumpsAfter;
    /// TransportStep bits: which steps write a trace entry.
    uint8_t tracesAfter;
    /// Send shows the failure message itself (with the socket error).
    bool sendShowsFailure;
    /// Connect shows the socket error with the set-up failures (library start to
    /// lookup); otherwise those messages are shown with 0.
    bool setupFailureShowsError;
};

namespace TransportProfiles {

/// MAKEWORD(major, minor).
constexpr uint16_t SocketVersion(uint8_t major, uint8_t minor) {
    return static_cast<uint16_t>(major | (minor << 8));
}

/// The POP3 upper bound of one received line.
inline constexpr std::size_t kPop3LongLineLimit = std::size_t{64} * 1024 * 1024;
/// The SMTP upper bound of one received line, most of it discarded (a reply line
/// of RFC 5321 is at most 512 bytes).
inline constexpr std::size_t kSmtpLongLineLimit = std::size_t{1024} * 1024;

inline constexpr TransportProfile kSmtp{
    .name = "SMTP",
    .defaultPort = 25,
    .socketLibraryVersion = SocketVersion(2, 0),
    .hostLookup = HostLookup::ByName,
    .numbers = {101, 104, 105, 102, 102, 107, 104, 106, 112, 111, 111},
    .lineBufferSize = 4096,
    .longLines = LongLineRule::KeepHead,
    .longLineLimit = kSmtpLongLineLimit,
    .pumpsAfter = kStepSend | kStepReceiveMsg,
    .tracesAfter = kStepSend | kStepReceiveMsg,
    .sendShowsFailure = true,
    .setupFailureShowsError = false,
};

inline constexpr TransportProfile kPop3{
    .name = "POP3",
    .defaultPort = 110,
    .socketLibraryVersion = SocketVersion(2, 0),
    .hostLookup = HostLookup::ByName,
    .numbers = {1101, 1104, 1105, 1102, 1102, 1107, 1104, 1106, 1112, 1111, 1111},
    .lineBufferSize = 16348,
    .longLines = LongLineRule::Grow,
    .longLineLimit = kPop3LongLineLimit,
    .pumpsAfter = kStepRecvUpTo,
    .tracesAfter = kStepSend | kStepReceiveMsg | kStepRecvUpTo,
    .sendShowsFailure = true,
    .setupFailureShowsError = false,
};

inline constexpr TransportProfile kImap4{
    .name = "IMAP",
    .defaultPort = 143,
    .socketLibraryVersion = SocketVersion(1, 1),
    .hostLookup = HostLookup::AddressWhenNoLetter,
    .numbers = {2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2014},
    .lineBufferSize = 16384,
    .longLines = LongLineRule::KeepHead,
    .longLineLimit = 0,
    .pumpsAfter = kStepSend | kStepRecvLine | kStepRecvUpTo,
    .tracesAfter = kStepSend | kStepRecvLine | kStepRecvUpTo,
    .sendShowsFailure = false,
    .setupFailureShowsError = true,
};

}  // namespace TransportProfiles

}  // namespace Korvel
