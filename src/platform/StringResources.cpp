// The message table of resources/MessageTable.inc, each language converted to
// CP932 once, on its first use, and looked up by number; and the process-wide
// choice of language.
#include "platform/StringResources.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.h"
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

/// The CP932 form of every text of `language`, in the order of kMessages.
std::vector<std::string> ConvertTexts(MessageLanguageValues language) {
    std::vector<std::string> converted;
    converted.reserve(kMessages.size());
    for (const MessageEntry& entry : kMessages) {
        converted.push_back(Utf8ToCp932(TextIn(entry, language)));
    }
    return converted;
}

const std::vector<std::string>& Cp932Texts(MessageLanguageValues language) {
    if (language == tkLanguageEnglish) {
        static const std::vector<std::string> english = ConvertTexts(tkLanguageEnglish);
        return english;
    }
    static const std::vector<std::string> japanese = ConvertTexts(tkLanguageJapanese);
    return japanese;
}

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
    const std::string& text =
        Cp932Texts(MessageLanguage())[static_cast<size_t>(found - kMessages.begin())];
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
