// A small JSON writer for the listing commands' --json output: objects, arrays,
// strings (UTF-8 passed through, control bytes and quotes escaped), numbers,
// booleans and null, written in order to a stream as one compact document.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelTool {

class JsonWriter {
  public:
    explicit JsonWriter(std::ostream& out) : m_out(out) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    /// The name of the next member of the current object.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    /// A string, or null when absent.
    JsonWriter& StringOrNull(const std::optional<std::string>& text);
    JsonWriter& Number(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    /// An array of strings (null when absent).
    JsonWriter& Strings(const std::optional<std::vector<std::string>>& items);
    /// Ends the document with a line break.
    void Finish();

  private:
    /// The comma before a value or key that is not the first of its container.
    void Separate();
    void Quoted(std::string_view text);

    std::ostream& m_out;
    std::vector<bool> m_first;  // one entry per open container: nothing written in it yet
    bool m_afterKey = false;
};

}  // namespace KorvelTool
