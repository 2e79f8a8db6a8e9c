// Search (RFC 3501 section 6.4.4): the host's criteria, with Japanese words sent
// as ISO-2022-JP under "CHARSET ISO-2022-JP", and the numbers of the "* SEARCH"
// responses. A word holding Japanese text goes as a quoted string (a bare
// ISO-2022-JP atom holds ESC, which servers refuse as an atom character); words
// the host quoted stay quoted, their text converted.
//
// Statuses: 2011 criteria holding CR, LF, NUL or ending in a literal marker
// (nothing sent); 2009-2014 transport and completion.
#include <string>

#include "codec/CUtil.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"
#include "platform/MultiByte.h"

namespace Korvel {
namespace {

bool HoldsDoubleByte(std::string_view text) {
    for (char c : text) {
        if (Platform::IsLeadByte(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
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

/// The criteria with every word that holds Japanese text converted to a quoted
/// ISO-2022-JP string; other words as the host wrote them.
std::string JisCriteria(std::string_view criteria) {
    std::string out;
    for (size_t i = 0; i < criteria.size();) {
        if (criteria[i] == ' ') {
            out += criteria[i++];
            continue;
        }
        size_t end = i;
        std::string word;
        if (criteria[i] == '"') {
            // a quoted word: its text up to the closing quote, escapes undone
            for (end = i + 1; end < criteria.size() && criteria[end] != '"'; ++end) {
                if (criteria[end] == '\\' && end + 1 < criteria.size()) {
                    ++end;
                }
                word += criteria[end];
            }
            end = std::min(end + 1, criteria.size());
        } else {
            end = std::min(criteria.find(' ', i), criteria.size());
            word.assign(criteria.substr(i, end - i));
        }
        if (HoldsDoubleByte(word)) {
            out += Quoted(ToJis(word));
        } else {
            out.append(criteria.substr(i, end - i));
        }
        i = end;
    }
    return out;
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
    if (HoldsDoubleByte(criteria)) {
        command.Text("CHARSET ISO-2022-JP ").Text(JisCriteria(criteria));
    } else {
        command.Text(criteria);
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
