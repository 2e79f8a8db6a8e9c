// The MIME walk (see MimeWalk.h).
#include "codec/MimeWalk.h"

#include <algorithm>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/Unicode.h"

namespace Korvel {

namespace {

using HeaderFields::EqualsNoCase;
using HeaderFields::FieldNameIs;
using HeaderFields::FieldValue;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

/// Encoded words, raw ISO-2022-JP and raw UTF-8 of a header text into engine text.
std::string DecodedText(std::string_view raw) {
    const std::string_view in = raw.substr(0, std::min(raw.size(), raw.find('\0')));
    if (in.find('\x1B') != std::string_view::npos && in.find("=?") == std::string_view::npos) {
        return Unicode::FromCharset("ISO-2022-JP", in);
    }
    return CUtil::DecodeHeaderText(in);
}

/// A file name parameter in engine text.
std::string FileName(const std::string& raw) {
    return CUtil::DecodeFileNameText(std::string_view(raw.c_str()));
}

}  // namespace

MimeTransfer TransferOf(std::string_view encoding) {
    encoding = Trim(encoding);
    if (EqualsNoCase(encoding, "base64")) {
        return MimeTransfer::kBase64;
    }
    if (EqualsNoCase(encoding, "quoted-printable")) {
        return MimeTransfer::kQuotedPrintable;
    }
    return MimeTransfer::kNone;
}

void MimePart::AddField(std::string_view field) {
    header += DecodedText(field);
    header += "\r\n";
    const std::string_view value = FieldValue(field);
    if (FieldNameIs(field, "Content-Type")) {
        const std::string_view full = Trim(value.substr(0, value.find(';')));
        const size_t slash = full.find('/');
        // A type without a subtype is no valid type (RFC 2045 section 5.2).
        if (slash != std::string_view::npos && slash > 0 && slash + 1 < full.size()) {
            type = LowerAscii(full);
            subtype.assign(full.substr(slash + 1));
        }
        const auto params = HeaderFields::ReadParameters(value);
        std::string v;
        if (HeaderFields::FindParameter(params, "BOUNDARY", v)) {
            boundary = v;
        }
        if (HeaderFields::FindParameter(params, "CHARSET", v)) {
            charset.assign(Trim(v));
        }
        if (name.empty() && HeaderFields::FindParameter(params, "NAME", v)) {
            name = FileName(v);
        }
    } else if (FieldNameIs(field, "Content-Disposition")) {
        disposition.assign(value);
        std::string v;
        if (HeaderFields::FindParameter(HeaderFields::ReadParameters(value), "FILENAME", v)) {
            const std::string filename = FileName(v);
            if (!filename.empty()) {
                name = filename;
            }
        }
    } else if (FieldNameIs(field, "Content-Transfer-Encoding")) {
        encoding.assign(Trim(value));
    } else if (FieldNameIs(field, "Content-Description")) {
        description = DecodedText(value);
    }
}

bool MimePart::IsMultipart() const {
    return type.rfind("multipart/", 0) == 0 && !boundary.empty();
}

bool MimePart::IsText() const {
    return EffectiveType().rfind("text/", 0) == 0;
}

std::string_view MimePart::DispositionType() const {
    return Trim(std::string_view(disposition).substr(0, disposition.find(';')));
}

bool IsFieldLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    // Blanks may stand between the name and its colon (RFC 822 allowed them).
    const std::string_view name = Trim(line.substr(0, colon));
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F;
    });
}

MimeHeaderLines::Taken MimeHeaderLines::Add(std::string_view line) {
    if (line.empty()) {
        return Taken::kEnd;
    }
    if (IsBlank(line.front()) && !m_fields.empty()) {
        m_fields.back().append(line);
        return Taken::kField;
    }
    if (!IsFieldLine(line)) {
        return Taken::kNotAField;
    }
    m_fields.emplace_back(line);
    return Taken::kField;
}

MimeWalker::MimeWalker(Events& events, std::string_view boundary, bool digest) : m_events(events) {
    m_levels.push_back(Level{"--" + std::string(boundary), digest});
}

bool MimeWalker::FindDelimiter(std::string_view line, size_t& level, bool& close) const {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') {
        return false;
    }
    for (size_t k = m_levels.size(); k-- > 0;) {
        const std::string& delimiter = m_levels[k].delimiter;
        if (line.compare(0, delimiter.size(), delimiter) != 0) {
            continue;
        }
        std::string_view rest = line.substr(delimiter.size());
        const bool closes = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
        if (closes) {
            rest.remove_prefix(2);
        }
        if (std::all_of(rest.begin(), rest.end(), IsBlank)) {
            level = k;
            close = closes;
            return true;
        }
    }
    return false;
}

bool MimeWalker::EndOpenPart(bool delimited) {
    if (m_state == State::kHeader && !StartBody()) {
        return false;
    }
    if (!m_partOpen) {
        return true;
    }
    m_partOpen = false;
    return m_events.EndPart(delimited);
}

bool MimeWalker::OnDelimiter(size_t level, bool close) {
    if (!EndOpenPart(true)) {
        return false;
    }
    if (level + 1 < m_levels.size()) {
        m_damaged = true;  // nested multiparts ended without their close delimiters
        m_levels.resize(level + 1);
    }
    if (level == 0) {
        m_hasParts = true;
    }
    if (close) {
        m_levels.pop_back();
        m_closed = m_levels.empty();
        m_state = State::kEpilogue;
        return true;
    }
    m_header = MimeHeaderLines();
    m_state = State::kHeader;
    return true;
}

bool MimeWalker::StartBody() {
    MimePart part;
    if (m_levels.back().digest) {
        part.defaultType = "message/rfc822";
    }
    for (const std::string& field : m_header.Fields()) {
        part.AddField(field);
    }
    m_header = MimeHeaderLines();
    m_state = State::kBody;
    m_partOpen = true;
    ++m_partsBegun;
    const bool container = part.IsMultipart();
    if (container) {
        m_levels.push_back(Level{"--" + part.boundary, part.type == "multipart/digest"});
    }
    return m_events.BeginPart(part, container);
}

bool MimeWalker::Line(std::string_view line) {
    size_t level = 0;
    bool close = false;
    if (!m_levels.empty() && FindDelimiter(line, level, close)) {
        return OnDelimiter(level, close);
    }
    switch (m_state) {
        case State::kPreamble:
            return m_events.PreambleLine(line);
        case State::kEpilogue:
            return true;
        case State::kHeader:
            switch (m_header.Add(line)) {
                case MimeHeaderLines::Taken::kField:
                    return true;
                case MimeHeaderLines::Taken::kEnd:
                    return StartBody();
                case MimeHeaderLines::Taken::kNotAField:
                    return StartBody() && m_events.PartLine(line);
            }
            return true;
        case State::kBody:
            return m_events.PartLine(line);
    }
    return true;
}

bool MimeWalker::End() {
    if (m_state == State::kPreamble) {
        return true;
    }
    return EndOpenPart(false);
}

}  // namespace Korvel
