// Base64 (RFC 2045) for CUtil: the whole-buffer encoder with its size bound, the
// RFC 2047 "B" encoded-word writer, and the lenient decoder.
#include <climits>
#include <cstdint>
#include <cstring>

#include "codec/Base64Kernels.h"
#include "codec/CUtil.h"

namespace Korvel {

namespace {

using Base64Tables::kLineChars;
using Base64Tables::kLineGroups;

/// The capacity check of BEncode reserves room for a charset name this long.
constexpr int kBEncodeCharsetReserve = 50;
/// "=?" "?B?" "?=": the frame of an encoded word around charset and text.
constexpr int kBEncodeFrame = 7;

int ClampToInt(int64_t value) {
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return value < 0 ? 0 : static_cast<int>(value);
}

int64_t RequiredLength(int64_t nSrcLen, unsigned long dwFlags) {
    if (nSrcLen < 0) {
        nSrcLen = 0;
    }
    int64_t r = nSrcLen * 4 / 3;
    if ((dwFlags & CUtil::kBase64NoPad) == 0) {
        r += nSrcLen % 3;
    }
    const int64_t lines = r / kLineChars + 1;
    const int64_t last = r % kLineChars;
    if (last != 0 && last % 4 != 0) {
        r += 4 - last % 4;
    }
    if ((dwFlags & CUtil::kBase64NoLineBreaks) == 0) {
        r += 2 * lines;
    }
    return r;
}

/// The encoder proper; the caller has checked the arguments and the room.
char* EncodeAll(const unsigned char* src, int nSrcLen, char* dst, unsigned long dwFlags) {
    const bool lineBreaks = (dwFlags & CUtil::kBase64NoLineBreaks) == 0;
    const bool pad = (dwFlags & CUtil::kBase64NoPad) == 0;
    size_t groups = static_cast<size_t>(nSrcLen) / 3;
    const int remainder = nSrcLen % 3;
    if (!lineBreaks) {
        dst = Base64Kernels::EncodeGroups(src, groups, dst);
        src += groups * 3;
    } else {
        bool first = true;
        while (groups > 0) {
            const size_t lineGroups = groups < kLineGroups ? groups : kLineGroups;
            if (!first) {
                *dst++ = '\r';
                *dst++ = '\n';
            }
            first = false;
            dst = Base64Kernels::EncodeGroups(src, lineGroups, dst);
            src += lineGroups * 3;
            groups -= lineGroups;
        }
        // A remainder after a full last line starts a line of its own.
        const size_t wholeGroups = static_cast<size_t>(nSrcLen) / 3;
        if (remainder != 0 && wholeGroups != 0 && wholeGroups % kLineGroups == 0) {
            *dst++ = '\r';
            *dst++ = '\n';
        }
    }
    if (remainder != 0) {
        dst = Base64Kernels::EncodeTail(src, remainder, pad, dst);
    }
    return dst;
}

}  // namespace

int CUtil::Base64EncodeGetRequiredLength(int nSrcLen, unsigned long dwFlags) {
    return ClampToInt(RequiredLength(nSrcLen, dwFlags));
}

int CUtil::Base64Encode(const unsigned char* pbSrcData, int nSrcLen, char* szDest, int* pnDestLen,
                        unsigned long dwFlags) {
    if (pbSrcData == nullptr || szDest == nullptr || pnDestLen == nullptr || nSrcLen < 0) {
        return 0;
    }
    const int64_t required = RequiredLength(nSrcLen, dwFlags);
    if (required > INT_MAX || *pnDestLen < required) {
        return 0;
    }
    const char* end = EncodeAll(pbSrcData, nSrcLen, szDest, dwFlags);
    *pnDestLen = static_cast<int>(end - szDest);
    return 1;
}

int CUtil::BEncodeGetRequiredLength(int nSrcLen, int nCharsetLen) {
    return ClampToInt(int64_t{nCharsetLen} + kBEncodeFrame + RequiredLength(nSrcLen, 0));
}

int CUtil::BEncode(unsigned char* pbSrcData, int nSrcLen, char* szDest, int* pnDestLen,
                   const char* pszCharSet) {
    if (pbSrcData == nullptr || szDest == nullptr || pszCharSet == nullptr ||
        pnDestLen == nullptr || nSrcLen < 0) {
        return 0;
    }
    // The check reserves a 50-character charset name; a longer name is reserved
    // at its own length, so that the prefix can never run past the buffer.
    const size_t charsetLen = std::strlen(pszCharSet);
    const int64_t reserve = charsetLen > kBEncodeCharsetReserve ? static_cast<int64_t>(charsetLen)
                                                                : int64_t{kBEncodeCharsetReserve};
    const int64_t required = reserve + kBEncodeFrame + RequiredLength(nSrcLen, 0);
    if (required > INT_MAX || *pnDestLen < required) {
        return 0;
    }
    char* p = szDest;
    *p++ = '=';
    *p++ = '?';
    std::memcpy(p, pszCharSet, charsetLen);
    p += charsetLen;
    *p++ = '?';
    *p++ = 'B';
    *p++ = '?';
    int textLen = *pnDestLen - static_cast<int>(p - szDest);
    if (Base64Encode(pbSrcData, nSrcLen, p, &textLen, kBase64NoLineBreaks) == 0) {
        return 0;
    }
    p += textLen;
    *p++ = '?';
    *p++ = '=';
    *p = '\0';
    *pnDestLen = textLen + static_cast<int>(charsetLen) + kBEncodeFrame;
    return 1;
}

long CUtil::DecodeBase64(char* in, char* out) {
    const size_t len = std::strlen(in);
    const size_t n = Base64Kernels::DecodeLenient(reinterpret_cast<const unsigned char*>(in), len,
                                                  reinterpret_cast<unsigned char*>(out));
    out[n] = '\0';
    return static_cast<long>(n);
}

char* CUtil::subBase64(char* in, char* out) {
    const auto* q = reinterpret_cast<const unsigned char*>(in);
    auto* o = reinterpret_cast<unsigned char*>(out);
    size_t available = 0;
    while (available < 4 && q[available] != '\0') {
        ++available;
    }
    o = available == 4 ? Base64Kernels::DecodeFullQuartet(q, o)
                       : Base64Kernels::DecodeShortQuartet(q, available, o);
    return reinterpret_cast<char*>(o);
}

}  // namespace Korvel
