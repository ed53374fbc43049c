#pragma once
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating its parent folders.
void writeFile(const std::filesystem::path& file, const std::string& bytes);
// The whole content of `file`.
std::string readFile(const std::filesystem::path& file);
