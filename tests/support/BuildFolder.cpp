/*
 * Derives the tests' output folders from the environment or a compiled-in macro; the variable is
 * read on each call, and an empty value still counts as set.
 */
#include "support/BuildFolder.h"

#include <cstdlib>

namespace fs = std::filesystem;

fs::path buildFolder()
{
    const char* build = std::getenv("PARVELA_BUILD_DIR");
    return build ? fs::path(build) : fs::path(PARVELA_BUILD_DIR);
}

fs::path renderingsFolder(const std::string& subfolder)
{
    const fs::path folder = subfolder.empty() ? buildFolder() / "renderings" : buildFolder() / "renderings" / subfolder;
    fs::create_directories(folder);
    return folder;
}
