// Trace entries: stamp, masked text, the CR LF rule, one append per entry.
#include "foundation/Trace.h"

#include <array>

#include <korvel/Values.h>

#include "foundation/HostHooks.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Format.h"

namespace Korvel {
namespace {

constexpr std::string_view kCrLf = "\r\n";
/// "hh:mm:ss ttt " and a zero.
constexpr size_t kStampSize = 16;

bool EndsWithCrLf(std::string_view text) {
    return text.size() > 1 && text.substr(text.size() - 2) == kCrLf;
}

/// `text` with the secret replaced by the mask.
std::string Masked(std::string_view text, TraceSecret secret) {
    const size_t contentEnd = EndsWithCrLf(text) ? text.size() - 2 : text.size();
    if (secret.offset > contentEnd) {
        return std::string(text);
    }
    const size_t secretEnd =
        (secret.length == TraceSecret::kToEndOfLine || secret.length > contentEnd - secret.offset)
            ? contentEnd
            : secret.offset + secret.length;
    std::string masked(text.substr(0, secret.offset));
    masked += kTraceMask;
    masked += text.substr(secretEnd);
    return masked;
}

}  // namespace

std::string FormatTraceEntry(int32_t traceOption, std::string_view text,
                             std::optional<TraceSecret> secret, const std::tm& localTime,
                             uint32_t tickCount) {
    std::string entry;
    entry.reserve(text.size() + kStampSize + kCrLf.size());
    if (traceOption == tkTraceToFileWithTime) {
        std::array<char, kStampSize> stamp{};
        Platform::FormatBounded(stamp, "%02d:%02d:%02d %03d ", localTime.tm_hour, localTime.tm_min,
                                localTime.tm_sec, static_cast<int>(tickCount % 1000));
        entry += stamp.data();
    }
    entry += secret ? Masked(text, *secret) : std::string(text);
    if (!EndsWithCrLf(text)) {
        entry += kCrLf;
    }
    return entry;
}

void AppendTraceEntry(int32_t traceOption, const CString& traceFileName, std::string_view text,
                      std::optional<TraceSecret> secret) {
    if (traceOption == tkTraceOff || traceFileName.IsEmpty()) {
        return;
    }
    const std::tm localTime = Platform::LocalTimeNow();
    const uint32_t tickCount = Platform::GetTickCount();
    const std::string entry = FormatTraceEntry(traceOption, text, secret, localTime, tickCount);
    // A failed append loses the entry; the traced operation goes on.
    static_cast<void>(Platform::AppendToFile(traceFileName, entry.data(), entry.size(),
                                             Platform::kPrivateFilePermissions));
}

}  // namespace Korvel

namespace Korvel {

void WriteTraceEntry(HostHooks* hooks, int32_t traceOption, const CString& traceFileName,
                     std::string_view text, std::optional<TraceSecret> secret) {
    if (hooks != nullptr && hooks->Logs()) {
        const std::string entry = FormatTraceEntry(tkTraceToFile, text, secret, std::tm{}, 0);
        hooks->Log(hooks->EntryKind(),
                   std::string_view(entry).substr(0, entry.size() - kCrLf.size()));
    }
    AppendTraceEntry(traceOption, traceFileName, text, secret);
}

}  // namespace Korvel
