// Host-string conversion through the platform's CP932 code page.
#include "foundation/HostString.h"

#include <atomic>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/TextCut.h"

namespace Korvel {
namespace {

/// 0: kMaxEngineTextLength.
std::atomic<size_t> g_testLimit{0};

/// The CP932 form of `host` up to its first zero byte, at most 2 x Length bytes,
/// so that it and its terminator fit the 2 x Length + 1 bytes of ToMBString's
/// buffer. (The conversion never produces more: CP932 spends at most two bytes on
/// a UTF-16 unit; the cut is a bound, on a character boundary.)
std::string Convert(const std::string& host) {
    const std::string_view text(host.c_str());
    try {
        std::string converted = Platform::Utf8ToCp932(text);
        const size_t limit = HostString::MBStringCapacity(text) - 1;
        if (converted.size() > limit) {
            converted.resize(Platform::CharacterBoundaryAtOrBefore(converted, limit));
        }
        return converted;
    } catch (const std::bad_alloc&) {
        throw HostStringOutOfMemory();
    }
}

}  // namespace

size_t HostString::Length(std::string_view host) {
    size_t units = 0;
    size_t pos = 0;
    while (pos < host.size()) {
        const auto lead = static_cast<unsigned char>(host[pos]);
        size_t length = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        }
        bool whole = pos + length <= host.size();
        for (size_t i = 1; whole && i < length; ++i) {
            whole = (static_cast<unsigned char>(host[pos + i]) & 0xC0) == 0x80;
        }
        // A byte that starts no well-formed sequence stands for one character.
        if (!whole) {
            length = 1;
        }
        units += length == 4 ? 2 : 1;
        pos += length;
    }
    return units;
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
    // CP932 never takes more bytes than UTF-8 for the same text, so a short value
    // is converted at once; a long one is measured after its conversion.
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
    return Platform::Cp932ToUtf8(text);
}

}  // namespace Korvel
