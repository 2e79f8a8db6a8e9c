// Header composition of the SMTP engine (RFC 5322 header fields; RFC 2047 encoded
// words in ISO-2022-JP, RFC 1468, or in UTF-8): the standard lines, the host's
// extra lines and the envelope recipients. Each field value chooses its charset
// whole (smtp/SmtpCharsets.h): an ISO-2022-JP value is converted to CP932 and
// composed as Japanese mail always has been, a UTF-8 value is composed by the
// same rules with UTF-8 words. Lines are folded as codec/HeaderWords.h says:
// address lists between addresses, text at its blanks.
#include <algorithm>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderWords.h"
#include "codec/SjisChecks.h"
#include "codec/SmtpEncoders.h"
#include "codec/Unicode.h"
#include "platform/Clock.h"
#include "smtp/SmtpCharsets.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpHeaderFields.h"
#include "smtp/SmtpLineList.h"

namespace Korvel {

namespace {

bool HoldsJapanese(std::string_view text) {
    return IsKanjiString_SJIS(text.data(), static_cast<long>(text.size())) != 0;
}

/// The text with its half-width katakana widened under tkKanaConv, as the header
/// encoder would widen them.
std::string HeaderText(std::string_view text, HankakuKanaConversionValues option) {
    if (option != tkKanaConv) {
        return std::string(text);
    }
    const std::string source(text);
    std::string widened(source.size() * 2 + 1, '\0');
    widened.resize(
        static_cast<size_t>(CUtil::ConvHankakuToZenkaku(source.c_str(), widened.data())));
    return widened;
}

/// Leading blanks of `text`.
std::string_view LeadingBlanks(std::string_view text) {
    return text.substr(0, std::min(text.find_first_not_of(" \t"), text.size()));
}

/// Appends one display name as a phrase of encoded words: the whole name, so that
/// no special character of it stays outside a word (a quoted name loses its quotes).
void AddNameWords(HeaderFolder& folder, std::string_view gap, std::string_view name,
                  HankakuKanaConversionValues option, TextCharset charset) {
    const TextForm form = charset == TextCharset::kUtf8 ? TextForm::kUtf8 : TextForm::kShiftJis;
    const std::string text =
        IsOneQuotedString(name, form) ? UnquotedText(name, form) : std::string(name);
    if (charset == TextCharset::kUtf8) {
        AddUtf8Words(folder, gap, text);
    } else {
        AddEncodedWords(folder, gap, text, option, "ISO-2022-JP");
    }
}

/// True when `text` (in `charset`'s source form) must go into encoded words.
bool NeedsWords(std::string_view text, TextCharset charset) {
    if (charset == TextCharset::kUtf8) {
        return std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    return HoldsDoubleByteCharacter(text);
}

void AddUnstructuredIn(HeaderFolder& folder, std::string_view text,
                       HankakuKanaConversionValues option, TextCharset charset) {
    if (charset == TextCharset::kUtf8) {
        AddUnstructuredUtf8Text(folder, text);
    } else {
        AddUnstructuredText(folder, text, option);
    }
}

/// Appends one item of an address list (and its comma): a Japanese display name
/// before "<address>" as encoded words, other Japanese text as unstructured text,
/// anything else as it stands. An item may move to a new line after its comma.
void AddAddressItem(HeaderFolder& folder, std::string_view item, bool first, bool comma,
                    HankakuKanaConversionValues option, TextCharset charset) {
    const std::string_view gap = LeadingBlanks(item);
    const std::string_view rest = item.substr(gap.size());
    const std::string_view foldGap = first ? std::string_view{} : std::string_view(" ");
    const size_t open = rest.rfind('<');
    const size_t close = rest.rfind('>');
    if (!NeedsWords(rest, charset)) {
        folder.AddText(gap, std::string(rest) + (comma ? "," : ""), foldGap);
        return;
    }
    const bool bracketed =
        open != std::string_view::npos && close != std::string_view::npos && open < close;
    if (!bracketed && charset == TextCharset::kUtf8 && rest.find('@') != std::string_view::npos) {
        // A bare address with UTF-8 in it stands raw (RFC 6532), never in a word.
        folder.AddText(gap, std::string(rest) + (comma ? "," : ""), foldGap);
        return;
    }
    if (!bracketed) {
        AddUnstructuredIn(folder,
                          std::string(gap.empty() && !first ? " " : gap) + std::string(rest),
                          option, charset);
        if (comma) {
            folder.AddText({}, ",");
        }
        return;
    }
    std::string_view name = rest.substr(0, open);
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    const std::string_view nameGap = gap.empty() && !first ? std::string_view(" ") : gap;
    if (!name.empty() && charset == TextCharset::kUtf8 && !NeedsWords(name, charset)) {
        // Only the address holds UTF-8: the name stays as it is.
        folder.AddText(nameGap, DisplayNamePhrase(name));
    } else if (!name.empty()) {
        AddNameWords(folder, nameGap, name, option, charset);
    }
    folder.AddText(name.empty() ? nameGap : std::string_view(" "),
                   std::string(rest.substr(open)) + (comma ? "," : ""), " ");
}

/// The value of a To or Cc line: the comma-joined items, folded between items.
std::string FoldAddressList(std::string_view tag, std::string_view list,
                            HankakuKanaConversionValues option, TextCharset charset) {
    const std::string text =
        charset == TextCharset::kUtf8 ? std::string(list) : HeaderText(list, option);
    HeaderFolder folder(tag.size());
    std::string_view rest = text;
    bool first = true;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        AddAddressItem(folder, item, first, comma != std::string_view::npos, option, charset);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
        first = false;
    }
    return folder.Text();
}

}  // namespace

TextCharset SmtpCore::CharsetOfText(std::string_view text) const {
    return ChooseCharset(text, static_cast<OutgoingCharsetValues>(m_OutgoingCharset));
}

void SmtpCore::AppendHeaderValue(LineListBuilder& lines, std::string_view value, const char* tag) {
    const TextCharset charset = CharsetOfText(value);
    if (charset == TextCharset::kUtf8) {
        HeaderFolder folder(std::string_view(tag).size());
        AddUnstructuredUtf8Text(folder, value);
        lines.Append(folder.Text());
        m_bMime = 1;
        return;
    }
    // The encoder reads a zero-terminated text, with the engine's work buffer. It
    // also folds plain text at its blanks.
    const std::string text = WireSourceText(value, charset, Setting());
    lines.Append(BytesOf(EncodeHeader(
        text.c_str(), tag, static_cast<HankakuKanaConversionValues>(m_CharConvOpt), m_szWorkBuf)));
    if (HoldsJapanese(text)) {
        m_bMime = 1;
    }
}

void SmtpCore::AppendAddressList(LineListBuilder& lines, std::string_view list, const char* tag) {
    // An address with UTF-8 in it goes raw (RFC 6532): the list is composed as
    // UTF-8 then, so that no address is converted.
    std::vector<std::string> addresses;
    AppendRecipientAddresses(list, addresses);
    const bool utf8Address = std::any_of(addresses.begin(), addresses.end(),
                                         [](const auto& a) { return !Unicode::IsAscii(a); });
    const TextCharset charset = utf8Address ? TextCharset::kUtf8 : CharsetOfText(list);
    const std::string text = WireSourceText(list, charset, Setting());
    lines.Append(FoldAddressList(tag, text, static_cast<HankakuKanaConversionValues>(m_CharConvOpt),
                                 charset));
    if (charset == TextCharset::kUtf8 || HoldsJapanese(text)) {
        m_bMime = 1;
    }
}

void SmtpCore::AddHeaderLine(LineListBuilder& lines, const char* tag, std::string_view value) {
    lines.Append(tag);
    AppendHeaderValue(lines, value, tag);
    lines.EndLine();
}

void SmtpCore::AddAddressListLine(LineListBuilder& lines, const char* tag, std::string_view list) {
    lines.Append(tag);
    AppendAddressList(lines, list, tag);
    lines.EndLine();
}

void SmtpCore::AddFromLines(LineListBuilder& lines) {
    const std::string_view from = BytesOf(m_From);
    if (m_FromName.IsEmpty()) {
        // Every message has a From line (RFC 5322 section 3.6): the address alone.
        lines.AddLine("From: " + std::string(from));
        return;
    }
    const std::string address = " <" + std::string(from) + ">";
    const TextCharset charset = CharsetOfText(BytesOf(m_FromName));
    const std::string source = WireSourceText(BytesOf(m_FromName), charset, Setting());
    const std::string_view name = source;
    if (charset == TextCharset::kUtf8 || HoldsJapanese(name)) {
        const auto option = static_cast<HankakuKanaConversionValues>(m_CharConvOpt);
        HeaderFolder folder(std::string_view("From: ").size());
        AddNameWords(folder, {}, charset == TextCharset::kUtf8 ? source : HeaderText(name, option),
                     option, charset);
        lines.Append("From: ");
        lines.Append(folder.Text());
        lines.EndLine();
        lines.AddLine(address);
        m_bMime = 1;
    } else {
        lines.AddLine("From: " + DisplayNamePhrase(name) + address);
    }
}

CString SmtpCore::MakeHeaderToAdd() {
    LineListBuilder lines;
    if (m_bIncludeMessageId != 0) {
        lines.AddLine(FormatMessageIdLine(Platform::LocalTimeNow(), Platform::GetTickCount(),
                                          Platform::HostName(), BytesOf(m_DomainAddress)));
    }
    if (m_bIncludeDate != 0) {
        lines.AddLine(FormatDateLine(Platform::LocalTimeNow(), Platform::TimeZoneBias()));
    }
    // To, Cc and Subject when set.
    if (!m_To.IsEmpty()) {
        AddAddressListLine(lines, "To: ", BytesOf(m_To));
    }
    if (!m_Cc.IsEmpty()) {
        AddAddressListLine(lines, "Cc: ", BytesOf(m_Cc));
    }
    if (!m_Subject.IsEmpty()) {
        AddHeaderLine(lines, "Subject: ", BytesOf(m_Subject));
    }
    AddFromLines(lines);
    return lines.Finish();
}

CString SmtpCore::MakeExtHeaderToAdd() {
    LineListBuilder lines;
    const std::string header(BytesOf(m_Header));
    for (const ExtraHeaderLine& line : SplitExtraHeaderLines(header)) {
        if (line.continuation) {
            // A folded line keeps its leading blanks; Japanese after them is encoded.
            const size_t textStart = line.value.find_first_not_of(" \t");
            const std::string indent(line.value.substr(0, textStart));
            AddHeaderLine(lines, indent.c_str(), line.value.substr(textStart));
        } else {
            const std::string tag = std::string(line.name) + ": ";
            AddHeaderLine(lines, tag.c_str(), line.value);
        }
    }
    return lines.Finish();
}

std::vector<std::string> SmtpCore::RecipientAddresses() const {
    std::vector<std::string> addresses;
    AppendRecipientAddresses(BytesOf(m_To), addresses);
    AppendRecipientAddresses(BytesOf(m_Cc), addresses);
    AppendRecipientAddresses(BytesOf(m_Bcc), addresses);
    return addresses;
}

CString SmtpCore::MakeRecipientList() {
    LineListBuilder lines;
    for (const std::string& address : RecipientAddresses()) {
        lines.AddLine(address);
    }
    return lines.Finish();
}

}  // namespace Korvel
