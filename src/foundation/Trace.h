// The trace file: one entry per text sent or received, appended by opening,
// writing and closing the file each time.
//
// An entry is the text followed by CR LF, unless the text is longer than one byte
// and already ends with CR LF. With tkTraceToFileWithTime it begins with the stamp
// "hh:mm:ss ttt ": the local time, then the millisecond tick counter modulo 1000
// (which is not the millisecond of the printed second). A file that cannot be
// opened loses the entry silently. The file is created with mode 0600: it holds
// mail text and addresses.
//
// Secrets: a line that carries a password (or its Base64 form) is traced with the
// secret replaced by "****"; the caller says where the secret lies (TraceSecret).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/CString.h"

namespace Korvel {

/// What stands in a trace entry in place of a secret.
inline constexpr std::string_view kTraceMask = "****";

/// The bytes of a traced text that are a secret: from `offset`, `length` bytes;
/// kToEndOfLine runs to the end of the text, not counting a final CR LF.
struct TraceSecret {
    static constexpr size_t kToEndOfLine = static_cast<size_t>(-1);

    size_t offset = 0;
    size_t length = kToEndOfLine;

    /// Everything after the first `prefixLength` bytes ("PASS " is 5, "AUTH PLAIN " 11).
    static constexpr TraceSecret After(size_t prefixLength) { return {prefixLength, kToEndOfLine}; }
    /// The whole line (the password line of AUTH LOGIN).
    static constexpr TraceSecret WholeLine() { return {0, kToEndOfLine}; }
};

/// The bytes of one entry for `text`, stamped with `localTime` and `tickCount`
/// when `traceOption` is tkTraceToFileWithTime (2); any other option gives no
/// stamp. `secret`, when given, is masked as TraceSecret says; a secret that
/// starts beyond the end of the text masks nothing.
std::string FormatTraceEntry(int32_t traceOption, std::string_view text,
                             std::optional<TraceSecret> secret, const std::tm& localTime,
                             uint32_t tickCount);

/// TraceOut of every engine: when `traceOption` is nonzero and `traceFileName`
/// (CP932) is not empty, appends the entry for `text` to the file. Never fails:
/// an entry that cannot be written is lost.
void AppendTraceEntry(int32_t traceOption, const CString& traceFileName, std::string_view text,
                      std::optional<TraceSecret> secret = std::nullopt);

class HostHooks;

/// The trace of every engine: AppendTraceEntry, and the same entry (masked, without
/// stamp and final CR LF) for the log handler of `hooks` (null: none), of the kind
/// the hooks were told last (HostHooks::SetEntryKind).
void WriteTraceEntry(HostHooks* hooks, int32_t traceOption, const CString& traceFileName,
                     std::string_view text, std::optional<TraceSecret> secret = std::nullopt);

/// A secret an engine announces for the next entry that its transport traces on
/// its behalf: announce it right before sending the line, take it in the trace
/// callback (which also clears it), and clear it after the send, so that it can
/// never mask a later entry.
class PendingTraceSecret {
  public:
    void Announce(TraceSecret secret) { m_secret = secret; }
    /// The announced secret, if any; clears it.
    std::optional<TraceSecret> Take() {
        std::optional<TraceSecret> secret = m_secret;
        m_secret.reset();
        return secret;
    }
    void Clear() { m_secret.reset(); }

  private:
    std::optional<TraceSecret> m_secret;
};

}  // namespace Korvel
