/*
 * Installs the build into a staging folder and maps installed paths into it.
 */
#include "install/StagedInstall.h"

#include "platform/FileDescriptor.h"
#include "platform/ToolRunner.h"
#include "support/BuildFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

namespace fs = std::filesystem;

fs::path stagedInstall()
{
    const fs::path stage = buildFolder() / "install-stage";
    const FileDescriptor lock(::open((buildFolder() / "install-stage.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ::flock(lock.get(), LOCK_EX);
    const ToolResult result = ToolRunner::run(
        "/usr/bin/env", {"DESTDIR=" + stage.string(), PARVELA_CMAKE, "--install", buildFolder().string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return stage;
}

fs::path staged(const fs::path& installedPath)
{
    // Appending an absolute path would replace the left side entirely, so the root is dropped
    // first: `/usr/bin/x` becomes `<build>/install-stage/usr/bin/x`.
    return buildFolder() / "install-stage" / installedPath.relative_path();
}
