#include "platform/ContentTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Korvel::Platform {
namespace {

struct Mapping {
    const char* extension;
    const char* type;
    const char* firstExtension;
};

// Pairs that both the system table of Debian and the built-in table hold.
constexpr Mapping kCommon[] = {
    {"jpg", "image/jpeg", "jpeg"},        {"jpeg", "image/jpeg", "jpeg"},
    {"gif", "image/gif", "gif"},          {"png", "image/png", "png"},
    {"txt", "text/plain", "txt"},         {"htm", "text/html", "html"},
    {"pdf", "application/pdf", "pdf"},    {"zip", "application/zip", "zip"},
    {"doc", "application/msword", "doc"},
};

class TableBothWays : public testing::TestWithParam<const ContentTypeTable*> {};

TEST_P(TableBothWays, ExtensionToTypeAndTypeToFirstExtension) {
    const ContentTypeTable& table = *GetParam();
    for (const Mapping& m : kCommon) {
        EXPECT_EQ(table.TypeOfExtension(m.extension), m.type) << m.extension;
        EXPECT_EQ(table.ExtensionOfType(m.type), m.firstExtension) << m.type;
    }
}

TEST_P(TableBothWays, LookupsIgnoreCaseAndALeadingDot) {
    const ContentTypeTable& table = *GetParam();
    EXPECT_EQ(table.TypeOfExtension(".JPG"), "image/jpeg");
    EXPECT_EQ(table.TypeOfExtension("Txt"), "text/plain");
    EXPECT_EQ(table.ExtensionOfType("IMAGE/JPEG"), "jpeg");
}

TEST_P(TableBothWays, UnknownEntriesGiveNothing) {
    const ContentTypeTable& table = *GetParam();
    EXPECT_EQ(table.TypeOfExtension("no-such-extension"), std::nullopt);
    EXPECT_EQ(table.TypeOfExtension(""), std::nullopt);
    EXPECT_EQ(table.TypeOfExtension("."), std::nullopt);
    EXPECT_EQ(table.ExtensionOfType("application/x-no-such-type"), std::nullopt);
    EXPECT_EQ(table.ExtensionOfType(""), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableBothWays,
                         testing::Values(&ContentTypeTable::BuiltIn(), &ContentTypeTable::System()),
                         [](const auto& info) { return info.index == 0 ? "BuiltIn" : "System"; });

TEST(ContentTypes, FreeFunctionsConsultTheSystemTable) {
    EXPECT_EQ(ContentTypeOfExtension("jpg"), "image/jpeg");
    EXPECT_EQ(ExtensionOfContentType("image/jpeg"), "jpeg");
}

TEST(ContentTypes, ParsesMimeTypesText) {
    const ContentTypeTable table = ContentTypeTable::Parse(
        "# comment line\n"
        "text/x-first\tabc def   # trailing comment\r\n"
        "\n"
        "text/x-second   def ghi\n"
        "application/x-none\n"
        "Image/X-Mixed XyZ");
    EXPECT_EQ(table.TypeOfExtension("abc"), "text/x-first");
    EXPECT_EQ(table.TypeOfExtension("def"), "text/x-first");  // the first listing wins
    EXPECT_EQ(table.TypeOfExtension("ghi"), "text/x-second");
    EXPECT_EQ(table.ExtensionOfType("text/x-second"), "def");
    EXPECT_EQ(table.ExtensionOfType("application/x-none"), std::nullopt);
    EXPECT_EQ(table.TypeOfExtension("xyz"), "Image/X-Mixed");  // spelled as the table has it
    EXPECT_EQ(table.ExtensionOfType("image/x-mixed"), "xyz");
    EXPECT_EQ(table.TypeOfExtension("comment"), std::nullopt);
}

TEST(ContentTypes, EmptyTextGivesAnEmptyTable) {
    EXPECT_TRUE(ContentTypeTable::Parse("").IsEmpty());
    EXPECT_TRUE(ContentTypeTable::Parse("# only\n\n").IsEmpty());
}

}  // namespace
}  // namespace Korvel::Platform
