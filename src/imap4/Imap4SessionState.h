// Imap4SessionState: what the engine knows of the server and of the selected
// mailbox beyond one command, kept up to date from every response the engine
// reads (RFC 3501 sections 7.1-7.4, RFC 4315 for UIDPLUS).
//
// - Capabilities: taken from "* CAPABILITY" responses and from "[CAPABILITY ...]"
//   response codes (in the greeting, in a LOGIN or AUTHENTICATE completion).
//   They are forgotten when they may change (a new connection, STARTTLS, a
//   successful login); KnowsCapabilities tells whether a list has come since, so
//   that an operation that depends on one (UIDPLUS) asks with CAPABILITY first.
// - The selected mailbox: EXISTS, and UIDVALIDITY and UIDNEXT from their
//   response codes, reset by each SELECT or EXAMINE and by CLOSE.
// - Expunges: every "* n EXPUNGE" is recorded in order. Message sequence numbers
//   change only through these responses (RFC 3501 section 7.4.1), so a number the
//   engine learnt earlier is carried to the present with SequenceNow: each
//   expunge of a lower number moves it down by one, an expunge of the number
//   itself means the message is gone. An operation that spans several commands
//   takes a mark (ExpungeMark) when it learns a number and carries it forward.
//   The record lives as long as the selection (four bytes an expunge).
// - HIGHESTMODSEQ (RFC 7162) of the selected mailbox, from its response code,
//   reset with the mailbox; NOMODSEQ forgets it.
// - The UIDs a COPY, MOVE or APPEND was given (RFC 4315 COPYUID and APPENDUID
//   codes, in a completion or in an untagged OK as MOVE sends them), kept until
//   ForgetAssignedUids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Response.h"

namespace Korvel {

class Imap4SessionState {
  public:
    /// Reads what an untagged response (the greeting included) tells: EXISTS,
    /// EXPUNGE, the UIDVALIDITY, UIDNEXT and CAPABILITY codes, a CAPABILITY response.
    void Observe(std::string_view line);
    void Observe(const Imap4Response& response) { Observe(response.FirstLine()); }
    /// Reads the CAPABILITY code of a tagged completion (LOGIN's OK, for instance).
    void ObserveCompletion(std::string_view line);

    /// A new connection: everything forgotten.
    void Reset();
    /// A new selection (SELECT, EXAMINE) or none (CLOSE): the mailbox forgotten,
    /// the capabilities kept.
    void ResetMailbox();
    /// Capabilities may have changed (STARTTLS, a login): forgotten until a list comes.
    void ForgetCapabilities();

    /// Whether a capability list came since the last ForgetCapabilities.
    bool KnowsCapabilities() const { return m_capabilitiesKnown; }
    /// Whether the last list names `capability` (any case).
    bool HasCapability(std::string_view capability) const;

    /// The mailbox's message count as the last EXISTS gave it, when one came.
    std::optional<uint32_t> Exists() const { return m_exists; }
    std::optional<uint32_t> UidValidity() const { return m_uidValidity; }
    std::optional<uint32_t> UidNext() const { return m_uidNext; }
    std::optional<uint64_t> HighestModSeq() const { return m_highestModSeq; }

    /// What a COPYUID or APPENDUID code said: the target mailbox's UIDVALIDITY,
    /// the source UID set (COPYUID only) and the UIDs given in the target, as
    /// the server wrote them ("4:6", "101:103").
    struct AssignedUids {
        uint32_t uidValidity = 0;
        std::string source;
        std::string target;
    };
    const std::optional<AssignedUids>& CopyUids() const { return m_copyUids; }
    const std::optional<AssignedUids>& AppendUids() const { return m_appendUids; }
    /// Before a COPY, MOVE or APPEND: the UIDs of an earlier one forgotten.
    void ForgetAssignedUids();

    /// The position in the record of expunges that SequenceNow starts from.
    std::size_t ExpungeMark() const { return m_expunged.size(); }
    /// The number that message `sequence` (as known at `mark`) has now, or nullopt
    /// when it was expunged since.
    std::optional<uint32_t> SequenceNow(uint32_t sequence, std::size_t mark) const;

  private:
    void TakeCapabilities(std::string_view list);

    bool m_capabilitiesKnown = false;
    std::vector<std::string> m_capabilities;
    std::optional<uint32_t> m_exists;
    std::optional<uint32_t> m_uidValidity;
    std::optional<uint32_t> m_uidNext;
    std::optional<uint64_t> m_highestModSeq;
    std::optional<AssignedUids> m_copyUids;
    std::optional<AssignedUids> m_appendUids;
    std::vector<uint32_t> m_expunged;
};

/// The numbers as an IMAP sequence set, sorted, each run written "a:b"
/// ("3,5:7"); empty for none.
std::string SequenceSetOf(std::vector<uint32_t> numbers);

}  // namespace Korvel
