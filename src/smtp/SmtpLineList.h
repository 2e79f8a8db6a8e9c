// Line lists: the SMTP engine's form of a composed header or content block. Each
// line is followed by a zero byte and an empty line closes the list, so the whole
// block is one byte string. A folded header value holds a zero byte and a blank
// at each fold, so its continuation is a line of its own that starts with a blank.
#pragma once

#include <string>
#include <string_view>

#include "foundation/CString.h"

namespace Korvel {

/// Builds a line list in a growable buffer and hands it over as one CString.
class LineListBuilder {
  public:
    /// Appends `line` and its terminating zero byte.
    void AddLine(std::string_view line);
    /// Appends text to the line being built without ending it (see EndLine).
    void Append(std::string_view text) { m_text.append(text); }
    /// Ends the line built with Append.
    void EndLine() { m_text.push_back('\0'); }
    /// The list closed with its empty line.
    CString Finish() const;

  private:
    std::string m_text;
};

/// The line of a line list that starts at `offset`, without its zero byte; the
/// empty view at the closing empty line or past the end. `offset` moves to the
/// next line.
std::string_view NextListLine(const CString& list, int& offset);

/// The bytes of a CString, zero bytes included.
inline std::string_view BytesOf(const CString& text) {
    return {static_cast<const char*>(text), static_cast<size_t>(text.GetLength())};
}

}  // namespace Korvel
