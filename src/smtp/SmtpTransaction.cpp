// The mail transaction of the SMTP engine (RFC 5321 sections 3.3 and 4.1.1; DSN
// parameters of RFC 3461): the checks before anything is sent, MAIL FROM, RCPT TO,
// DATA, the header and MIME blocks, the body, the pending parts and the final ".".
// Where EHLO offered PIPELINING (RFC 2920) the envelope commands go out together
// and their replies are read in order; the statuses are the same either way.
//
// Statuses of SendMessage / SendOneMessage:
//   121 not connected; 171 no DomainAddress; 172 no From; 200 a property value too
//   long for engine text (2 GiB), refused when it was set;
//   174 / 175 / 176 DomainAddress / From / a recipient holding CR, LF or a zero byte;
//   175 / 176 also for a From / a recipient's bare address holding a blank, a TAB,
//   "<" or ">" (which would add ESMTP parameters to the command);
//   193 EnvelopeID, Subject or FromName (ContentDescription with parts pending) so;
//   152 no body file name or no such file, 151 body file not readable, 155 other
//   file errors (m_dwLastOSError holds the error number of a failed open), also
//   a body file that fails while it is streamed inside DATA (no "." then);
//   the greeting and authentication statuses (SmtpAuth.cpp);
//   621 a sender or recipient address with UTF-8 in it, and no SMTPUTF8 in the
//   server's EHLO reply (RFC 6531; a session greeted with HELO greets again with
//   EHLO first): nothing of the message is sent;
//   112 a command or DATA line not sent (a write that fails inside DATA closes the
//   connection and sends nothing more); 111 no reply;
//   175 MAIL FROM refused: any 4xx or 5xx reply (the code's message shown, or the
//   general one of its kind; RSET);
//   176 RCPT TO refused so (181 with the address for 550; RSET);
//   177 DATA answered with anything but 354 (RSET), or the final "." with anything
//   but a 2xx reply (the abort sequence, unless the next message's envelope went
//   out behind the "."); 0 success (the parts are released).
// A send of several messages (m_NextMessage) may put the next message's envelope
// behind this message's "." in one write; its replies are read when that message
// is sent, after the verdict on this one.
// After a failure the pending parts stay pending and m_bMime keeps its value.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "smtp/SmtpBodyLines.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpHeaderFields.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpStatus.h"
#include "smtp/SmtpUtf8Text.h"

namespace Korvel {

namespace {

/// Keeps the reply of the first refusal in a pipelined group as the server's last
/// reply: the replies after it (to the other RCPT TO, to DATA, to RSET) answer
/// commands that the refusal made moot, and would hide why the message failed.
class FirstRefusalReply {
  public:
    explicit FirstRefusalReply(HostHooks* hooks) : m_hooks(hooks) {}
    FirstRefusalReply(const FirstRefusalReply&) = delete;
    FirstRefusalReply& operator=(const FirstRefusalReply&) = delete;
    ~FirstRefusalReply() {
        if (m_kept) {
            m_hooks->RecordReply(m_reply.code, m_reply.text);
        }
    }
    /// After a reply was judged: `refused` nonzero makes it the one kept.
    void Judged(int16_t refused) {
        if (refused != 0 && !m_kept && m_hooks != nullptr) {
            m_reply = m_hooks->LastReply();
            m_kept = true;
        }
    }

  private:
    HostHooks* m_hooks;
    ServerReply m_reply;
    bool m_kept = false;
};

constexpr int32_t kReplyStartMailInput = 354;
constexpr int32_t kReplyMailboxUnavailable = 550;

/// True when `address` can stand between the "<" and ">" of MAIL FROM or RCPT TO
/// as it is: a blank would start ESMTP parameters and an angle bracket would end
/// the path early, so neither may come from the host.
bool IsPlainEnvelopeAddress(std::string_view address) {
    return address.find_first_of(" \t<>") == std::string_view::npos;
}

/// Keeps the body file text for the length of one SendMessage call.
class BodyTextKept {
  public:
    explicit BodyTextKept(SmtpCore& core) : m_core(core) { Forget(1); }
    BodyTextKept(const BodyTextKept&) = delete;
    BodyTextKept& operator=(const BodyTextKept&) = delete;
    ~BodyTextKept() { Forget(0); }

