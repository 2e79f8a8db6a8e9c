// The listed message of the JSON listings (see Listing.h).
#include "Listing.h"

#include <ostream>

namespace KorvelTool {
namespace {

/// Parts the fields of FieldsFormat; a header text holds no such control byte.
constexpr char kFieldSeparator = '\x1f';
/// Wide enough for any header field a listing shows whole.
constexpr const char* kFieldWidth = "1000";

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string FieldsFormat(bool colon) {
    std::string format;
    for (const char* name : {"Subject", "From", "Date"}) {
        format += kFieldSeparator;
        format += std::string("%") + name + (colon ? ":" : "") + "/" + kFieldWidth;
    }
    return format;
}

std::array<std::string, 3> FieldsOf(std::string_view expanded) {
    std::array<std::string, 3> fields;
    size_t at = expanded.find(kFieldSeparator);
    for (std::string& field : fields) {
        if (at == std::string_view::npos) {
            break;
        }
        const size_t next = expanded.find(kFieldSeparator, at + 1);
        field = Trimmed(expanded.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        at = next;
    }
    return fields;
}

void WriteListing(std::ostream& out, const std::vector<ListedMessage>& messages) {
    JsonWriter json(out);
    json.BeginObject().Key("count").Number(static_cast<int64_t>(messages.size()));
    json.Key("messages").BeginArray();
    for (const ListedMessage& message : messages) {
        json.BeginObject().Key("number").Number(message.number).Key("size").Number(message.size);
        json.Key("subject").String(message.subject).Key("from").String(message.from);
        json.Key("date").String(message.date).Key("flags").Strings(message.flags);
        json.Key("mark").String(message.mark).Key("attachments").Strings(message.attachments);
        json.EndObject();
    }
    json.EndArray().EndObject();
    json.Finish();
}

}  // namespace KorvelTool
