// Imap4Command: the pieces of a command line, and how a value is written (atom,
// quoted string or literal, RFC 3501 section 4 and the grammar of section 9).
#include "imap4/Imap4Command.h"

#include <algorithm>
#include <utility>

namespace Korvel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

/// ATOM-CHAR: any 7-bit printable except the atom-specials ( ) { SP " \ % * and "]".
bool IsAtomChar(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) {
        return false;
    }
    switch (c) {
        case '(':
        case ')':
        case '{':
        case '"':
        case '\\':
        case '%':
        case '*':
        case ']':
            return false;
        default:
            return true;
    }
}

/// ASTRING-CHAR: ATOM-CHAR or "]".
bool IsAStringChar(unsigned char c) {
    return IsAtomChar(c) || c == ']';
}

/// list-char: ATOM-CHAR, the wildcards "%" "*", or "]".
bool IsListChar(unsigned char c) {
    return IsAStringChar(c) || c == '%' || c == '*';
}

/// TEXT-CHAR of a quoted string: 7-bit, not NUL (CR and LF are refused before).
bool IsQuotableChar(unsigned char c) {
    return c >= 0x01 && c <= 0x7F;
}

template <typename Predicate>
Imap4Command::Form FormOf(std::string_view value, Predicate isAtomChar) {
    const auto all = [&](auto pred) {
        return std::all_of(value.begin(), value.end(),
                           [&](char c) { return pred(static_cast<unsigned char>(c)); });
    };
    if (!value.empty() && all(isAtomChar)) {
        return Imap4Command::Form::Atom;
    }
    if (all(IsQuotableChar)) {
        return Imap4Command::Form::Quoted;
    }
    return Imap4Command::Form::Literal;
}

std::string Quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

Imap4Command::Imap4Command(std::string_view text) {
    m_pieces.emplace_back();
    Text(text);
}

bool Imap4Command::HoldsLineBreak(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void Imap4Command::Check(std::string_view value) {
    if (HoldsLineBreak(value)) {
        m_safe = false;
    }
}

Imap4Command& Imap4Command::Text(std::string_view raw) {
    Check(raw);
    m_pieces.back().line.append(raw);
    return *this;
}

Imap4Command::Form Imap4Command::AStringForm(std::string_view value) {
    return FormOf(value, IsAStringChar);
}

Imap4Command::Form Imap4Command::ListPatternForm(std::string_view pattern) {
    return FormOf(pattern, IsListChar);
}

Imap4Command& Imap4Command::AString(std::string_view value, Imap4Secrecy secrecy) {
    AppendValue(value, AStringForm(value), secrecy);
    return *this;
}

Imap4Command& Imap4Command::CheckHostValue(std::string_view value) {
    Check(value);
    return *this;
}

Imap4Command& Imap4Command::ListPattern(std::string_view pattern) {
    AppendValue(pattern, ListPatternForm(pattern), Imap4Secrecy::Plain);
    return *this;
}

void Imap4Command::AppendValue(std::string_view value, Form form, Imap4Secrecy secrecy) {
    Check(value);
    if (form == Form::Literal) {
        Literal(value, secrecy);
        return;
    }
    Piece& piece = m_pieces.back();
    piece.line += ' ';
    if (secrecy == Imap4Secrecy::Secret) {
        MaskFromHere();
    }
    piece.line += form == Form::Atom ? std::string(value) : Quoted(value);
}

Imap4Command& Imap4Command::Literal(std::string_view data, Imap4Secrecy secrecy) {
    Piece& piece = m_pieces.back();
    piece.line += " {" + std::to_string(data.size()) + "}";
    piece.line.append(kLineEnd);
    piece.hasLiteral = true;
    piece.literal.assign(data);
    piece.literalSecret = secrecy == Imap4Secrecy::Secret;
    m_pieces.emplace_back();
    return *this;
}

Imap4Command& Imap4Command::LiteralData(std::string_view data) {
    Piece& piece = m_pieces.back();
    piece.line.append(kLineEnd);
    piece.hasLiteral = true;
    piece.literal.assign(data);
    m_pieces.emplace_back();
    return *this;
}

Imap4Command& Imap4Command::MaskFromHere() {
    Piece& piece = m_pieces.back();
    piece.lineSecret = TraceSecret::After(piece.line.size());
    return *this;
}

Imap4Command& Imap4Command::CancelChallenges() {
    m_cancelChallenges = true;
    return *this;
}

Imap4Command& Imap4Command::AnswerChallenges(ChallengeAnswer answer) {
    m_answer = std::move(answer);
    return *this;
}

bool Imap4Command::IsTooLong(std::size_t tagLength) const {
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const std::size_t prefix = i == 0 ? tagLength + 1 : 0;
        const std::size_t end = m_pieces[i].hasLiteral ? 0 : kLineEnd.size();
        if (prefix + m_pieces[i].line.size() + end > kImapCommandLineLimit) {
            return true;
        }
    }
    return false;
}

std::vector<Imap4Command::Piece> Imap4Command::Pieces() const {
    std::vector<Piece> pieces = m_pieces;
    pieces.back().line.append(kLineEnd);
    return pieces;
}

}  // namespace Korvel
