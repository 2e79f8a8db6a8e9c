// The message table of resources/MessageTable.inc (UTF-8, as engine text is),
// looked up by number; and the process-wide choice of language.
#include "platform/StringResources.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/TextCut.h"

namespace Korvel::Platform {
namespace {

constexpr std::array kMessages = {
#define KORVEL_MESSAGE(number, japanese, english) MessageEntry{number, japanese, english},
#include "../../resources/MessageTable.inc"
#undef KORVEL_MESSAGE
};

static_assert(std::is_sorted(kMessages.begin(), kMessages.end(),
                             [](const MessageEntry& a, const MessageEntry& b) {
                                 return a.id < b.id;
                             }),
              "the message table is kept in ascending order of number");

/// The language of every text loaded; an atomic, so that it may be set while other
/// threads show messages (each of them then gets one language or the other).
std::atomic<MessageLanguageValues> g_language{tkLanguageJapanese};

}  // namespace

const char* TextIn(const MessageEntry& entry, MessageLanguageValues language) {
    return language == tkLanguageEnglish ? entry.englishUtf8 : entry.textUtf8;
}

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
    const std::string_view text = TextIn(*found, MessageLanguage());
    const size_t length = CharacterBoundaryAtOrBefore(text, static_cast<size_t>(bufferSize) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace Korvel::Platform

namespace Korvel {

void SetMessageLanguage(MessageLanguageValues language) {
    Platform::g_language.store(
        language == tkLanguageEnglish ? tkLanguageEnglish : tkLanguageJapanese,
        std::memory_order_relaxed);
}

MessageLanguageValues MessageLanguage() {
    return Platform::g_language.load(std::memory_order_relaxed);
}

}  // namespace Korvel