  private:
    void Forget(int32_t keep) {
        m_core.m_bKeepBodyText = keep;
        m_core.m_bBodyTextRead = 0;
        std::string().swap(m_core.m_BodyFileText);
        m_core.m_bBodyStreamed = 0;
        m_core.m_BodyFile = Platform::File();
    }
    SmtpCore& m_core;
};

}  // namespace

const char* SmtpCore::GetNotifyString() const {
    switch (m_DeliveryStatusNotify) {
        case 1:
            return "SUCCESS";
        case 2:
            return "FAILURE";
        case 3:
            return "SUCCESS,FAILURE";
        default:
            return "NEVER";
    }
}

const char* SmtpCore::GetNotifyTypeString() const {
    return m_NotifyType == 0 ? "HDRS" : "FULL";
}

bool SmtpCore::DsnRequested() const {
    return m_DeliveryStatusNotify >= 1 && m_DeliveryStatusNotify <= 3;
}

bool SmtpCore::SendsDsnParameters() const {
    // RFC 3461 section 4: the parameters are for a server that announced DSN; to
    // any other server they are unknown parameters, refused with 555.
    return DsnRequested() && m_bDsnOffered != 0;
}

int16_t SmtpCore::SendArgumentsStatus() const {
    if (!IsCommandSafe(m_DomainAddress)) {
        return SmtpStatus::kBadDomain;
    }
    if (!IsCommandSafe(m_From) || !IsPlainEnvelopeAddress(BytesOf(m_From))) {
        return SmtpStatus::kBadSender;
    }
    if (!IsCommandSafe(m_To) || !IsCommandSafe(m_Cc) || !IsCommandSafe(m_Bcc)) {
        return SmtpStatus::kBadRecipient;
    }
    for (const std::string& address : RecipientAddresses()) {
        if (!IsPlainEnvelopeAddress(address)) {
            return SmtpStatus::kBadRecipient;
        }
    }
    if (!IsCommandSafe(m_EnvelopeID) || !IsCommandSafe(m_Subject) || !IsCommandSafe(m_FromName)) {
        return SmtpStatus::kBadParameter;
    }
    if (m_sPartNum > 0 && !IsCommandSafe(m_ContentDescription)) {
        return SmtpStatus::kBadParameter;
    }
    return 0;
}

int16_t SmtpCore::CheckSendArguments() {
    const int16_t status = SendArgumentsStatus();
    if (status != 0) {
        ErrorMessage(status, 0);
    }
    return status;
}

bool SmtpCore::EnvelopeMayGoAhead() const {
    // The checks of SendMessage that come before MAIL FROM, so that a message
    // whose envelope is out already cannot fail before reading its replies. A
    // message that may be split or whose body is a file is left to go its
    // ordinary way.
    return m_bPipeliningOffered != 0 && m_bConnected != 0 && !m_DomainAddress.IsEmpty() &&
           !m_From.IsEmpty() && !m_OversizedValues.Any() && SendArgumentsStatus() == 0 &&
           m_DocInType == 0 && m_MessagePartial != 1 &&
           (m_bSmtpUtf8Offered != 0 || !NeedsSmtpUtf8());
}

int16_t SmtpCore::SendMessage() {
    if (m_bConnected == 0) {
        ErrorMessage(SmtpStatus::kNotConnected, 0);
        return SmtpStatus::kNotConnected;
    }
    if (m_DomainAddress.IsEmpty()) {
        ErrorMessage(SmtpStatus::kNoDomain, 0);
        return SmtpStatus::kNoDomain;
    }
    if (m_From.IsEmpty()) {
        ErrorMessage(SmtpStatus::kNoSender, 0);
        return SmtpStatus::kNoSender;
    }
    if (const int16_t status = RefuseOversizedValues(); status != 0) {
        return status;
    }
    if (const int16_t status = CheckSendArguments(); status != 0) {
        return status;
    }
    if (m_DocInType != 0) {
        if (m_DocInFileName.IsEmpty()) {
            ErrorMessage(SmtpStatus::kFileName, 0);
            return SmtpStatus::kFileName;
        }
        // The body is only read, so reading is what has to be allowed.
        const int error = Platform::CheckFileAccessUtf8(
            FileSystemPath(m_DocInFileName, m_DocInFileNameHost), Platform::FileAccess::Read);
        if (error != 0) {
            const int16_t status = SmtpStatus::OfFileError(error);
            ErrorMessage(status, error);
            return status;
        }
    }
    // The body file is opened and read through before MAIL FROM, so that a file
    // that cannot be read fails before anything is sent. A whole message streams
    // it (read and converted again while measured and sent; a file that fails
    // inside DATA ends the session without a ".").
    BodyTextKept kept(*this);
    if (m_DocInType != 0) {
        if (const int16_t status = OpenBodyStream(); status != 0) {
            return status;
        }
    }
    if (std::string_view body; m_bBodyStreamed == 0 && ReadBodyText(body) != 0) {
        return BodyReadStatus();
    }
    if (m_MessagePartial == 1) {
        int32_t estimate = 0;
        if (const int16_t status = EstimateMessageSize(estimate); status != 0) {
            return status;
        }
        if (estimate > kPartialThreshold) {
            m_bMime = 1;
            return SendPartialMessage(estimate);
        }
    }
    return SendOneMessage();
}

void SmtpCore::ResetTransaction() {
    m_bTransportQuiet = 1;
    if (SendCommandLine("RSET") != 0) {
        ReceiveReply();
    }
    m_bTransportQuiet = 0;
}

void SmtpCore::AbortTransaction() {
    m_DataOut.clear();
    m_bTransportQuiet = 1;
    if (SendCommandLine(".") != 0) {
        ReceiveReply();
    }
    if (SendCommandLine("RSET") != 0) {
        ReceiveReply();
    }
    m_bTransportQuiet = 0;
}

int16_t SmtpCore::AbortTransactionWith(int16_t status) {
    if (status == SmtpStatus::kSendFailed) {
        return AbandonMailData();
    }
    AbortTransaction();
    return status;
}

int16_t SmtpCore::AbandonMailData(int16_t status) {
    // The server has part of the message and no line end or "." can be trusted to
    // land where it belongs: anything more sent now would end the cut message (and
    // the server would deliver it) or become message text. Closing the connection
    // without a "." makes the server discard the incomplete message.
    m_DataOut.clear();
    EndTransfer();
    CloseConnection();
    EnterState(SmtpSessionState::Closed);
    return status;
}

bool SmtpCore::NeedsSmtpUtf8() const {
    const auto nonAscii = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (nonAscii(BytesOf(m_From))) {
        return true;
    }
    const std::vector<std::string> addresses = RecipientAddresses();
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const std::string& address) { return nonAscii(address); });
}

