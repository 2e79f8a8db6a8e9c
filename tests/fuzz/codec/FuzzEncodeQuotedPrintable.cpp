// EncodeQuotedPrintable on arbitrary bytes: every line fits its 79-byte area and
// 76 columns, consumes at least one byte, and the lines joined as the SMTP engine
// sends them decode back to the input.
#include <string>

#include "codec/CUtil.h"
#include "codec/SmtpEncoders.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto bytes = Fuzz::Bytes(data, size);
    std::string wire;
    size_t pos = 0;
    while (pos < size) {
        const std::unique_ptr<char[]> line(new char[kEncodeQuotedPrintableOutBytes]);
        long len = static_cast<long>(size - pos);
        const long n = EncodeQuotedPrintable(bytes.get() + pos, line.get(), &len);
        Fuzz::Check(n >= 0 && n <= 76 && len >= 1 && static_cast<size_t>(len) <= size - pos);
        wire.append(line.get(), static_cast<size_t>(n));
        pos += static_cast<size_t>(len);
        const bool soft = n > 0 && line[n - 1] == '=';
        if (soft || n == 76 || pos < size) {
            wire += "\r\n";
        }
    }
    std::string decoded(wire.size() + 1, '\0');
    const long n = CUtil::DecodeQuotedPrintable(wire.data(), decoded.data());
    Fuzz::Check(static_cast<size_t>(n) == size && std::memcmp(decoded.data(), data, size) == 0);
    return 0;
}
