// One listing item of ListMail: the header of "TOP n 1" read field by field, the
// prefix (number, MIME mark, partial mark) and the ListMailFormat language, whose
// "%Name/width" fields take exactly `width` display columns of the first header
// field whose name begins with Name (a wide character takes two, as its CP932
// form takes two bytes; a character and its combining marks are never split).
#include <algorithm>
#include <cstring>
#include <string>

#include "codec/HeaderFields.h"
#include "codec/Unicode.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// The field's name up to and including its first colon, in upper case, when a
/// colon and at least two more bytes follow; otherwise empty.
std::string CountedFieldName(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || field.size() < colon + 3) {
        return {};
    }
    return HeaderFields::UpperAscii(field.substr(0, colon + 1));
}

}  // namespace

void Pop3Core::MakeLengthString(std::string& text, std::size_t length) {
    text.resize(Unicode::CutToColumns(text, length));
    text.append(length - std::min(length, Unicode::DisplayColumns(text)), ' ');
}

void Pop3Core::ExpandListMailFormat(const std::vector<std::string>& fields,
                                    std::string& out) const {
    const std::string_view format(m_ListMailFormat,
                                  static_cast<std::size_t>(m_ListMailFormat.GetLength()));
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        const std::size_t slash = format.find('/', i + 1);
        if (slash == std::string_view::npos) {
            return;
        }
        const std::string_view name = format.substr(i + 1, slash - i - 1);
        std::size_t digitsEnd = slash + 1;
        int64_t width = 0;
        while (digitsEnd < format.size() && format[digitsEnd] >= '0' && format[digitsEnd] <= '9') {
            width = std::min<int64_t>(width * 10 + (format[digitsEnd] - '0'), INT32_MAX);
            ++digitsEnd;
        }
        if (width == 0) {
            return;
        }
        const auto fieldWidth =
            static_cast<std::size_t>(std::min<int64_t>(width, kPop3FormatWidthLimit));
        std::string value;
        for (const std::string& field : fields) {
            if (HeaderFields::StartsWithNoCase(field, name)) {
                const std::size_t from = std::min(field.size(), name.size() + 1);
                value = field.substr(from);
                break;
            }
        }
        MakeLengthString(value, fieldWidth);
        out += value;
        i = digitsEnd;
    }
}

int16_t Pop3Core::OpenTopResponse(int32_t number) {
    return SimpleCommand("TOP " + std::to_string(number) + " 1", Pop3Status::kListFailed);
}

int16_t Pop3Core::MakeFormattedItem(int32_t number, ListingItem& item,
                                    PartialDescription* partial) {
    item = ListingItem{};
    if (partial != nullptr) {
        *partial = PartialDescription{};
    }
    if (const int16_t status = OpenTopResponse(number); status != 0) {
        return status;
    }

    // The header fields, in order.
    std::vector<std::string> fields;
    ResetHeaderReader();
    int32_t more = 1;
    while (more != 0) {
        const char* field = ReceiveMultiLineMsg(more);
        if (field == nullptr) {
            return Pop3Status::kListFailed;
        }
        if (field[0] == '\0' || std::strcmp(field, ".") == 0) {
            break;
        }
        fields.emplace_back(field);
    }
    FinishResponse();

    bool mime = false;
    bool isPartial = false;
    for (const std::string& field : fields) {
        const std::string name = CountedFieldName(field);
        if (name == "MIME-VERSION:") {
            mime = true;
            if (partial == nullptr) {
                break;
            }
        } else if (partial != nullptr && name == "CONTENT-TYPE:") {
            PartialDescription found;
            if (ParsePartialContentType(field, found)) {
                *partial = std::move(found);
                isPartial = true;
            }
        }
    }

    std::string& text = item.text;
    if (m_bNumbering != 0) {
        text += std::to_string(number);
        text += ' ';
    }
    text += mime && m_bMimeMark != 0 ? "M " : "  ";
    if (partial != nullptr) {
        item.markIndex = text.size();
        text += isPartial ? 'p' : ' ';
    }
    ExpandListMailFormat(fields, text);
    return 0;
}

}  // namespace Korvel
