// Host strings to engine text and back: both are UTF-8, so the conversion copies,
// making sure that what the engines hold is well-formed.
#include "foundation/HostString.h"

#include <atomic>
#include <cstring>

#include "platform/CodePage.h"

namespace Korvel {
namespace {

/// 0: kMaxEngineTextLength.
std::atomic<size_t> g_testLimit{0};

/// The engine text of `host`: its UTF-8 up to its first zero byte, with every
/// byte that starts no well-formed sequence replaced by '?'.
std::string Convert(const std::string& host) {
    try {
        return Platform::SanitizedUtf8(std::string_view(host.c_str()), '?');
    } catch (const std::bad_alloc&) {
        throw HostStringOutOfMemory();
    }
}

}  // namespace

size_t HostString::Length(std::string_view host) {
    return Platform::Utf16Length(host);
}

size_t HostString::MaxEngineTextLength() {
    const size_t limit = g_testLimit.load(std::memory_order_relaxed);
    return limit != 0 ? limit : kMaxEngineTextLength;
}

void HostString::SetMaxEngineTextLengthForTesting(size_t limit) {
    g_testLimit.store(limit, std::memory_order_relaxed);
}

bool HostString::ToCString(const std::optional<std::string>& str, CString& cstr) {
    if (!str) {
        return true;
    }
    const std::string converted = Convert(*str);
    if (!FitsEngineText(converted.size())) {
        cstr.Empty();
        return false;
    }
    try {
        cstr = CString(converted.data(), static_cast<int>(converted.size()));
    } catch (const std::bad_alloc&) {
        throw HostStringOutOfMemory();
    }
    return true;
}

void HostString::ToMBString(const std::optional<std::string>& str, char* buf) {
    if (!str || buf == nullptr) {
        return;
    }
    const std::string converted = Convert(*str);
    std::memcpy(buf, converted.c_str(), converted.size() + 1);
}

std::string HostString::FromMBString(const char* text) {
    if (text == nullptr) {
        return {};
    }
    return Platform::SanitizedUtf8(text, '?');
}

}  // namespace Korvel
