// "korvel --version" run as a process: the version is the project's, as the
// generated korvel/Version.h carries it.
#include <gtest/gtest.h>

#include <string>

#include <korvel/Version.h>

#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

TEST(VersionTool, EachSpellingPrintsTheProjectVersionAndExitsZero) {
    const std::string expected = std::string("korvel ") + KORVEL_VERSION_STRING + "\n";
    for (const char* spelling : {"--version", "-V"}) {
        SCOPED_TRACE(spelling);
        const ToolRun run = RunTool(spelling);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(VersionTool, TheHelpNamesTheOption) {
    EXPECT_NE(RunTool("--help").output.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
