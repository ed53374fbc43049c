#pragma once
#include <filesystem>
#include <string>

// The build the tests belong to: PARVELA_BUILD_DIR of the environment when set (so one build's tests
// can be pointed at another build's bundle), else the folder they were compiled in.
std::filesystem::path buildFolder();

// <build>/renderings/<subfolder>, created when missing: where tests leave offscreen renderings for
// people to look at.
std::filesystem::path renderingsFolder(const std::string& subfolder = {});
