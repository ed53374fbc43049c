#include "platform/Errors.h"
#include "platform/ToolRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

ToolResult shell(const std::string& script)
{
    return ToolRunner::run("/bin/sh", {"-c", script});
}

TEST(ToolRunner, CollectsBothStreamsInTheOrderWritten)
{
    const ToolResult result = shell("printf 'out1 '; printf 'err ' >&2; printf 'out2'");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "out1 err out2");
}

TEST(ToolRunner, StandardErrorAloneIsTheOutput)
{
    const ToolResult result = shell("echo 'only error' >&2");
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 0);
    EXPECT_EQ(result.output, "only error\n");
}

TEST(ToolRunner, ReadsOutputLargerThanThePipeBufferCompletely)
{
    const ToolResult result = shell("head -c 1048576 /dev/zero | tr '\\0' 'x'; printf END >&2");
    ASSERT_TRUE(result.succeeded());
    ASSERT_EQ(result.output.size(), 1048576u + 3u);
    EXPECT_EQ(result.output.substr(result.output.size() - 3), "END");
    EXPECT_EQ(result.output.find_first_not_of('x'), 1048576u);
}

TEST(ToolRunner, InvalidUtf8BecomesReplacementCharacters)
{
    const ToolResult result = shell("printf 'a\\377b\\303c'");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
}

TEST(ToolRunner, NonZeroExitIsReportedWithItsOutput)
{
    const ToolResult result = shell("echo failing; exit 1");
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 1);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "failing\n");
}

TEST(ToolRunner, ArgumentsReachTheToolUnchangedWithoutAShell)
{
    const std::string hostile = "$(touch /tmp/parvela-never) 'quoted' \"double\" ; `x`\nline";
    const ToolResult result = ToolRunner::run("/usr/bin/printf", {"%s", hostile});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, hostile);
}

TEST(ToolRunner, MissingExecutableGivesAbsentStatusAndTheSystemMessage)
{
    const ToolResult result = ToolRunner::run("/nonexistent/parvela-tool", {"-x"});
    EXPECT_FALSE(result.status.has_value());
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "/nonexistent/parvela-tool: No such file or directory");
}

TEST(ToolRunner, FileWithoutExecuteRightGivesAbsentStatus)
{
    TempDir dir;
    writeFile(dir / "tool", "#!/bin/sh\necho hi\n");
    ::chmod((dir / "tool").c_str(), 0644);
    const ToolResult result = ToolRunner::run(dir / "tool", {});
    EXPECT_FALSE(result.status.has_value());
    EXPECT_NE(result.output.find("Permission denied"), std::string::npos) << result.output;
}

TEST(ToolRunner, ToolEndedBySignalIsAFailure)
{
    const ToolResult result = shell("kill -TERM $$");
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 15);
    EXPECT_FALSE(result.succeeded());
}

TEST(Errors, LocalizedDescriptionOfEachErrorShape)
{
    EXPECT_EQ(localizedDescription(ParvelaError("Genau dieser Text")), "Genau dieser Text");
    EXPECT_EQ(localizedDescription(VarnholtError(7, "Architektur")), "Architektur");
    EXPECT_EQ(std::string(VarnholtError::domain), "Varnholt");
    EXPECT_EQ(localizedDescription(osError(ENOENT, "/x/y")), "/x/y: No such file or directory");
}

} // namespace
