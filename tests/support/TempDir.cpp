/*
 * Gives tests a temporary folder that lives as long as its TempDir object, plus helpers to write
 * and read whole files. Cleanup first restores access rights, then deletes, and ignores errors
 * from both.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Restores write and search rights so that folders a test locked can be removed.
void unlockAll(const fs::path& root)
{
    std::error_code error;
    ::chmod(root.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The iterator opens a folder when it is advanced, so the chmod here comes in time to
        // enter it. Links are left out because chmod would change their target, perhaps outside
        // the root.
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    }
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "parvela-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    unlockAll(path_);
    fs::remove_all(path_, error);
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
