// Imap4FetchData: the data items of one "* n FETCH (...)" response, each value
// read in every form RFC 3501 allows for it (section 7.4.2 with the string forms
// of section 4.3): a literal, a quoted string, NIL, a number or other atom, or a
// parenthesised list.
//
// The reader walks the response as the literal-aware reader took it: a value
// written "{n}" at the end of a line is the literal that follows that line, and
// the item list goes on at the next line. Item names are kept as they came
// ("BODY[HEADER.FIELDS (CONTENT-TYPE)]", "UID", "BODY[1]<0>"); Find compares them
// without regard to case and to quotes inside the section.
//
// Anything that does not follow the grammar (an unclosed list, a quoted string
// without its end, a literal the response lacks) makes the whole response
// unreadable: callers then have no data rather than wrong data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Response.h"

namespace Korvel {

/// One value of a FETCH data item.
struct FetchValue {
    enum class Form { Nil, Atom, Quoted, Literal, List };
    Form form = Form::Nil;
    /// The bytes of a value other than a literal: the quoted string without its
    /// quotes and escapes, the atom as it stands, the list's text inside its
    /// parentheses (for a list spanning literals, only the part on its first line).
    /// Empty for NIL and for a literal.
    std::string text;
    /// A literal's data: a view of the response's literal (not copied), valid as
    /// long as the response it was read from.
    std::string_view literal;

    /// The value's bytes in any form (a literal's data, or `text`).
    std::string_view Text() const { return form == Form::Literal ? literal : text; }
    /// A string in either of its forms (literal, quoted); NIL, atoms and lists are none.
    bool IsString() const { return form == Form::Literal || form == Form::Quoted; }
};

/// The items of one FETCH response.
struct FetchData {
    /// The message sequence number before "FETCH".
    int32_t number = 0;
    std::vector<std::pair<std::string, FetchValue>> items;

    /// The item named `name` (case and quotes in the section ignored), or null.
    const FetchValue* Find(std::string_view name) const;
    /// The UID item's value, when it is a number from 1 to 2^32-1.
    std::optional<uint32_t> Uid() const;
};

/// The items of `response` when it is a "* n FETCH (...)" response that reads
/// whole; nullopt for any other response and for one that does not read.
std::optional<FetchData> ReadFetchData(const Imap4Response& response);

/// The string (literal or quoted; read it with Text()) that item `item` of
/// message `number` carries in `response`; nullopt when the response is another
/// message's, lacks the item, or the item is NIL or does not read. A literal's
/// view lives as long as `response`.
std::optional<FetchValue> FetchedString(const Imap4Response& response, int32_t number,
                                        std::string_view item);

}  // namespace Korvel
