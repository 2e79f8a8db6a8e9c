// The message operations' readings of response lines (RFC 3501 section 7):
// which untagged lines are FETCH and SEARCH responses, the literal a line
// carries, the numbers of a SEARCH response, the decoding of header literal
// lines, and the name, type and transfer encoding in a part's MIME header.
//
// Lines are views of one response line with or without its CR LF; nothing past a
// view is read. Only "* n FETCH" lines are FETCH responses and only "* SEARCH"
// lines SEARCH responses, so unsolicited EXISTS, EXPUNGE, RECENT and FLAGS lines
// between them are recognised as neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Response.h"

namespace Korvel {

/// True for "* n FETCH ..." (n digits, FETCH in any case).
bool IsFetchResponse(std::string_view line);

/// The message number of a FETCH response line, or 0.
int32_t FetchMessageNumber(std::string_view line);

/// The literal of a "* n FETCH" response (the first one it carries), or null for
/// any other response and for a FETCH without data.
const std::string* FetchedLiteral(const Imap4Response& response);

/// True for "* SEARCH" alone or followed by a blank.
bool IsSearchResponse(std::string_view line);

/// Appends the numbers of a SEARCH response line to `results`: decimal numbers
/// separated by blanks, up to the end of the line; a parenthesised modifier such
/// as "(MODSEQ 917)" ends the numbers; a number above 2^31-1 or any other token
/// is skipped. Lines that are not SEARCH responses add nothing.
void AddSearchResults(std::string_view line, std::vector<int32_t>& results);

/// One line of a header literal in engine text: a line holding an ESC byte is
/// converted from ISO-2022-JP, any other has its encoded words decoded.
std::string DecodeHeaderLine(std::string_view line);

/// A header literal in engine text: each field unfolded (its line breaks
/// removed, the blanks kept) and decoded as DecodeHeaderLine does.
std::string DecodeHeaderLiteral(std::string_view literal);

/// Text received without a charset (a message's text, a text the host took from
/// one) as UTF-8, line by line: a line holding an ESC byte is read as ISO-2022-JP
/// (each line ends in ASCII, RFC 1468), any other is kept when it is UTF-8 and
/// read as Shift-JIS (CP932) when it is not.
std::string DecodeJisLines(std::string_view text);

/// Transfer encodings of a part (the numbers the part data decoder takes).
enum class PartEncoding : int32_t { Other = 0, Base64 = 1, QuotedPrintable = 2 };

/// What a part's MIME header says about the part.
struct PartInfo {
    std::string name;     ///< file name in engine text: the disposition's filename,
                          ///< failing that the content type's name; or empty
    std::string type;     ///< content type without parameters
    std::string charset;  ///< the content type's charset parameter, or empty
    PartEncoding encoding = PartEncoding::Other;
};

/// Reads the Content-Type, Content-Disposition and Content-Transfer-Encoding
/// fields (any case, folded lines joined) of a MIME header. Parameter values may be
/// quoted, encoded words, raw ISO-2022-JP or RFC 2231 ("name*=", "name*0*=").
PartInfo GetAttachmentInfo(std::string_view header);

/// The value of parameter `name` (any case) in a header field value such as
/// "attachment; filename=\"a.pdf\"": quotes removed, RFC 2231 forms joined and
/// decoded; nothing when the value has no such parameter. Not decoded otherwise.
std::optional<std::string> FindParameter(std::string_view fieldValue, std::string_view name);

}  // namespace Korvel
