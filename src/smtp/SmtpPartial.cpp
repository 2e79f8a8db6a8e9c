// Partial sending of the SMTP engine: a large message goes out as numbered
// message/partial fragments (RFC 2046 section 5.2.2), each its own mail
// transaction (RFC 5321) on the same connection. The content (the enclosed
// message's MIME header, the body lines and the pending parts) is cut at line
// boundaries once about 48032 bytes have gone into a fragment.
//
// The split is measured before the first fragment opens, with the same counting
// as the send, so `total` never announces a fragment that would not be sent; and
// fragment 1 always begins with the enclosed message's header, so that the joined
// fragments form a whole message for any reader.
//
// Statuses, per fragment as for a whole message: 112 a line not sent (the abort
// sequence follows inside DATA), 111 no reply, 175 / 176 / 177 refused MAIL FROM,
// RCPT TO, DATA or ".", and the greeting and authentication statuses. Fragments
// accepted before a failure stay delivered; the pending parts stay pending.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "codec/SjisChecks.h"
#include "codec/SmtpEncoders.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "smtp/SmtpBodyLines.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpHeaderFields.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpPartBuffer.h"
#include "smtp/SmtpPartEncoding.h"
#include "smtp/SmtpPartSource.h"
#include "smtp/SmtpStatus.h"
#include "smtp/SmtpUtf8Text.h"

namespace Korvel {

namespace {

constexpr int32_t kFragmentBytes = SmtpCore::kPartialThreshold;
/// The time stamp of a partial id, twelve digits and the terminator.
constexpr size_t kPartialStampSize = 13;

/// When a line lets the split move on to the next fragment.
enum class SwitchRule {
    /// Never after this line.
    Never,
    /// When the count exceeds the threshold (body lines).
    AboveThreshold,
    /// When the count has reached the threshold (part data lines).
    AtThreshold,
};

/// Where the split of one message stands. Measuring walks the content without
/// sending anything and finds how many fragments it fills; sending writes each
/// line into the open fragment's DATA and opens the next fragment when due.
///
/// A fragment is switched lazily, just before the line that follows the one
/// that filled it, so the content never ends with an empty fragment; the lines
/// each fragment receives are the same as with a switch right after the line.
class FragmentSplitter {
  public:
    enum class Mode { Measure, Send };

    FragmentSplitter(SmtpCore& core, Mode mode, int32_t total, int32_t number = 1, int32_t sent = 0)
        : m_core(core), m_mode(mode), m_total(total), m_number(number), m_sent(sent) {}

    /// Puts `line`, which holds no CR or LF, into the split message: `counted`
    /// bytes go into the count, and `rule` says whether the next line starts a new
    /// fragment. 0, or the status of a failed send or fragment switch (the
    /// splitter is then stopped).
    int16_t Line(std::string_view line, int64_t counted, SwitchRule rule) {
        return Put(line, counted, rule, false);
    }
    /// Line for composed header text, which may hold line ends of its own.
    int16_t TextLine(std::string_view line, int64_t counted) {
        return Put(line, counted, SwitchRule::Never, true);
    }
    /// The lines of a line list, not counted.
    int16_t LineList(const CString& list);
    /// Adds bytes to the count without a line.
    void Count(int64_t bytes) { m_sent += bytes; }
    /// Opens the next fragment now when the last line filled the current one.
    int16_t SwitchIfDue() {
        if (m_status == 0 && m_switchDue) {
            m_status = SwitchFragment();
        }
        return m_status;
    }

    /// True when lines are sent, false while the split is only measured.
    bool Sends() const { return m_mode == Mode::Send; }
    int32_t Number() const { return m_number; }
    int32_t Sent() const { return static_cast<int32_t>(m_sent); }
    int16_t Status() const { return m_status; }

  private:
    /// Line for any text; `mayHoldLineEnds` sends it through the writer that
    /// splits it at its CR LF, CR and LF.
    int16_t Put(std::string_view line, int64_t counted, SwitchRule rule, bool mayHoldLineEnds);
    int16_t SwitchFragment();