int16_t SmtpCore::CheckSmtpUtf8() {
    if (!NeedsSmtpUtf8() || m_bSmtpUtf8Offered != 0) {
        return 0;
    }
    if (m_bExtendedGreeting == 0) {
        // RFC 5321 section 4.1.4: a second EHLO is allowed and resets the session.
        if (const int16_t status = GreetServer(); status != 0) {
            return status;
        }
        if (m_bSmtpUtf8Offered != 0) {
            return 0;
        }
    }
    ErrorMessage(SmtpStatus::kSmtpUtf8NotOffered, 0);
    return SmtpStatus::kSmtpUtf8NotOffered;
}

std::string SmtpCore::MailFromCommand() const {
    std::string command = "MAIL FROM:<" + std::string(BytesOf(m_From)) + ">";
    if (m_bSmtpUtf8Offered != 0 && NeedsSmtpUtf8()) {
        command += " SMTPUTF8";
    }
    if (SendsDsnParameters()) {
        command += std::string(" RET=") + GetNotifyTypeString();
        if (!m_EnvelopeID.IsEmpty()) {
            command += " ENVID=" + XText(BytesOf(m_EnvelopeID));
        }
    }
    return command;
}

std::string SmtpCore::RcptToCommand(const std::string& address) const {
    std::string command = "RCPT TO:<" + address + ">";
    if (SendsDsnParameters()) {
        command += std::string(" NOTIFY=") + GetNotifyString();
    }
    return command;
}

int16_t SmtpCore::JudgeMailFromReply(const char* reply) {
    if (!IsFailureReply(reply)) {
        return 0;
    }
    ErrorMessage(MessageNumberOfReply(reply), 0);
    return SmtpStatus::kBadSender;
}

int16_t SmtpCore::JudgeRcptToReply(const char* reply, const std::string& address) {
    if (!IsFailureReply(reply)) {
        return 0;
    }
    if (ReplyCode(reply) == kReplyMailboxUnavailable) {
        ErrorMessage(SmtpStatus::kNoSuchRecipient, 0, kIconExclamation, address.c_str());
    } else {
        ErrorMessage(MessageNumberOfReply(reply), 0);
    }
    return SmtpStatus::kBadRecipient;
}

