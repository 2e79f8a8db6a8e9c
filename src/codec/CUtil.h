// CUtil: the static text utilities every engine uses (Base64, quoted-printable,
// RFC 2047 encoded words, Japanese code conversion, header decoding and
// message-text extraction, MD5 digests).
#pragma once

#include "foundation/CString.h"

namespace Korvel {

class CUtil {
public:
    CUtil() = delete;

    // ---- Base64, quoted-printable, encoded words, MD5 (CUtilBase64.cpp, ...) ----
    // (section owned by the encodings developer)

    // ---- Japanese conversion, header decoding, text extraction ----
    // (section owned by the Japanese-text developer)
};

}  // namespace Korvel
