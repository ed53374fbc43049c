/*
 * Checks how a program's bundle is worked out from the path of its executable. The table uses
 * made-up paths, and the last test compares the running test program with what /proc reports.
 */
#include "platform/OwnBundle.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnBundle, BundleOfAnExecutable)
{
    struct Case { const char* executable; const char* bundle; };
    // Contents/MacOS and Contents/Helpers lead up to the bundle if the folder above Contents ends
    // in .app. Otherwise the executable's own folder is the answer, as for Contents/Resources even
    // inside X.app.
    const Case cases[] = {
        {"/opt/parVELA.app/Contents/MacOS/parVELA", "/opt/parVELA.app"},
        {"/opt/Other.app/Contents/MacOS/tool", "/opt/Other.app"},
        {"/opt/build/tests/tests_platform", "/opt/build/tests"},
        {"/opt/Plain/Contents/MacOS/tool", "/opt/Plain/Contents/MacOS"},
        {"/opt/X.app/Contents/Helpers/lipo", "/opt/X.app"},
        {"/opt/Plain/Contents/Helpers/lipo", "/opt/Plain/Contents/Helpers"},
        {"/opt/X.app/Contents/Resources/tool", "/opt/X.app/Contents/Resources"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OwnBundle::bundleOf(c.executable), c.bundle) << c.executable;
}

TEST(OwnBundle, RunningProgramIsFoundFromItsExecutable)
{
    // A test executable is not inside a bundle, so its own "bundle" is the folder it lives in.
    EXPECT_EQ(OwnBundle::url(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
    EXPECT_FALSE(OwnBundle::ownID.empty());
}

} // namespace
