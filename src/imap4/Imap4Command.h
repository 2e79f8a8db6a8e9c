// Imap4Command: one IMAP command as it goes on the wire (RFC 3501 section 4),
// built from pieces so that host values can never change what it does.
//
// - Text(...) appends protocol text as it stands (command words, sequence sets,
//   attribute lists the caller formed).
// - AString(...) appends a blank and a value as an atom when every byte is an
//   ASTRING-CHAR, else as a quoted string ("\" and the double quote escaped) when
//   it is 7-bit, else as a literal. Plain values stay byte-identical ("INBOX").
//   The empty value is "".
// - ListPattern(...) is the same for a LIST / LSUB pattern, whose atom form may
//   also hold the wildcards "%" and "*" (list-char).
// - Literal(...) appends " {n}" and sends the bytes only after the server's "+"
//   continuation; a completion that comes instead ends the command unsent.
//
// Every value is checked (a value encoded before it comes here is checked as the
// host gave it, with CheckHostValue): a CR, LF or NUL in it (or in Text) makes the
// command unsafe, and SendCommand refuses it before anything is sent (2011). A command
// line piece longer than kImapCommandLineLimit bytes is refused likewise (2014).
//
// Secrets (the LOGIN password, an AUTHENTICATE initial response) are marked so
// that the trace shows "****" in their place; the wire gets the bytes unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Trace.h"

namespace Korvel {

/// The command lines of the engine were built in 16,384-byte buffers: a line
/// piece (tag, text and CR LF) longer than this is refused.
inline constexpr std::size_t kImapCommandLineLimit = 16383;

/// Whether a value is a secret to mask in the trace.
enum class Imap4Secrecy : bool { Plain = false, Secret = true };

class Imap4Command {
  public:
    /// One line of text up to CR LF, and the literal sent after it when the line
    /// ends with a "{n}" announcement.
    struct Piece {
        std::string line;
        std::optional<TraceSecret> lineSecret;
        bool hasLiteral = false;
        std::string literal;
        bool literalSecret = false;
    };

    /// A command that begins with `text` (the command word and anything after it
    /// that the caller formed itself).
    explicit Imap4Command(std::string_view text);

    /// Appends `raw` as it stands.
    Imap4Command& Text(std::string_view raw);
    /// Appends a blank and `value` as an astring (atom, quoted string or literal).
    Imap4Command& AString(std::string_view value, Imap4Secrecy secrecy = Imap4Secrecy::Plain);
    /// Appends a blank and `pattern` as a list-mailbox (wildcards kept usable).
    Imap4Command& ListPattern(std::string_view pattern);
    /// Checks a host value that goes on the wire in another form (a mailbox name
    /// before its modified UTF-7 encoding, which would turn CR and LF into
    /// harmless-looking text): CR, LF or NUL in it makes the command unsafe.
    Imap4Command& CheckHostValue(std::string_view value);
    /// Appends a blank, "{n}" for the `data` bytes, and ends the line there; the
    /// data go out after the server's "+" continuation. NUL bytes are allowed.
    Imap4Command& Literal(std::string_view data, Imap4Secrecy secrecy = Imap4Secrecy::Plain);
    /// The command's text already ends with a "{n}" announcement (APPEND as the
    /// message methods build it): `data` is that literal.
    Imap4Command& LiteralData(std::string_view data);
    /// Marks the rest of the current line, from here, as a secret in the trace.
    Imap4Command& MaskFromHere();
    /// A "+" continuation that finds no literal waiting is answered with "*"
    /// (the cancel of RFC 3501 section 6.2.2): AUTHENTICATE, which has no data to give.
    Imap4Command& CancelChallenges();
    /// The line that answers a "+" challenge: `answer` gets the challenge's text
    /// (what follows "+ ", without CR LF) and returns the line to send (without
    /// CR LF), masked whole in the trace unless it is the cancel "*".
    using ChallengeAnswer = std::function<std::string(std::string_view challenge)>;
    /// A "+" continuation that finds no literal waiting is answered by `answer`:
    /// AUTHENTICATE with a SASL mechanism.
    Imap4Command& AnswerChallenges(ChallengeAnswer answer);

    /// False when a value held CR, LF or NUL.
    bool IsSafe() const { return m_safe; }
    /// True when a command line piece would exceed kImapCommandLineLimit once
    /// sent with `tagLength` bytes of tag and a blank in front.
    bool IsTooLong(std::size_t tagLength) const;
    bool CancelsChallenges() const { return m_cancelChallenges; }
    const ChallengeAnswer& Answerer() const { return m_answer; }
    /// The pieces to send, the last line ended with CR LF.
    std::vector<Piece> Pieces() const;

    /// The ways a value can be written.
    enum class Form { Atom, Quoted, Literal };
    /// How AString writes `value`.
    static Form AStringForm(std::string_view value);
    /// How ListPattern writes `pattern`.
    static Form ListPatternForm(std::string_view pattern);
    /// True when `value` holds CR, LF or NUL.
    static bool HoldsLineBreak(std::string_view value);

  private:
    void AppendValue(std::string_view value, Form form, Imap4Secrecy secrecy);
    void Check(std::string_view value);

    std::vector<Piece> m_pieces;
    bool m_safe = true;
    bool m_cancelChallenges = false;
    ChallengeAnswer m_answer;
};

}  // namespace Korvel
