// PropertyMirror: how a component copies a property's value into its engine's field
// the moment the host sets it. Smtp, Pop3 and Imap4 all mirror the same three kinds
// of value (numbers and flags, strings, string lists), so the rules live here once:
// - a number, flag or enumeration is cast to the field's own width;
// - a string is converted to CP932; an absent value leaves the engine's text as it is;
// - a list is each item converted and joined with one ","; an empty list gives the
//   empty text, an absent one leaves the engine's text as it is.
// Every function does nothing when the engine is gone (after Dispose).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CString.h"
#include "foundation/HostString.h"

namespace Korvel::PropertyMirror {

/// The separator between the items of a mirrored list.
constexpr char kListSeparator = ',';

/// Mirrors a number, flag or enumeration into the engine field.
template <typename Core, typename Owner, typename Field, typename V>
void Value(Core* core, Field Owner::*field, V value) {
    if (core != nullptr) {
        core->*field = static_cast<Field>(value);
    }
}

/// Mirrors a string property as CP932 text.
template <typename Core, typename Owner>
void String(Core* core, CString Owner::*field, const std::optional<std::string>& value) {
    if (core != nullptr) {
        HostString::ToCString(value, core->*field);
    }
}

/// The items of a list, each converted to CP932, joined with kListSeparator.
inline CString JoinedList(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            joined += kListSeparator;
        }
        CString item;
        HostString::ToCString(items[i], item);
        joined.append(item, static_cast<std::size_t>(item.GetLength()));
    }
    return CString(joined.data(), static_cast<int>(joined.size()));
}

/// Mirrors a list property as one joined text.
template <typename Core, typename Owner>
void List(Core* core, CString Owner::*field, const std::optional<std::vector<std::string>>& value) {
    if (core != nullptr && value) {
        core->*field = JoinedList(*value);
    }
}

}  // namespace Korvel::PropertyMirror
