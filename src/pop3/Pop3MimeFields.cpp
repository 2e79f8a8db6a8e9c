// The header inspectors of POP3 retrieval: CheckMIMEHeader (message header) and
// CheckMIMEBody (part headers), their parameter reader (RFC 2045 quoted values,
// RFC 2231 "name*=" values and "name*0*=" continuations), and IsMatchTag.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/ReceivedText.h"
#include "pop3/Pop3Mime.h"

namespace Korvel {

namespace {

constexpr size_t npos = std::string_view::npos;

/// ASCII letters in upper case; other bytes (UTF-8 text) unchanged.
std::string Upper(std::string_view text) {
    return HeaderFields::UpperAscii(text);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

using HeaderFields::FindParameter;
using HeaderFields::Parameter;
using HeaderFields::ReadParameters;

/// The name of the field up to and including its colon, and the value after the
/// colon and the blanks behind it; false for a field the inspectors ignore.
bool SplitField(std::string_view field, std::string& upperName, std::string_view& value) {
    const size_t colon = field.find(':');
    if (colon == npos || field.size() - colon - 1 < 2) {
        return false;
    }
    upperName = Upper(field.substr(0, colon + 1));
    value = field.substr(colon + 1);
    while (!value.empty() && IsBlank(value.front())) {
        value.remove_prefix(1);
    }
    value = TrimBlanks(value);
    return true;
}

/// Type and subtype of a Content-Type value: "TYPE/SUBTYPE" in upper case and the
/// subtype as written.
void ReadType(std::string_view value, std::string& type, std::string& subtype) {
    const size_t semi = value.find(';');
    const std::string_view full = TrimBlanks(value.substr(0, semi));
    type = Upper(full);
    const size_t slash = full.find('/');
    subtype = slash == npos ? std::string() : std::string(full.substr(slash + 1));
}

/// A file name parameter as the inspectors keep it: ISO-2022-JP converted, words
/// already decoded with the field, one trailing quote removed (FixFileName).
std::string FileNameOf(const std::string& raw) {
    std::string name = CUtil::DecodeFileNameText(std::string_view(raw.c_str()));
    if (!name.empty() && name.back() == '"') {
        name.pop_back();
    }
    return name;
}

}  // namespace

bool ReadExtendedName(std::string_view field, std::string_view upperName, std::string& name) {
    const size_t colon = field.find(':');
    const std::string_view value = colon == npos ? field : field.substr(colon + 1);
    std::vector<Parameter> params = ReadParameters(TrimBlanks(value));
    // Only the extended forms count here: the plain one is the caller's.
    std::erase_if(params, [&](const Parameter& p) { return p.name == upperName; });
    std::string found;
    if (!FindParameter(params, upperName, found)) {
        return false;
    }
    name = FileNameOf(found);
    return true;
}

Pop3Encoding EncodingClass(std::string_view upperEncoding) {
    upperEncoding = TrimBlanks(upperEncoding);
    if (upperEncoding == "BASE64") {
        return Pop3Encoding::kBase64;
    }
    if (upperEncoding == "QUOTED-PRINTABLE") {
        return Pop3Encoding::kQuotedPrintable;
    }
    return Pop3Encoding::kNone;
}

void Pop3MimeFields::ClearMessageLevel() {
    for (std::string* s : {&m_MimeHeaderText, &m_MimeVersion, &m_MsgType, &m_MsgSubtype,
                           &m_Delimiter, &m_CloseDelimiter, &m_MsgCharset, &m_MsgEncoding,
                           &m_MsgFileName, &m_MsgDisposition, &m_PartName}) {
        s->clear();
    }
}

void Pop3MimeFields::ClearPartLevel() {
    for (std::string* s : {&m_PartType, &m_PartSubtype, &m_PartCharset, &m_PartName,
                           &m_PartEncoding, &m_MimeHeaderText}) {
        s->clear();
    }
}

void Pop3MimeFields::ClearNested() {
    m_AltDelimiter.clear();
    m_AltCloseDelimiter.clear();
    m_RelDelimiter.clear();
    m_RelCloseDelimiter.clear();
}

void Pop3MimeFields::CheckMIMEHeader(std::string_view field) {
    std::string name;
    std::string_view value;
    if (!SplitField(field, name, value)) {
        return;
    }
    bool record = false;
    if (name == "MIME-VERSION:") {
        m_MimeVersion = Upper(value);
    } else if (name == "X-ATTACHMENTS:") {
        m_MsgFileName.assign(value);
    } else if (name == "CONTENT-DISPOSITION:") {
        m_MsgDisposition.assign(value);
        record = true;
        std::string fileName;
        if (FindParameter(ReadParameters(value), "FILENAME", fileName)) {
            m_MsgFileName = FileNameOf(fileName);
        }
    } else if (name == "CONTENT-TRANSFER-ENCODING:") {
        m_MsgEncoding = Upper(value);
        record = true;
    } else if (name == "CONTENT-DESCRIPTION:" || name == "CONTENT-ID:") {
        record = true;
    } else if (name == "CONTENT-TYPE:") {
        record = true;
        ReadType(value, m_MsgType, m_MsgSubtype);
        const auto params = ReadParameters(value);
        std::string v;
        if (FindParameter(params, "BOUNDARY", v)) {
            m_Delimiter = "--" + v;
            m_CloseDelimiter = m_Delimiter + "--";
        }
        if (FindParameter(params, "CHARSET", v)) {
            m_MsgCharset = Upper(TrimBlanks(v));
        }
        if (FindParameter(params, "NAME", v)) {
            m_PartName = FileNameOf(v);
        }
    }
    if (record) {
        m_MimeHeaderText.append(field);
        m_MimeHeaderText += "\r\n";
    }
}

int16_t Pop3MimeFields::CheckMIMEBody(std::string_view field) {
    std::string name;
    std::string_view value;
    if (!SplitField(field, name, value)) {
        return 0;
    }
    if (name == "CONTENT-TRANSFER-ENCODING:") {
        m_PartEncoding = Upper(value);
    } else if (name == "CONTENT-TYPE:") {
        ReadType(value, m_PartType, m_PartSubtype);
        const auto params = ReadParameters(value);
        std::string v;
        if (FindParameter(params, "NAME", v)) {
            m_PartName = FileNameOf(v);
        }
        if (FindParameter(params, "CHARSET", v)) {
            m_PartCharset = Upper(v);
        }
        if (FindParameter(params, "BOUNDARY", v)) {
            if (field.find("/alternative") != npos) {
                m_AltDelimiter = "--" + v;
                m_AltCloseDelimiter = m_AltDelimiter + "--";
            } else if (field.find("/related") != npos) {
                m_RelDelimiter = "--" + v;
                m_RelCloseDelimiter = m_RelDelimiter + "--";
            }
        }
    } else if (name == "CONTENT-DISPOSITION:") {
        std::string v;
        if (FindParameter(ReadParameters(value), "FILENAME", v)) {
            m_PartName = FileNameOf(v);
        }
    }
    return 0;
}

int IsMatchTag(std::string_view a, std::string_view b) {
    constexpr size_t kMaxName = 128;
    const size_t ca = a.find(':');
    const size_t cb = b.find(':');
    if (ca == npos || cb == npos || ca + 1 >= kMaxName || cb + 1 >= kMaxName) {
        return 1;
    }
    const std::string na = Upper(a.substr(0, ca + 1));
    const std::string nb = Upper(b.substr(0, cb + 1));
    const int c = na.compare(nb);
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

}  // namespace Korvel
