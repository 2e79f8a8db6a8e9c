// CUtil's line readers and small text functions: getLine, getLineInBody,
// trimToSemiColon, removeTagAndEOL, EatLastDot, IsIPAddress.
#include <cstring>

#include "codec/CUtil.h"
#include "codec/TextScan.h"

namespace Korvel {

static_assert(CUtil::kMaxLineLength == static_cast<int>(TextScan::kMaxLine));

namespace {

CString CStringOf(std::string_view text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

}  // namespace

CString CUtil::getLine(const char* p) {
    int consumed = 0;
    return getLine(p, consumed);
}

CString CUtil::getLine(const char* p, int& consumed) {
    if (p == nullptr) {
        consumed = 0;
        return CString();
    }
    TextScan::LogicalLineReader reader;
    std::string_view line;
    consumed = static_cast<int>(reader.Read(p, line));
    return CStringOf(line);
}

CString CUtil::getLineInBody(const char* p) {
    if (p == nullptr) {
        return CString();
    }
    if (*p == '.') {
        ++p;
    }
    const size_t n = TextScan::PhysicalLineLength(p);
    return CStringOf(std::string_view(p, n < TextScan::kMaxLine ? n : TextScan::kMaxLine));
}

CString CUtil::trimToSemiColon(const char* pStr) {
    if (pStr == nullptr) {
        return CString();
    }
    const std::string value = TextScan::TrimToSemiColon(pStr);
    return CStringOf(value);
}

char* CUtil::removeTagAndEOL(char* lpLine, int tag_length) {
    if (lpLine == nullptr) {
        return lpLine;
    }
    size_t n = std::strlen(lpLine);
    if (n > 0 && lpLine[n - 1] == '\n') {
        lpLine[--n] = '\0';
        if (n > 0 && lpLine[n - 1] == '\r') {
            lpLine[--n] = '\0';
        }
    }
    // The value starts after the tag and its colon; a shorter line has none.
    const size_t skip = tag_length > 0 ? static_cast<size_t>(tag_length) + 1 : 1;
    char* value = lpLine + (skip <= n ? skip : n);
    while (*value == ' ') {
        ++value;
    }
    return value;
}

void CUtil::EatLastDot(char* lpBuf) {
    if (lpBuf == nullptr) {
        return;
    }
    const size_t n = std::strlen(lpBuf);
    if (n >= 3 && std::memcmp(lpBuf + n - 3, ".\r\n", 3) == 0) {
        std::memset(lpBuf + n - 3, 0, 3);
    }
}

int CUtil::IsIPAddress(const char* s) {
    if (s == nullptr) {
        return 1;
    }
    for (; *s != '\0'; ++s) {
        const char c = *s;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            return 0;
        }
    }
    return 1;
}

}  // namespace Korvel
