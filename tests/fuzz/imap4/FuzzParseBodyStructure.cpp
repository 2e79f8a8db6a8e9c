// The BODYSTRUCTURE scanner on any bytes: never a crash or a read past the
// input; a success lists parts whose texts come from the input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "imap4/Imap4BodyStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = Korvel::Fuzz::Bytes(data, size);
    std::vector<Korvel::BodyPart> parts;
    const int16_t status = Korvel::ParseBodyStructure(std::string_view(bytes.get(), size), parts);
    Korvel::Fuzz::Check(status == 0 || status == Korvel::kStatusNoBodyStructure);
    Korvel::Fuzz::Check(status == 0 || parts.empty());
    for (const auto& part : parts) {
        Korvel::Fuzz::Check(part.size.size() <= size && part.encoding.size() <= size);
    }
    return 0;
}
