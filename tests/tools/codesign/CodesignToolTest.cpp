// The signature checker as the program runs it: its exit status and its one line of reason.
#include "platform/ToolRunner.h"
#include "support/BuiltHelpers.h"
#include "support/CodeSeal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using CodeSeal::sealedApp;

namespace {

// Followed in the tool's output by the full path of the file at fault.
const std::string sealBroken = "a sealed resource is missing or invalid: ";

fs::path codesignTool()
{
    return BuiltHelpers::folder() / "codesign";
}

} // namespace

TEST(CodesignTool, ExitStatusAndOneLineReason)
{
    TempDir dir;
    const fs::path app = sealedApp(dir.path());
    const ToolResult good = ToolRunner::run(codesignTool(), {"--verify", "--deep", "--strict", app.string()});
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(good.output, "");

    // The app was sealed before this write, so the file no longer matches what the seal recorded
    // for it.
    writeFile(app / "Contents/Resources/icon.png", "changed");
    const ToolResult bad = ToolRunner::run(codesignTool(), {"--verify", "--deep", "--strict", app.string()});
    EXPECT_EQ(bad.status, 1);
    // The whole output is compared, so an extra line would fail as much as a wrong path.
    EXPECT_EQ(bad.output, app.string() + ": " + sealBroken + (app / "Contents/Resources/icon.png").string() + "\n");

    // Status 2 is for calls the tool does not take, here signing and a verify without a path;
    // status 1 means a bundle was checked and found broken.
    EXPECT_EQ(ToolRunner::run(codesignTool(), {"--sign", "-", app.string()}).status, 2);
    EXPECT_EQ(ToolRunner::run(codesignTool(), {"--verify"}).status, 2);
}
