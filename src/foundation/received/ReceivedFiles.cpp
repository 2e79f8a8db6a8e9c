// Received files: name reduction, generated part names, and the streaming writer.
#include "foundation/received/ReceivedFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "foundation/HostString.h"
#include "platform/ContentTypes.h"

namespace Korvel::ReceivedFiles {

std::string LastComponent(std::string_view name) {
    const size_t separator = name.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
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
    return reducedName.size() <= kMaxFileNameBytes;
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
    if (host.has_value()) {
        CString copy;
        HostString::ToCString(host, copy);
        if (std::string_view(copy, static_cast<size_t>(copy.GetLength())) == text) {
            return *host;
        }
    }
    return std::string(text);
}

int Writer::OpenInFolder(std::string_view prefixUtf8, std::string_view name) {
    const size_t slash = prefixUtf8.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                             : prefixUtf8.substr(0, slash + 1));
    const std::string_view glued =
        slash == std::string_view::npos ? prefixUtf8 : prefixUtf8.substr(slash + 1);
    const std::string fileName = std::string(glued).append(name);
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

bool Writer::Write(std::string_view bytes, Content /*content*/) {
    // Engine text is UTF-8 already, and the converters hand on whole characters
    // only, so text and bytes alike are written as they stand.
    return WriteRaw(bytes);
}

int Writer::Close() {
    if (!m_file.IsOpen()) {
        return m_lastError;
    }
    const int rc = m_file.Close();
    if (rc != 0) {
        m_lastError = rc;
    }
    return rc;
}

}  // namespace Korvel::ReceivedFiles
