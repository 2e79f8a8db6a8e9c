// Names in MIME headers (see SmtpMimeNames.h).
#include "smtp/SmtpMimeNames.h"

#include <vector>

#include "platform/Clock.h"
#include "platform/MultiByte.h"

namespace Korvel {

namespace {

/// Index of the last byte of `path` that `isWanted` accepts and that is not the
/// trail byte of a double-byte character; npos when there is none.
template <typename Predicate>
size_t LastSingleByte(std::string_view path, Predicate isWanted) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (Platform::IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (isWanted(path[i])) {
            found = i;
        }
    }
    return found;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string FormatBoundary(const std::tm& local) {
    const std::string asc = Platform::AscTime(local);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < asc.size()) {
        const size_t blank = asc.find(' ', start);
        const size_t end = blank == std::string::npos ? asc.size() : blank;
        if (end > start) {
            fields.push_back(asc.substr(start, end - start));
        }
        start = end + 1;
    }
    std::string boundary = "Multipart";
    for (size_t i = 0; i < fields.size(); ++i) {
        boundary += i == 2 ? "__" : "_";
        boundary += fields[i];
    }
    boundary += "-1";
    return boundary;
}

std::optional<std::string> FileNameExtension(std::string_view path) {
    const size_t dot = LastSingleByte(path, [](char c) { return c == '.'; });
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t separator = LastSingleByte(path, IsSeparator);
    if (separator != std::string_view::npos && separator > dot) {
        return std::nullopt;
    }
    return std::string(path.substr(dot + 1));
}

std::optional<std::string> FileBaseName(std::string_view path) {
    size_t cut = LastSingleByte(path, IsSeparator);
    if (cut == std::string_view::npos) {
        cut = LastSingleByte(path, [](char c) { return c == ':'; });
    }
    if (cut == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(path.substr(cut + 1));
}

std::string QuotedString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace Korvel
