// Line lists of the SMTP engine (see SmtpLineList.h).
#include "smtp/SmtpLineList.h"

#include <cstring>

namespace Korvel {

void LineListBuilder::AddLine(std::string_view line) {
    m_text.append(line);
    m_text.push_back('\0');
}

CString LineListBuilder::Finish() const {
    std::string closed = m_text;
    closed.push_back('\0');
    return {closed.data(), static_cast<int>(closed.size())};
}

std::string_view NextListLine(const CString& list, int& offset) {
    const int length = list.GetLength();
    if (offset >= length) {
        return {};
    }
    const char* start = static_cast<const char*>(list) + offset;
    const size_t lineLength = strnlen(start, static_cast<size_t>(length - offset));
    offset += static_cast<int>(lineLength) + 1;
    return {start, lineLength};
}

}  // namespace Korvel
