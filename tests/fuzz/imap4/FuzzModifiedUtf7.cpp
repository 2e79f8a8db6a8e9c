// Modified UTF-7 on arbitrary input: decoding any listed name never fails or
// overruns and gives well-formed UTF-8, encoding any UTF-8 name decodes back to
// the same name, and encoding any UTF-16 text decodes back to the same units.
#include <string>

#include "codec/Unicode.h"
#include "fuzz/FuzzInput.h"
#include "imap4/Imap4Core.h"
#include "imap4/ModifiedUtf7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto text = Fuzz::Text(data, size);
    CString decoded;
    Imap4Core::DecodeUTF7(text.get(), decoded);
    Fuzz::Check(Unicode::IsValid(std::string_view(decoded)));
    const std::string name = Unicode::Sanitized(text.get());
    std::string encoded;
    Imap4Core::EncodeUTF7(name.c_str(), encoded);
    Fuzz::Check(ModifiedUtf7::ToUtf8(encoded) == name);

    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] << 8 | data[i + 1]);
    }
    const std::string wire = ModifiedUtf7::Encode(units);
    for (const char c : wire) {
        Fuzz::Check(c >= 0x20 && c <= 0x7E);
    }
    Fuzz::Check(ModifiedUtf7::Decode(wire) == units);
    return 0;
}
