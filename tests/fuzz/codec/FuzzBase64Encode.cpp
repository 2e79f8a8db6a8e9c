// Base64Encode and BEncode on arbitrary bytes with every flag: the output fits
// the required length exactly sized, and DecodeBase64 gives the bytes back.
#include <string>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 1 || size > (1U << 16)) {
        return 0;
    }
    const unsigned long flags = data[0] & 3U;
    const auto bytes = Fuzz::Bytes(data + 1, size - 1);
    const int n = static_cast<int>(size - 1);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.get());
    const int required = CUtil::Base64EncodeGetRequiredLength(n, flags);
    const std::unique_ptr<char[]> out(new char[static_cast<size_t>(required) + 1]);
    int len = required;
    Fuzz::Check(CUtil::Base64Encode(src, n, out.get(), &len, flags) == 1 && len <= required);
    out[len] = '\0';
    const std::unique_ptr<char[]> back(new char[static_cast<size_t>(len) + 1]);
    const long decoded = CUtil::DecodeBase64(out.get(), back.get());
    Fuzz::Check(decoded == n && std::memcmp(back.get(), src, static_cast<size_t>(n)) == 0);

    const int wordRoom = CUtil::BEncodeGetRequiredLength(n, 50);
    const std::unique_ptr<char[]> word(new char[static_cast<size_t>(wordRoom) + 1]);
    len = wordRoom;
    Fuzz::Check(
        CUtil::BEncode(const_cast<unsigned char*>(src), n, word.get(), &len, "ISO-2022-JP") == 1);
    Fuzz::Check(len <= wordRoom && word[len] == '\0');
    return 0;
}