int16_t SmtpCore::JudgeDataReply(const char* reply) {
    // Content goes out only when the server asked for it; any other reply, a
    // failure reply or not, ends the transaction.
    if (const int32_t code = ReplyCode(reply); code != kReplyStartMailInput) {
        ErrorMessage(SmtpStatus::kMailRefused, code);
        return SmtpStatus::kMailRefused;
    }
    return 0;
}

int16_t SmtpCore::OpenMailTransaction() {
    if (m_bGreeted == 0) {
        if (const int16_t status = GreetServer(); status != 0) {
            return status;
        }
    }
    if (const int16_t status = CheckSmtpUtf8(); status != 0) {
        return status;
    }
    m_DataOut.clear();
    if (m_bPipeliningOffered != 0) {
        return OpenPipelinedTransaction();
    }
    const char* reply = nullptr;
    if (const int16_t status = ExchangeCommand(MailFromCommand(), reply); status != 0) {
        return status;
    }
    if (const int16_t status = JudgeMailFromReply(reply); status != 0) {
        ResetTransaction();
        return status;
    }
    for (const std::string& address : RecipientAddresses()) {
        if (const int16_t status = ExchangeCommand(RcptToCommand(address), reply); status != 0) {
            return status;
        }
        if (const int16_t status = JudgeRcptToReply(reply, address); status != 0) {
            ResetTransaction();
            return status;
        }
    }
    return OpenMailData();
}

int16_t SmtpCore::OpenMailData() {
    const char* reply = nullptr;
    if (const int16_t status = ExchangeCommand("DATA", reply); status != 0) {
        return status;
    }
    if (const int16_t status = JudgeDataReply(reply); status != 0) {
        ResetTransaction();
        return status;
    }
    BeginTransfer(TransferOperation::Send, 0);
    return 0;
}

int32_t SmtpCore::SendCommandGroup(const std::vector<std::string>& commands) {
    if (!GathersDataLines()) {
        // Traced or pumped: each command is its own traced line, still sent
        // without waiting for the replies of the ones before it.
        for (const std::string& command : commands) {
            if (SendCommandLine(command) == 0) {
                return 0;
            }
        }
        return 1;
    }
    std::string group;
    for (const std::string& command : commands) {
        group.append(command).append("\r\n");
    }
    return Send(group.data(), static_cast<int32_t>(group.size())) == 0 ? 1 : 0;
}

std::vector<std::string> SmtpCore::EnvelopeCommands() const {
    const std::vector<std::string> recipients = RecipientAddresses();
    std::vector<std::string> group;
    group.reserve(recipients.size() + 2);
    group.push_back(MailFromCommand());
    for (const std::string& address : recipients) {
        group.push_back(RcptToCommand(address));
    }
    if (recipients.size() == 1) {
        group.emplace_back("DATA");
    }
    return group;
}

int16_t SmtpCore::OpenPipelinedTransaction() {
    // RFC 2920: MAIL FROM, every RCPT TO and DATA go out in one write and the
    // replies are read in order, every one of them, whatever the first said. DATA
    // joins the group only for a single recipient: with several, one refused
    // and the others accepted would bring a 354 after which the message could
    // only be delivered empty to the others or dropped with the connection, so
    // DATA then waits until every recipient has been accepted. The group may have
    // gone out already, behind the "." of the message before.
    const std::vector<std::string> recipients = RecipientAddresses();
    const bool dataInGroup = recipients.size() == 1;
    if (m_bEnvelopeSent != 0) {
        m_bEnvelopeSent = 0;
    } else if (SendCommandGroup(EnvelopeCommands()) == 0) {
        return SmtpStatus::kSendFailed;
    }

    FirstRefusalReply firstRefusal(Hooks());
    const char* reply = ReceiveReply();
    if (reply == nullptr) {
        return SmtpStatus::kReceiveFailed;
    }
    int16_t refused = JudgeMailFromReply(reply);
    firstRefusal.Judged(refused);
    size_t accepted = 0;
    for (const std::string& address : recipients) {
        reply = ReceiveReply();
        if (reply == nullptr) {
            return SmtpStatus::kReceiveFailed;
        }
        // Only the first refusal is shown and returned, as without pipelining.
        if (refused != 0) {
            accepted += IsFailureReply(reply) ? 0 : 1;
        } else if ((refused = JudgeRcptToReply(reply, address)) == 0) {
            ++accepted;
        }
        firstRefusal.Judged(refused);
    }
    if (!dataInGroup) {
        if (refused != 0) {
            ResetTransaction();
            return refused;
        }
        return OpenMailData();
    }

    reply = ReceiveReply();
    if (reply == nullptr) {
        return SmtpStatus::kReceiveFailed;
    }
    if (refused == 0) {
        if (const int16_t status = JudgeDataReply(reply); status != 0) {
            ResetTransaction();
            return status;
        }
        BeginTransfer(TransferOperation::Send, 0);
        return 0;
    }
    if (ReplyCode(reply) == kReplyStartMailInput) {
        return EndRefusedMailData(refused, accepted);
    }
    ResetTransaction();
    return refused;
}

