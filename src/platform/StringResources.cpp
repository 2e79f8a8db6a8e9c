// The message table of resources/MessageTable.inc, converted to CP932 once, on
// first use, and looked up by number.
#include "platform/StringResources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/TextCut.h"

namespace Korvel::Platform {
namespace {

constexpr std::array kMessages = {
#define KORVEL_MESSAGE(number, text) MessageEntry{number, text},
#include "../../resources/MessageTable.inc"
#undef KORVEL_MESSAGE
};

static_assert(std::is_sorted(kMessages.begin(), kMessages.end(),
                             [](const MessageEntry& a, const MessageEntry& b) {
                                 return a.id < b.id;
                             }),
              "the message table is kept in ascending order of number");

/// The CP932 form of every text, in the order of kMessages.
const std::vector<std::string>& Cp932Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> converted;
        converted.reserve(kMessages.size());
        for (const MessageEntry& entry : kMessages) {
            converted.push_back(Utf8ToCp932(entry.textUtf8));
        }
        return converted;
    }();
    return texts;
}

}  // namespace

std::span<const MessageEntry> MessageTable() {
    return kMessages;
}

int LoadMessageText(unsigned id, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize < 1) {
        return 0;
    }
    buffer[0] = '\0';
    const auto* found = std::lower_bound(
        kMessages.begin(), kMessages.end(), id,
        [](const MessageEntry& entry, unsigned wanted) { return entry.id < wanted; });
    if (found == kMessages.end() || found->id != id) {
        return 0;
    }
    const std::string& text = Cp932Texts()[static_cast<size_t>(found - kMessages.begin())];
    const size_t length = CharacterBoundaryAtOrBefore(text, static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace Korvel::Platform