    SmtpCore& m_core;
    Mode m_mode;
    int32_t m_total;
    int32_t m_number;
    int64_t m_sent;
    bool m_switchDue = false;
    int16_t m_status = 0;
};

int16_t FragmentSplitter::SwitchFragment() {
    m_switchDue = false;
    if (m_mode == Mode::Send) {
        if (const int16_t status = m_core.FinishMailData(); status != 0) {
            return status;
        }
        if (const int16_t status = m_core.SendPartialMessageHeader(m_number + 1, m_total);
            status != 0) {
            return status;
        }
    }
    ++m_number;
    m_sent = 0;
    return 0;
}

int16_t FragmentSplitter::Put(std::string_view line, int64_t counted, SwitchRule rule,
                              bool mayHoldLineEnds) {
    if (m_status != 0) {
        return m_status;
    }
    if (m_switchDue) {
        if ((m_status = SwitchFragment()) != 0) {
            return m_status;
        }
    }
    const auto write = mayHoldLineEnds ? &SmtpCore::WriteDataLine : &SmtpCore::WriteDataPiece;
    if (m_mode == Mode::Send && (m_core.*write)(line) == 0) {
        return m_status = m_core.AbortTransactionWith(SmtpStatus::kSendFailed);
    }
    m_sent += counted;
    const bool full = rule == SwitchRule::AboveThreshold ? m_sent > kFragmentBytes
                      : rule == SwitchRule::AtThreshold  ? m_sent >= kFragmentBytes
                                                         : false;
    m_switchDue = full && m_number < m_total;
    return 0;
}

int16_t FragmentSplitter::LineList(const CString& list) {
    int offset = 0;
    for (std::string_view line = NextListLine(list, offset); !line.empty();
         line = NextListLine(list, offset)) {
        if (const int16_t status = TextLine(line, 0); status != 0) {
            return status;
        }
    }
    return 0;
}

/// Shows 155 for a part's file that failed while the split was measured.
int16_t ShowFileFailure(SmtpCore& core, int error) {
    core.m_dwLastOSError = error;
    core.ErrorMessage(SmtpStatus::kFileError, error);
    return SmtpStatus::kFileError;
}

/// Length of a body line on the wire, its stuffing dot included.
int64_t WireLength(std::string_view line) {
    return static_cast<int64_t>(line.size()) + (!line.empty() && line.front() == '.' ? 1 : 0);
}

/// One pending part in the split message: its delimiter, header lines and an empty
/// line, then its data lines, all counted; a data line may end the fragment.
int16_t WriteSplitPart(SmtpCore& core, FragmentSplitter& splitter, std::string_view delimiter,
                       int slot) {
    int16_t status =
        splitter.Line(delimiter, static_cast<int64_t>(delimiter.size()), SwitchRule::Never);
    int offset = 0;
    const CString& header = core.m_PartHeaders[slot];
    for (std::string_view line = NextListLine(header, offset); status == 0 && !line.empty();
         line = NextListLine(header, offset)) {
        status = splitter.TextLine(line, static_cast<int64_t>(line.size()));
    }
    if (status == 0) {
        status = splitter.Line("", 0, SwitchRule::Never);
    }
    PartDataSource lines(core, slot);
    std::string_view line;
    while (status == 0 && lines.Next(line)) {
        status = splitter.Line(line, static_cast<int64_t>(line.size()), SwitchRule::AtThreshold);
    }
    if (status == 0 && lines.ReadError() != 0) {
        // While measuring no fragment is open yet: only the failure is shown.
        status = splitter.Sends() ? core.FailPartRead(lines.ReadError())
                                  : ShowFileFailure(core, lines.ReadError());
    }
    return status;
}

/// The blocks composed once for a split message, so that measuring and sending
/// walk exactly the same content.
struct SplitContent {
    /// The enclosed message's MIME header: the multipart header with parts, the
    /// text header without.
    CString innerHeader;
    /// The body part's header (parts pending and a body).
    CString bodyPartHeader;
    /// The body text (the text property, or the file read for this send).
    std::string_view body;
    int32_t bEncodeFlag = 1;
};

/// Walks the content of the split message through `splitter`.
int16_t WriteSplitContent(SmtpCore& core, FragmentSplitter& splitter, const SplitContent& content) {
    const bool parts = core.m_sPartNum > 0;
    int16_t status = splitter.LineList(content.innerHeader);
    splitter.Count(content.innerHeader.GetLength());
    if (status == 0) {
        status = splitter.Line("", 0, SwitchRule::Never);
    }
    if (status == 0 && parts && core.HasBody()) {
        status = splitter.Line(BytesOf(core.m_Boundary), 0, SwitchRule::Never);
        if (status == 0) {
            status = splitter.LineList(content.bodyPartHeader);
        }
        splitter.Count(core.m_Boundary.GetLength() + content.bodyPartHeader.GetLength());
    }
    if (status == 0 && parts) {
        status = splitter.Line("", 0, SwitchRule::Never);
    }

    BodyCutOptions options;
    options.inputCut = kTextPartInputCut;
    options.convertToJis = content.bEncodeFlag != 0;
    options.outputLimit = kTextPartLineLimit;
    options.kanaOption = static_cast<HankakuKanaConversionValues>(core.m_CharConvOpt);
    if (core.m_bBodyStreamed != 0) {
        PartDataSource lines(core.m_BodyFile, core.m_BodyFileLength, core.m_BodyScan.encoding,
                             options);
        std::string_view piece;
        while (status == 0 && lines.Next(piece)) {
            status = splitter.Line(piece, WireLength(piece), SwitchRule::AboveThreshold);
        }
        if (status == 0 && lines.ReadError() != 0) {
            status = splitter.Sends() ? core.FailPartRead(lines.ReadError())
                                      : ShowFileFailure(core, lines.ReadError());
        }
    } else if (core.BodySendsUtf8()) {
        EncodedTextCutter cutter(content.body, core.m_ContentTransferEncoding == 1);
        std::string_view line;
        while (status == 0 && cutter.Next(line)) {
            status = splitter.Line(line, WireLength(line), SwitchRule::AboveThreshold);
        }
    } else {
        BodyLineCutter cutter(content.body, options);
        std::string_view piece;
        while (status == 0 && cutter.Next(piece)) {
            status = splitter.Line(piece, WireLength(piece), SwitchRule::AboveThreshold);
        }
    }
    if (status != 0 || !parts) {
        return status;
    }

    status = splitter.Line("", 0, SwitchRule::Never);
    // Inline images belong to an HTML body only.
    if (status == 0 && core.m_BodyContentType == 1) {
        const CString inlineDelimiter = core.InlineImageDelimiter();
        for (int slot = 0; status == 0 && slot < core.m_sPartNum; ++slot) {
            if (core.m_sPartKind[static_cast<size_t>(slot)] == kPartInlineImage) {
                status = WriteSplitPart(core, splitter, BytesOf(inlineDelimiter), slot);
            }
        }
        const CString closing = inlineDelimiter + "--";
        if (status == 0) {
            status = splitter.Line(BytesOf(closing), 0, SwitchRule::Never);
        }
        if (status == 0) {
            status = splitter.Line("", 0, SwitchRule::Never);
        }
    }
    for (int slot = 0; status == 0 && slot < core.m_sPartNum; ++slot) {
        if (core.m_sPartKind[static_cast<size_t>(slot)] == kPartAttachment) {
            status = WriteSplitPart(core, splitter, BytesOf(core.m_Boundary), slot);
        }
    }
    const CString closing = core.m_Boundary + "--";
    if (status == 0) {
        status = splitter.Line(BytesOf(closing), 0, SwitchRule::Never);
    }
    return status;
}

}  // namespace

CString SmtpCore::GenerateMsgPartialID() {
    const std::tm local = Platform::LocalTimeNow();
    // yymmddhhmmss: two digits each for year, month, day, hour, minute, second.
    std::array<char, kPartialStampSize> stamp{};
    Platform::FormatBounded(stamp, "%02d%02d%02d%02d%02d%02d", local.tm_year % 100,
                            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec);
    const std::string id = std::string("id=\"MessagePartial") + stamp.data() + "@" +
                           std::string(BytesOf(m_DomainAddress)) + "\"";
    return {id.data(), static_cast<int>(id.size())};
}

CString SmtpCore::MakePartialHeaderToAdd(int32_t number, int32_t total) {
    LineListBuilder lines;
    // To is written even when empty: a fragment keeps the shape of the header.
    AddAddressListLine(lines, "To: ", BytesOf(m_To));
    if (!m_Cc.IsEmpty()) {
        AddAddressListLine(lines, "Cc: ", BytesOf(m_Cc));
    }
    std::string suffix = "[";
    suffix.append(std::to_string(number)).append("/").append(std::to_string(total)).append("]");
    // The suffix is a token of its own, after a blank and outside any encoded word.
    const std::string subject =
        m_Subject.IsEmpty() ? suffix : std::string(BytesOf(m_Subject)) + " " + suffix;
    AddHeaderLine(lines, "Subject: ", subject);
    AddFromLines(lines);
    return lines.Finish();
}

CString SmtpCore::MakeEnclosedHeader(const CString& mimeHeader) {
    LineListBuilder lines;
    if (m_bIncludeMessageId != 0) {
        lines.AddLine(FormatMessageIdLine(Platform::LocalTimeNow(), Platform::GetTickCount(),
                                          Platform::HostName(), BytesOf(m_DomainAddress)));
    }
    if (!m_Subject.IsEmpty()) {
        AddHeaderLine(lines, "Subject: ", BytesOf(m_Subject));
    }
    int offset = 0;
    for (std::string_view line = NextListLine(mimeHeader, offset); !line.empty();
         line = NextListLine(mimeHeader, offset)) {
        lines.AddLine(line);
    }
    return lines.Finish();
}

CString SmtpCore::MakeMimePartialHeaderToAdd(int32_t number, int32_t total) {
    LineListBuilder lines;
    lines.AddLine("Mime-Version: 1.0");
    lines.AddLine("Content-Type: message/partial; number=" + std::to_string(number) +
                  "; total=" + std::to_string(total) + ";");
    lines.Append(" ");
    lines.Append(BytesOf(m_PartialId));
    lines.EndLine();
    return lines.Finish();
}

int16_t SmtpCore::SendPartialMessageHeader(int32_t number, int32_t total) {
    if (const int16_t status = OpenMailTransaction(); status != 0) {
        return status;
    }
    bool sent = WriteDataLineList(MakePartialHeaderToAdd(number, total)) != 0;
    if (sent && !m_Header.IsEmpty()) {
        sent = WriteDataLineList(MakeExtHeaderToAdd()) != 0;
    }
    sent = sent && WriteDataLineList(MakeMimePartialHeaderToAdd(number, total)) != 0 &&
           WriteDataLine("") != 0;
    return sent ? 0 : AbortTransactionWith(SmtpStatus::kSendFailed);
}

int16_t SmtpCore::WriteContentsForPartial(const char* delimiter, int slot, int32_t& sent,
                                          int32_t& number, int32_t total) {
    if (slot < 0 || slot >= kSmtpMaxParts) {
        return 0;
    }
    FragmentSplitter splitter(*this, FragmentSplitter::Mode::Send, total, number, sent);
    int16_t status = WriteSplitPart(*this, splitter, delimiter != nullptr ? delimiter : "", slot);
    // The caller goes on with lines of its own, which belong to the next fragment.
    if (status == 0) {
        status = splitter.SwitchIfDue();
    }
    number = splitter.Number();
    sent = splitter.Sent();
    return status;
}

int16_t SmtpCore::SendPartialMessage(int32_t lTotalBodyLen) {
    const int32_t announced = std::max<int32_t>(lTotalBodyLen, 0) / kFragmentBytes + 1;
    m_PartialId = GenerateMsgPartialID();

    // Everything that can fail on a file is composed before the first fragment
    // opens; the body was read by SendMessage.
    SplitContent content;
    if (m_sPartNum > 0) {
        content.innerHeader = MakeEnclosedHeader(MakeMimeMultiPartMessage());
        if (HasBody()) {
            content.bodyPartHeader = MakeMimeHeaderofTopMemo(content.bEncodeFlag);
            if (content.bodyPartHeader.IsEmpty()) {
                return BodyReadStatus();
            }
        }
    } else {
        const CString mimeHeader = MakeMimeHeaderToAdd();
        if (mimeHeader.IsEmpty()) {
            return BodyReadStatus();
        }
        content.innerHeader = MakeEnclosedHeader(mimeHeader);
    }
    if (m_bBodyStreamed == 0) {
        if (const int16_t status = ReadBodyText(content.body); status != 0) {
            return status;
        }
    }

    FragmentSplitter measure(*this, FragmentSplitter::Mode::Measure, announced);
    if (const int16_t status = WriteSplitContent(*this, measure, content); status != 0) {
        return status;
    }
    const int32_t total = measure.Number();

    if (const int16_t status = SendPartialMessageHeader(1, total); status != 0) {
        return status;
    }
    FragmentSplitter splitter(*this, FragmentSplitter::Mode::Send, total);
    if (const int16_t status = WriteSplitContent(*this, splitter, content); status != 0) {
        return status;
    }
    if (const int16_t status = FinishMailData(); status != 0) {
        return status;
    }
    ReleaseAllParts();
    return 0;
}

}  // namespace Korvel