int16_t SmtpCore::EndRefusedMailData(int16_t refused, size_t accepted) {
    // A server may answer DATA with 354 although the sender or the recipient was
    // refused (RFC 2920 section 3.1 warns of it). With no recipient accepted a
    // lone "." ends an empty transaction that reaches nobody; with one accepted
    // (a server that refused MAIL FROM and then took the recipient) the "."
    // would deliver an empty message, so the connection is closed instead and
    // the server drops the transaction.
    if (accepted > 0) {
        m_DataOut.clear();
        CloseConnection();
        EnterState(SmtpSessionState::Closed);
        return refused;
    }
    m_bTransportQuiet = 1;
    if (SendCommandLine(".") != 0) {
        ReceiveReply();
    }
    m_bTransportQuiet = 0;
    ResetTransaction();
    return refused;
}

std::vector<std::string> SmtpCore::EnvelopeToSendAhead() {
    // Fragments of a split message each end with a "."; the next message's
    // settings must not replace this one's before the last.
    if (!m_NextMessage || m_bPipeliningOffered == 0 || m_MessagePartial == 1) {
        return {};
    }
    const std::function<bool()> next = std::exchange(m_NextMessage, nullptr);
    if (!next() || !EnvelopeMayGoAhead()) {
        return {};
    }
    return EnvelopeCommands();
}

int16_t SmtpCore::FinishMailData() {
    const std::vector<std::string> ahead = EnvelopeToSendAhead();
    if (GathersDataLines()) {
        // The rest of the content, ".", and the next envelope: one write.
        m_DataOut += ".\r\n";
        for (const std::string& command : ahead) {
            m_DataOut.append(command).append("\r\n");
        }
        if (FlushMailData() == 0) {
            return AbandonMailData();
        }
    } else if (SendCommandLine(".") == 0 || (!ahead.empty() && SendCommandGroup(ahead) == 0)) {
        return AbandonMailData();
    }
    m_bEnvelopeSent = ahead.empty() ? 0 : 1;
    EndTransfer();
    return JudgeFinalReply();
}

int16_t SmtpCore::JudgeFinalReply() {
    const char* reply = ReceiveReply();
    if (reply == nullptr) {
        if (m_bEnvelopeSent != 0) {
            // Replies still on their way would be read as those of later
            // commands: the session cannot go on.
            return AbandonMailData(SmtpStatus::kReceiveFailed);
        }
        return SmtpStatus::kReceiveFailed;
    }
    const int32_t code = ReplyCode(reply);
    if (ErrorCheck(reply) != 0 || code < 200 || code > 299) {
        ErrorMessage(SmtpStatus::kMailRefused, code);
        if (m_bEnvelopeSent != 0) {
            return SmtpStatus::kMailRefused;
        }
        return AbortTransactionWith(SmtpStatus::kMailRefused);
    }
    return 0;
}

int16_t SmtpCore::SendOneMessage() {
    int32_t bEncodeFlag = 1;
    if (const int16_t status = OpenMailTransaction(); status != 0) {
        return status;
    }

    if (const int16_t status = WriteMessageHeader(); status != 0) {
        return status;
    }
    if (m_sPartNum > 0) {
        if (const int16_t status = OpenBodyPart(bEncodeFlag); status != 0) {
            return status;
        }
    }
    if (const int16_t status = WriteBody(bEncodeFlag); status != 0) {
        return status;
    }
    if (m_sPartNum > 0) {
        if (const int16_t status = WritePendingParts(); status != 0) {
            return status;
        }
    }
    if (const int16_t status = FinishMailData(); status != 0) {
        return status;
    }
    ReleaseAllParts();
    return 0;
}

