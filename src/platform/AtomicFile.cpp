#include "platform/AtomicFile.h"

#include "platform/DiskSync.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

void writeAll(int fd, const std::string& text, const std::filesystem::path& file)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw osError(errno, file);
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

void write(const std::filesystem::path& file, const std::string& text)
{
    // A name of its own, so two writers of one file never write into each other's.
    std::string name = file.string() + ".XXXXXX";
    FileDescriptor out(::mkostemp(name.data(), O_CLOEXEC));
    const std::filesystem::path temporary = name;
    if (!out.valid())
        throw osError(errno, file);
    try {
        if (::fchmod(out.get(), 0644) != 0)
            throw osError(errno, temporary);
        writeAll(out.get(), text, temporary);
        if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
            throw osError(errno, temporary);
        if (::rename(temporary.c_str(), file.c_str()) != 0)
            throw osError(errno, file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The new name too: until its folder is on the device, a power cut can bring the old file back.
    DiskSync::folder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
}

} // namespace AtomicFile
