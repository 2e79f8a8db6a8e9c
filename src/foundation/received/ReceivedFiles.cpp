// Received files: name reduction, generated part names, and the streaming writer.
#include "foundation/received/ReceivedFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/CodePage.h"
#include "platform/ContentTypes.h"
#include "platform/MultiByte.h"

namespace Korvel::ReceivedFiles {

namespace {

bool IsLead(char c) {
    return Platform::IsLeadByte(static_cast<unsigned char>(c));
}

/// The length of `text` without a CP932 lead byte that ends it unpaired.
size_t WholeCharacters(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (IsLead(text[i])) {
            if (i + 1 == text.size()) {
                return i;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return text.size();
}

}  // namespace

std::string LastComponent(std::string_view name) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (IsLead(c) && i + 1 < name.size()) {
            ++i;  // the trail byte may be 0x5C and is no separator
        } else if (c == '/' || c == '\\') {
            start = i + 1;
        }
    }
    return std::string(name.substr(start));
}

bool IsUsableName(std::string_view reducedName) {
    if (reducedName.empty() || reducedName == "." || reducedName == "..") {
        return false;
    }
    for (const char c : reducedName) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    // A CP932 byte gives at most 3 UTF-8 bytes, so a short name needs no conversion.
    return reducedName.size() * 3 <= kMaxFileNameBytes ||
           Platform::Cp932ToUtf8(reducedName).size() <= kMaxFileNameBytes;
}

std::string DistinctNames::Take(std::string_view name) {
    std::string candidate(name);
    if (m_given.insert(candidate).second) {
        return candidate;
    }
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string stem(hasExtension ? name.substr(0, dot) : name);
    const std::string extension(hasExtension ? name.substr(dot) : std::string_view());
    // Numbering goes on where it stopped for this name, so many parts of one name
    // cost no more than as many distinct names.
    size_t& next = m_nextNumber[candidate];
    for (next = std::max<size_t>(next, 2);; ++next) {
        candidate = stem;
        candidate.append(" (").append(std::to_string(next)).append(")").append(extension);
        if (m_given.insert(candidate).second) {
            ++next;
            return candidate;
        }
    }
}

std::string SafeFileName(std::string_view name, std::string_view generatedName) {
    std::string reduced = LastComponent(name);
    if (IsUsableName(reduced)) {
        return reduced;
    }
    reduced = LastComponent(generatedName);
    return IsUsableName(reduced) ? reduced : std::string("PART");
}

std::string GeneratedPartName(int number, std::string_view contentType, std::string_view subtype) {
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "PART%04d", number);
    std::string name(digits.data());
    const std::optional<std::string> extension = Platform::ExtensionOfContentType(contentType);
    const std::string_view suffix = extension.has_value() ? std::string_view(*extension) : subtype;
    if (!suffix.empty()) {
        name += '.';  // a name without an extension ends without a dot
        name += suffix;
    }
    return name;
}

std::string HostPath(const CString& engineText, const std::optional<std::string>& host) {
    const std::string_view text(engineText, static_cast<size_t>(engineText.GetLength()));
    if (host.has_value() && Platform::Utf8ToCp932(*host) == text) {
        return *host;
    }
    return Platform::Cp932ToUtf8(text);
}

int Writer::OpenInFolder(std::string_view prefixUtf8, std::string_view name) {
    const size_t slash = prefixUtf8.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                             : prefixUtf8.substr(0, slash + 1));
    const std::string_view glued =
        slash == std::string_view::npos ? prefixUtf8 : prefixUtf8.substr(slash + 1);
    const std::string fileName = std::string(glued) + Platform::Cp932ToUtf8(name);
    int error = 0;
    Platform::File file = Platform::CreateFileInFolder(folder, fileName, error);
    m_path = folder + fileName;
    return Start(std::move(file), error);
}

int Writer::OpenHostPathUtf8(const std::string& pathUtf8) {
    int error = 0;
    Platform::File file = Platform::OpenFileUtf8(pathUtf8, "wb", error);
    m_path = pathUtf8;
    return Start(std::move(file), error);
}

int Writer::Start(Platform::File file, int error) {
    m_file = std::move(file);
    m_heldLead.clear();
    m_written = 0;
    m_lastError = error;
    return error;
}

bool Writer::WriteRaw(std::string_view bytes) {
    if (bytes.empty()) {
        return true;
    }
    const size_t n = m_file.Write(bytes.data(), bytes.size());
    m_written += n;
    if (n != bytes.size()) {
        m_lastError = m_file.LastError() != 0 ? m_file.LastError() : EIO;
        return false;
    }
    return true;
}

bool Writer::Write(std::string_view bytes, Content content) {
    if (content == Content::kBytes) {
        if (!m_heldLead.empty()) {
            const std::string held = Platform::Cp932ToUtf8(m_heldLead);
            m_heldLead.clear();
            if (!WriteRaw(held)) {
                return false;
            }
        }
        return WriteRaw(bytes);
    }
    std::string joined;
    if (!m_heldLead.empty()) {
        joined = std::move(m_heldLead);
        joined.append(bytes);
        bytes = joined;
        m_heldLead.clear();
    }
    const size_t whole = WholeCharacters(bytes);
    m_heldLead.assign(bytes.substr(whole));
    return WriteRaw(Platform::Cp932ToUtf8(bytes.substr(0, whole)));
}

int Writer::Close() {
    if (!m_file.IsOpen()) {
        return m_lastError;
    }
    bool ok = true;
    if (!m_heldLead.empty()) {
        ok = WriteRaw(Platform::Cp932ToUtf8(m_heldLead));
        m_heldLead.clear();
    }
    const int rc = m_file.Close();
    if (ok && rc != 0) {
        m_lastError = rc;
    }
    return ok && rc == 0 ? 0 : m_lastError;
}

}  // namespace Korvel::ReceivedFiles
