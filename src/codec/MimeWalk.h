// The one walk of a received MIME tree (RFC 2045, RFC 2046 section 5.1) that
// every receiving path shares, so that what is written, listed and saved always
// agrees. The walk is pushed one body line at a time (without its CR LF), as the
// lines arrive or from a message held in memory, and reports each part as it
// begins, its body lines, and its end:
//   - multipart types (with a boundary) hold parts, nested to any depth; no other
//     type does, whatever parameters it carries;
//   - a delimiter line is "--" and the boundary, a close delimiter adds "--";
//     either may be followed by blanks (transport padding); a delimiter of an
//     enclosing multipart also ends the parts nested inside it;
//   - the line end before a delimiter belongs to the delimiter; the close
//     delimiter ends the last part, and what follows it (the epilogue) belongs to
//     no part;
//   - a part header ends at its empty line, at a line that is no header field
//     (that line starts the body), or at a delimiter;
//   - multipart/digest members default to message/rfc822.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Korvel {

/// Content-Transfer-Encoding classes (RFC 2045 section 6). Anything but Base64
/// and quoted-printable (7bit, 8bit, binary, an unknown token) passes unchanged.
enum class MimeTransfer { kNone, kBase64, kQuotedPrintable };
MimeTransfer TransferOf(std::string_view encoding);

/// What a part header says (engine text, UTF-8).
struct MimePart {
    std::string header;                      ///< the fields, unfolded and decoded, each with CR LF
    std::string type;                        ///< "type/subtype" in lower case; empty when not given
    std::string subtype;                     ///< the subtype as written
    std::string charset;                     ///< the charset parameter as written
    std::string encoding;                    ///< Content-Transfer-Encoding, trimmed, as written
    std::string name;                        ///< filename of the disposition, else name of the type
    std::string disposition;                 ///< the whole Content-Disposition value
    std::string description;                 ///< the Content-Description value
    std::string boundary;                    ///< the boundary of a multipart type
    std::string defaultType = "text/plain";  ///< the type when none is given

    /// Reads one raw field of the header (unfolded, encoded words not decoded).
    void AddField(std::string_view field);
    /// The type, or the default type when none was given.
    std::string_view EffectiveType() const { return type.empty() ? defaultType : type; }
    /// Whether the part holds parts: a multipart type with a boundary.
    bool IsMultipart() const;
    bool IsText() const;
    /// The disposition before its parameters ("attachment"), as written.
    std::string_view DispositionType() const;
    MimeTransfer Transfer() const { return TransferOf(encoding); }
};

/// A header block read field by field from raw lines (without CR LF): the
/// lines of one field are joined as unfolding does (RFC 5322 section 2.2.3).
class MimeHeaderLines {
  public:
    /// How a line was taken.
    enum class Taken { kField, kEnd, kNotAField };
    /// kEnd for the empty line; kNotAField for a line that neither starts a field
    /// nor continues one (it belongs to the body); kField otherwise.
    Taken Add(std::string_view line);
    /// The fields read, each unfolded.
    const std::vector<std::string>& Fields() const { return m_fields; }
    bool Empty() const { return m_fields.empty(); }

  private:
    std::vector<std::string> m_fields;
};

/// Whether `line` starts a header field: a name of printable characters other
/// than ":" and blanks, then ":" (RFC 5322 section 2.2).
bool IsFieldLine(std::string_view line);

/// The walk of one multipart body (see the file comment).
class MimeWalker {
  public:
    /// What the walk reports. Each returns false to stop the walk (Line and End
    /// then return false).
    class Events {
      public:
        /// A line of the message's preamble (before its first delimiter).
        virtual bool PreambleLine(std::string_view line) = 0;
        /// A part begins, its header read. `container`: a nested multipart, whose
        /// preamble follows as its body; its parts follow after it ends.
        virtual bool BeginPart(const MimePart& part, bool container) = 0;
        /// A body line of the part begun last.
        virtual bool PartLine(std::string_view line) = 0;
        /// The part begun last ends: at a delimiter, or with the message.
        virtual bool EndPart(bool delimited) = 0;

      protected:
        Events() = default;
        Events(const Events&) = default;
        Events& operator=(const Events&) = default;
        ~Events() = default;
    };

    /// The walk of the body of a multipart message whose boundary is `boundary`.
    /// `digest`: the message is multipart/digest.
    MimeWalker(Events& events, std::string_view boundary, bool digest = false);

    /// One body line.
    bool Line(std::string_view line);
    /// The message ended: ends the part still open.
    bool End();

    /// Whether the message's first delimiter was seen (else it has no parts).
    bool HasParts() const { return m_hasParts; }
    /// Whether the message's close delimiter was seen and no nested multipart
    /// was left unclosed.
    bool Complete() const { return m_closed && !m_damaged; }
    /// Parts begun so far.
    size_t PartsBegun() const { return m_partsBegun; }

  private:
    enum class State { kPreamble, kHeader, kBody, kEpilogue };
    struct Level {
        std::string delimiter;
        bool digest = false;
    };

    /// The level whose delimiter `line` is (innermost first), and whether it
    /// closes; false when it is none.
    bool FindDelimiter(std::string_view line, size_t& level, bool& close) const;
    bool OnDelimiter(size_t level, bool close);
    bool StartBody();
    bool EndOpenPart(bool delimited);

    Events& m_events;
    std::vector<Level> m_levels;
    State m_state = State::kPreamble;
    MimeHeaderLines m_header;
    bool m_partOpen = false;
    bool m_hasParts = false;
    bool m_closed = false;
    bool m_damaged = false;
    size_t m_partsBegun = 0;
};

}  // namespace Korvel
