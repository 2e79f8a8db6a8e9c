// FetchMailStructure: a message's parts from "FETCH n BODYSTRUCTURE" (RFC 3501
// section 7.4.2), read by the scanner of Imap4BodyStructure.h: content type,
// file name, transfer encoding and size of each leaf part, in order.
//
// Statuses: 2019 a structure the scanner cannot read; 2009-2014 transport and
// completion. Nothing collected (no untagged response): 0, lists untouched.
#include <string>

#include "imap4/Imap4BodyStructure.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

int16_t Imap4Core::FetchMailStructure(int32_t nMailNo, int32_t& nCount,
                                      std::optional<std::vector<std::string>>& ContType,
                                      std::optional<std::vector<std::string>>& Names,
                                      std::optional<std::vector<std::string>>& Encoding,
                                      std::optional<std::vector<std::string>>& Size) {
    std::vector<BodyPart> parts;
    const int16_t status = FetchStructureParts(nMailNo, parts);
    if (status != 0 || m_szBodyStructure.empty()) {
        return status;
    }
    std::vector<std::string> types;
    std::vector<std::string> names;
    std::vector<std::string> encodings;
    std::vector<std::string> sizes;
    for (const BodyPart& part : parts) {
        types.push_back(part.contentType);
        names.push_back(part.name);
        encodings.push_back(part.encoding);
        sizes.push_back(part.size);
    }
    nCount = static_cast<int32_t>(parts.size());
    ContType = std::move(types);
    Names = std::move(names);
    Encoding = std::move(encodings);
    Size = std::move(sizes);
    return 0;
}

int16_t Imap4Core::FetchStructureParts(int32_t nMailNo, std::vector<BodyPart>& parts) {
    parts.clear();
    m_szBodyStructure.clear();
    const Imap4Command command = MessageFetch(nMailNo, "BODYSTRUCTURE");
    int16_t status = RunCommand(kModeFetchStructure, command);
    if (status != 0 || m_szBodyStructure.empty()) {
        return status;
    }
    status = ParseBodyStructure(parts);
    if (status != 0) {
        Err(status);
    }
    return status;
}

int16_t Imap4Core::FetchMailBodyStructure(const Imap4Response& response) {
    if (!IsFetchResponse(response.FirstLine())) {
        return 0;  // EXISTS, EXPUNGE and the like carry no structure
    }
    m_szBodyStructure += response.Text();
    return 0;
}

int16_t Imap4Core::ParseBodyStructure(std::vector<BodyPart>& parts) const {
    return Korvel::ParseBodyStructure(m_szBodyStructure, parts);
}

}  // namespace Korvel
