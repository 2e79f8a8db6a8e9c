// The BODYSTRUCTURE scanner (RFC 3501 section 7.4.2): the leaf parts of a
// message, in the order their parts appear, each with its content type, its file
// name in engine text (UTF-8), its transfer encoding and its size.
//
// The scanner reads the response as IMAP data: atoms, NIL, quoted strings with
// their escapes, literals ("{n}" CR LF and n bytes) and parenthesised lists of any
// nesting up to kMaxBodyStructureDepth. Multiparts are flattened into their leaf
// parts (the multipart's own subtype and parameters are no part); a message/rfc822
// part is one part (its enclosed structure is not listed). The name comes from the
// NAME parameter of the content type (any case, RFC 2047 words or RFC 2231
// "name*" values), failing that from the FILENAME parameter of an ATTACHMENT
// disposition; a message/rfc822 part takes its name from the disposition only.
//
// The text is read in one pass: each "* n FETCH" response's item list once (its
// literals by count), the BODYSTRUCTURE item found among its items, so the word
// inside a string or a literal is never taken for the item and the time grows
// linearly with the text; a FETCH response that does not read ends the scan.
//
// Statuses: 0, or kStatusNoBodyStructure (2019) when the text holds no
// BODYSTRUCTURE item or the item is malformed (cut short, unbalanced, a part
// without its seven basic fields, nested too deeply). Nothing past the view is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Status.h"

namespace Korvel {

/// The collected response holds no BODYSTRUCTURE, or one that cannot be read.
inline constexpr int16_t kStatusNoBodyStructure = Imap4Status::kBadBodyFormat;

/// Lists nested deeper than this make the structure malformed (real messages nest
/// a handful of levels; the bound keeps hostile input from exhausting the stack).
inline constexpr int kMaxBodyStructureDepth = 64;

/// One leaf part of a message.
struct BodyPart {
    std::string contentType;  ///< type "/" subtype as the server wrote them: TEXT/PLAIN
    std::string name;         ///< file name in engine text, or empty
    std::string encoding;     ///< transfer encoding without quotes: BASE64, 7BIT
    std::string size;         ///< size in bytes as decimal text
};

/// Scans `response` (the untagged FETCH lines with their CR LF, literals inline)
/// for its BODYSTRUCTURE item and replaces `parts` with its leaf parts. On a
/// failure `parts` is left empty. Returns 0 or kStatusNoBodyStructure.
int16_t ParseBodyStructure(std::string_view response, std::vector<BodyPart>& parts);

/// Decodes an RFC 2231 extended value "charset'language'%XX..." into engine text
/// (UTF-8) from any charset (CUtil::ConvertReceivedText; an unknown or empty
/// charset is read as unlabelled text). A value without two apostrophes is
/// percent-decoded and read as unlabelled text.
std::string DecodeRfc2231Value(std::string_view value);

}  // namespace Korvel
