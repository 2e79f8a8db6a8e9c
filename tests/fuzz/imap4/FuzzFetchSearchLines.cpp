// The FETCH and SEARCH line readers, the listing's flag and entry work, the part
// header reader and the merge's fragment reading on any bytes: the first byte
// picks a width, the rest is the line (and the header text).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "codec/Unicode.h"
#include "fuzz/FuzzInput.h"
#include "imap4/Imap4ListFormat.h"
#include "imap4/Imap4Merge.h"
#include "imap4/Imap4Responses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    auto bytes = Korvel::Fuzz::Bytes(data + 1, size - 1);
    const std::string_view line(bytes.get(), size - 1);

    Korvel::IsFetchResponse(line);
    Korvel::FetchMessageNumber(line);
    std::vector<int32_t> results;
    Korvel::AddSearchResults(line, results);
    Korvel::Fuzz::Check(results.size() <= line.size() / 2 + 1);
    const int32_t flags = Korvel::ParseFlags(line);
    Korvel::Fuzz::Check(flags >= 0 && flags <= 63);

    const std::string format = "%Subject:/" + std::to_string(data[0]) + "|%From:/3";
    // The listing expands decoded header text (engine text, UTF-8), as the engine
    // hands it DecodeHeaderLiteral's result.
    const std::string entry =
        Korvel::BuildListEntry(format, Korvel::DecodeHeaderLine(line), true, 7);
    // Widths count display columns, and the entry is well-formed UTF-8 whatever
    // the bytes were.
    Korvel::Fuzz::Check(Korvel::Unicode::IsValid(entry));
    Korvel::Fuzz::Check(Korvel::Unicode::DisplayColumns(entry) == 2U + data[0] + 1 + 3 ||
                        data[0] == 0);
    Korvel::DecodeHeaderLine(line);
    Korvel::GetAttachmentInfo(line);

    Korvel::PartialFragment fragment;
    Korvel::ParsePartialContentType(line, fragment);
    const std::string header = Korvel::HeaderWithoutContentType(line);
    Korvel::Fuzz::Check(header.size() <= line.size());
    Korvel::JoinFirstFragment(header, line);
    return 0;
}
