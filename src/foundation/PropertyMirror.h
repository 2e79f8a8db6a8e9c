// PropertyMirror: how a component copies a property's value into its engine's field
// the moment the host sets it. Smtp, Pop3 and Imap4 all mirror the same three kinds
// of value (numbers and flags, strings, string lists), so the rules live here once:
// - a number, flag or enumeration is cast to the field's own width;
// - a string is converted to CP932; an absent value leaves the engine's text as it is;
// - a list is each item converted and joined with one ","; an empty list gives the
//   empty text, an absent one leaves the engine's text as it is;
// - a string or list too long for engine text (2 GiB) is refused, never cut: the
//   engine's text is emptied and, in an engine with an `m_OversizedValues` member,
//   noted there, so that the operations that would send it fail with a status.
// Every function does nothing when the engine is gone (after Dispose).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CString.h"
#include "foundation/HostString.h"

namespace Korvel {

/// The engine fields whose last value from the host was too long for engine text.
class OversizedValues {
  public:
    /// Records whether the value just mirrored into `field` fitted.
    void Note(const void* field, bool fits) {
        const auto found = std::find(m_fields.begin(), m_fields.end(), field);
        if (fits && found != m_fields.end()) {
            m_fields.erase(found);
        } else if (!fits && found == m_fields.end()) {
            m_fields.push_back(field);
        }
    }
    /// True while some field holds a refused value.
    bool Any() const { return !m_fields.empty(); }

  private:
    std::vector<const void*> m_fields;
};

}  // namespace Korvel

namespace Korvel::PropertyMirror {

/// Tells an engine that keeps OversizedValues whether `field`'s new value fitted.
template <typename Core, typename Field>
void NoteFit(Core* core, const Field& field, bool fits) {
    if constexpr (requires { core->m_OversizedValues.Note(&field, fits); }) {
        core->m_OversizedValues.Note(&field, fits);
    }
}

/// The separator between the items of a mirrored list.
constexpr char kListSeparator = ',';

/// Mirrors a number, flag or enumeration into the engine field.
template <typename Core, typename Owner, typename Field, typename V>
void Value(Core* core, Field Owner::*field, V value) {
    if (core != nullptr) {
        core->*field = static_cast<Field>(value);
    }
}

/// `value` as engine text. A zero byte in it is kept (each piece between zero
/// bytes converted on its own), so that the checks of the values that reach a
/// command line or a header see it and refuse it, instead of a value cut at the
/// zero byte going out ("taro\0x" logging in as "taro"). False when too long.
inline bool ToEngineText(const std::optional<std::string>& value, CString& field) {
    if (!value || value->find('\0') == std::string::npos) {
        return HostString::ToCString(value, field);
    }
    std::string joined;
    bool fits = true;
    for (std::size_t start = 0;;) {
        const std::size_t zero = value->find('\0', start);
        CString piece;
        fits = HostString::ToCString(value->substr(start, zero - start), piece) && fits;
        joined.append(piece, static_cast<std::size_t>(piece.GetLength()));
        if (zero == std::string::npos) {
            break;
        }
        joined += '\0';
        start = zero + 1;
    }
    if (!fits || !HostString::FitsEngineText(joined.size())) {
        field.Empty();
        return false;
    }
    field = CString(joined.data(), static_cast<int>(joined.size()));
    return true;
}

/// Mirrors a string property as CP932 text (ToEngineText).
template <typename Core, typename Owner>
void String(Core* core, CString Owner::*field, const std::optional<std::string>& value) {
    if (core != nullptr) {
        NoteFit(core, core->*field, ToEngineText(value, core->*field));
    }
}

/// The items of a list, each converted to CP932, joined with kListSeparator into
/// `joined`. False (and `joined` empty) when the whole would be too long for
/// engine text.
inline bool JoinList(const std::vector<std::string>& items, CString& joined) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += kListSeparator;
        }
        CString item;
        const bool fits = ToEngineText(items[i], item);
        text.append(item, static_cast<std::size_t>(item.GetLength()));
        if (!fits || !HostString::FitsEngineText(text.size())) {
            joined.Empty();
            return false;
        }
    }
    joined = CString(text.data(), static_cast<int>(text.size()));
    return true;
}

/// The joined list (see JoinList); empty when it would be too long.
inline CString JoinedList(const std::vector<std::string>& items) {
    CString joined;
    JoinList(items, joined);
    return joined;
}

/// Mirrors a list property as one joined text.
template <typename Core, typename Owner>
void List(Core* core, CString Owner::*field, const std::optional<std::vector<std::string>>& value) {
    if (core != nullptr && value) {
        NoteFit(core, core->*field, JoinList(*value, core->*field));
    }
}

}  // namespace Korvel::PropertyMirror
