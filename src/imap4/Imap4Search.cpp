// Search (RFC 3501 section 6.4.4): the host's criteria, with their words in the
// charset that carries them, and the numbers of the "* SEARCH" responses.
//
// - Criteria that are all ASCII go as the host wrote them, without CHARSET.
// - Criteria whose every character JIS X 0208 holds (half-width katakana count;
//   they are widened) go under "CHARSET ISO-2022-JP", as Japanese searches always
//   have: each word holding Japanese text becomes a quoted ISO-2022-JP string (a
//   bare ISO-2022-JP atom holds ESC, which servers refuse as an atom character).
// - Any other criteria (a character JIS X 0208 lacks anywhere in them) go under
//   "CHARSET UTF-8", each word holding non-ASCII text as a literal, since an IMAP
//   quoted string is 7-bit.
// Words the host quoted are taken without their quotes and escapes, then written
// as above; ASCII words stay exactly as the host wrote them.
//
// Statuses: 2011 criteria holding CR, LF, NUL or ending in a literal marker
// (nothing sent); 2009-2014 transport and completion.
#include <algorithm>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/Unicode.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

/// One piece of the criteria: a run of blanks, or a word as the host wrote it
/// (`raw`) with its text (a quoted word without its quotes and escapes).
struct CriteriaPiece {
    std::string_view raw;
    std::string text;
    bool blank = false;
};

std::vector<CriteriaPiece> SplitCriteria(std::string_view criteria) {
    std::vector<CriteriaPiece> pieces;
    for (size_t i = 0; i < criteria.size();) {
        CriteriaPiece& piece = pieces.emplace_back();
        size_t end = i;
        if (criteria[i] == ' ') {
            end = std::min(criteria.find_first_not_of(' ', i), criteria.size());
            piece.blank = true;
        } else if (criteria[i] == '"') {
            // a quoted word: its text up to the closing quote, escapes undone
            for (end = i + 1; end < criteria.size() && criteria[end] != '"'; ++end) {
                if (criteria[end] == '\\' && end + 1 < criteria.size()) {
                    ++end;
                }
                piece.text += criteria[end];
            }
            end = std::min(end + 1, criteria.size());
        } else {
            end = std::min(criteria.find(' ', i), criteria.size());
            piece.text.assign(criteria.substr(i, end - i));
        }
        piece.raw = criteria.substr(i, end - i);
        i = end;
    }
    return pieces;
}

/// The ISO-2022-JP form of Shift-JIS text.
std::string ToJis(std::string_view sjis) {
    const std::string in(sjis);
    std::string out(in.size() * 8 + 1, '\0');
    const long length = CUtil::iConvSJIStoJIS(in.c_str(), out.data());
    out.resize(static_cast<size_t>(length));
    return out;
}

/// `text` as an IMAP quoted string.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

/// The CP932 criteria with every word that holds Japanese text converted to a
/// quoted ISO-2022-JP string; other words as the host wrote them.
std::string JisCriteria(std::string_view criteria) {
    std::string out;
    for (const CriteriaPiece& piece : SplitCriteria(criteria)) {
        if (!piece.blank && !Unicode::IsAscii(piece.text)) {
            out += Quoted(ToJis(piece.text));
        } else {
            out.append(piece.raw);
        }
    }
    return out;
}

/// Appends "CHARSET UTF-8" and the criteria, every word holding non-ASCII text
/// as a literal (which brings its own blank before it).
void AppendUtf8Criteria(Imap4Command& command, std::string_view criteria) {
    std::string line = "CHARSET UTF-8 ";
    for (const CriteriaPiece& piece : SplitCriteria(criteria)) {
        if (piece.blank || Unicode::IsAscii(piece.text)) {
            line.append(piece.raw);
            continue;
        }
        if (line.ends_with(' ')) {
            line.pop_back();
        }
        command.Text(line).Literal(piece.text);
        line.clear();
    }
    command.Text(line);
}

}  // namespace

int16_t Imap4Core::Search(const CString& Criteria, std::optional<std::vector<int32_t>>& Results,
                          int32_t& NumOfResults) {
    const std::string_view criteria = View(Criteria);
    if (const int16_t refused = CheckCommandValue(criteria); refused != 0) {
        Err(refused);
        return refused;
    }
    m_SearchResults.clear();
    m_nSearchCount = 0;
    Imap4Command command(MessageVerb("SEARCH"));
    if (Unicode::IsAscii(criteria)) {
        command.Text(criteria);
    } else if (Unicode::FitsJisX0208(criteria)) {
        command.Text("CHARSET ISO-2022-JP ").Text(JisCriteria(Unicode::ToCp932(criteria)));
    } else {
        AppendUtf8Criteria(command, criteria);
    }
    const int16_t status = RunCommand(kModeSearch, command);
    if (status == 0) {
        Results = m_SearchResults;
        NumOfResults = m_nSearchCount;
    }
    m_SearchResults.clear();
    m_nSearchCount = 0;
    return status;
}

int16_t Imap4Core::AddToSearchResults(const Imap4Response& response) {
    AddSearchResults(response.FirstLine(), m_SearchResults);
    m_nSearchCount = static_cast<int32_t>(m_SearchResults.size());
    return 0;
}

}  // namespace Korvel
