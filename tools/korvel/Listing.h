// The listed message of "pop3 list --json" and "imap list --json": one JSON shape
// for both, and the item format from which its header fields are read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace KorvelTool {

/// One message of a listing, as its JSON object gives it.
struct ListedMessage {
    int64_t number = 0;
    int64_t size = 0;  // bytes on the server; 0 when the server did not say
    std::string subject;
    std::string from;
    std::string date;
    std::vector<std::string> flags;  // IMAP: the flags' names; POP3 has none
    std::string mark;                // POP3 --partial: "P" every fragment there, "p" some missing
    std::optional<std::vector<std::string>> attachments;  // their names; null when unknown
};

/// The ListMailFormat that gives an item's subject, from and date whole, each
/// after a separator byte: `colon` writes the field names as IMAP takes them
/// ("%Subject:/"), without it as POP3 does ("%Subject/").
std::string FieldsFormat(bool colon);

/// The subject, from and date of the expanded FieldsFormat part of an item, each
/// without the blanks around it.
std::array<std::string, 3> FieldsOf(std::string_view expanded);

/// {"count": N, "messages": [{"number", "size", "subject", "from", "date",
/// "flags", "mark", "attachments"}, ...]} and a line break.
void WriteListing(std::ostream& out, const std::vector<ListedMessage>& messages);

}  // namespace KorvelTool
