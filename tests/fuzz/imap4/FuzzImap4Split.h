// The fuzz input of the IMAP handler targets as the reader would have delivered
// it: split at "\x01" into text lines and literals, alternately, with one literal
// fewer than lines (a literal always follows a line).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "imap4/Imap4Core.h"

namespace Korvel::Fuzz {

inline Imap4Response SplitResponse(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Imap4Response response;
    std::size_t at = 0;
    for (bool line = true; at <= input.size(); line = !line) {
        const std::size_t end = std::min(input.find('\x01', at), input.size());
        (line ? response.lines : response.literals).push_back(input.substr(at, end - at));
        at = end + 1;
    }
    if (response.literals.size() >= response.lines.size()) {
        response.literals.pop_back();
    }
    return response;
}

}  // namespace Korvel::Fuzz