int16_t SmtpCore::WriteMessageHeader() {
    if (WriteDataLineList(MakeHeaderToAdd()) == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    if (!m_Header.IsEmpty() && WriteDataLineList(MakeExtHeaderToAdd()) == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    if (m_bMime == 0) {
        if (m_BodyContentType == 1) {
            m_bMime = 1;
        } else if (const int16_t status = CheckIfBodyContainsKanji(); status != 0) {
            return AbortTransactionWith(status);
        }
    }
    if (m_bMime != 0) {
        const CString mimeHeader = MakeMimeHeaderToAdd();
        if (mimeHeader.IsEmpty()) {
            return AbortTransactionWith(BodyReadStatus());
        }
        if (WriteDataLineList(mimeHeader) == 0) {
            return AbortTransactionWith(SmtpStatus::kSendFailed);
        }
    }
    if (WriteDataLine("") == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    return 0;
}

int16_t SmtpCore::OpenBodyPart(int32_t& bEncodeFlag) {
    if (HasBody()) {
        if (WriteDataLine(BytesOf(m_Boundary)) == 0) {
            return AbortTransactionWith(SmtpStatus::kSendFailed);
        }
        const CString partHeader = MakeMimeHeaderofTopMemo(bEncodeFlag);
        if (partHeader.IsEmpty()) {
            return AbortTransactionWith(BodyReadStatus());
        }
        if (WriteDataLineList(partHeader) == 0) {
            return AbortTransactionWith(SmtpStatus::kSendFailed);
        }
    }
    if (WriteDataLine("") == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    return 0;
}

int16_t SmtpCore::WriteBody(int32_t& bEncodeFlag) {
    std::string_view body;
    if (m_bBodyStreamed == 0 && ReadBodyText(body) != 0) {
        return AbortTransactionWith(BodyReadStatus());
    }
    if (m_bBodyStreamed == 0 && BodySendsUtf8()) {
        EncodedTextCutter cutter(body, m_ContentTransferEncoding == 1);
        std::string_view line;
        while (cutter.Next(line)) {
            if (WriteDataPiece(line) == 0) {
                return AbortTransactionWith(SmtpStatus::kSendFailed);
            }
        }
        return 0;
    }
    BodyCutOptions options;
    options.convertToJis = bEncodeFlag != 0;
    options.kanaOption = static_cast<HankakuKanaConversionValues>(m_CharConvOpt);
    if (m_bBodyStreamed != 0) {
        PartDataSource lines(m_BodyFile, m_BodyFileLength, m_BodyScan.encoding, options);
        std::string_view line;
        while (lines.Next(line)) {
            if (WriteDataPiece(line) == 0) {
                return AbortTransactionWith(SmtpStatus::kSendFailed);
            }
        }
        return lines.ReadError() != 0 ? FailPartRead(lines.ReadError()) : 0;
    }
    BodyLineCutter cutter(body, options);
    std::string_view piece;
    while (cutter.Next(piece)) {
        if (WriteDataPiece(piece) == 0) {
            return AbortTransactionWith(SmtpStatus::kSendFailed);
        }
    }
    return 0;
}

int16_t SmtpCore::WriteContents(const char* delimiter, int slot) {
    if (slot < 0 || slot >= kSmtpMaxParts) {
        return 0;
    }
    if (WriteDataLine(delimiter != nullptr ? delimiter : "") == 0 ||
        WriteDataLineList(m_PartHeaders[slot]) == 0 || WriteDataLine("") == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    const int16_t status = WritePartData(slot);
    return status == SmtpStatus::kSendFailed ? AbortTransactionWith(status) : status;
}

int16_t SmtpCore::WritePendingParts() {
    if (WriteDataLine("") == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    // Inline images belong to an HTML body only; with a plain body they stay unsent.
    if (m_BodyContentType == 1) {
        const CString inlineDelimiter = InlineImageDelimiter();
        for (int slot = 0; slot < m_sPartNum; ++slot) {
            if (m_sPartKind[static_cast<size_t>(slot)] == kPartInlineImage) {
                if (const int16_t status = WriteContents(inlineDelimiter, slot); status != 0) {
                    return status;
                }
            }
        }
        const CString closing = inlineDelimiter + "--";
        if (WriteDataLine(BytesOf(closing)) == 0 || WriteDataLine("") == 0) {
            return AbortTransactionWith(SmtpStatus::kSendFailed);
        }
    }
    for (int slot = 0; slot < m_sPartNum; ++slot) {
        if (m_sPartKind[static_cast<size_t>(slot)] == kPartAttachment) {
            if (const int16_t status = WriteContents(m_Boundary, slot); status != 0) {
                return status;
            }
        }
    }
    const CString closing = m_Boundary + "--";
    if (WriteDataLine(BytesOf(closing)) == 0) {
        return AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    return 0;
}

}  // namespace Korvel
