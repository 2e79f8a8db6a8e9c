// The content-type table: file extension -> content type, and content type ->
// the first extension listed for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Korvel::Platform {

/// A content-type table read from text in mime.types form: one type per line
/// followed by its extensions, "#" starting a comment. Lookups ignore case; an
/// extension listed under two types belongs to the first.
class ContentTypeTable {
  public:
    /// Reads the table from mime.types text.
    static ContentTypeTable Parse(std::string_view mimeTypesText);
    /// The table compiled into the library.
    static const ContentTypeTable& BuiltIn();
    /// The table the library consults: /etc/mime.types when the system has it
    /// (read once, on first use), else the built-in table.
    static const ContentTypeTable& System();

    /// The type of files with `extension` ("jpg" or ".jpg"), as the table
    /// spells it; nothing when the table does not know the extension.
    std::optional<std::string> TypeOfExtension(std::string_view extension) const;
    /// The first extension listed for `contentType`, without a dot
    /// ("image/jpeg" -> "jpeg"); nothing when the table does not know the type.
    std::optional<std::string> ExtensionOfType(std::string_view contentType) const;

    bool IsEmpty() const { return m_typeOfExtension.empty(); }

  private:
    std::unordered_map<std::string, std::string> m_typeOfExtension;
    std::unordered_map<std::string, std::string> m_extensionOfType;
};

/// ContentTypeTable::System().TypeOfExtension(extension).
std::optional<std::string> ContentTypeOfExtension(std::string_view extension);
/// ContentTypeTable::System().ExtensionOfType(contentType).
std::optional<std::string> ExtensionOfContentType(std::string_view contentType);

}  // namespace Korvel::Platform
