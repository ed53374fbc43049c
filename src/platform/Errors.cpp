/*
 * Builds errors from errno values and turns caught exceptions into text for the user. The
 * exception_ptr form rethrows what it holds and hands a std::exception to the other form, which
 * picks the text by the error's type.
 */
#include "platform/Errors.h"

#include "platform/AppText.h"

#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

fs::filesystem_error osError(int errorNumber, const fs::path& path)
{
    return fs::filesystem_error(std::strerror(errorNumber), path, std::error_code(errorNumber, std::generic_category()));
}

std::string systemErrorText(int errorNumber, const fs::path& path)
{
    return path.string() + ": " + std::strerror(errorNumber);
}

std::string localizedDescription(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const ParvelaError*>(&error))
        return own->message;
    if (const auto* numbered = dynamic_cast<const VarnholtError*>(&error))
        return numbered->message;
    // Has to come before the std::system_error test, because filesystem_error derives from it and
    // would lose its path there.
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        // Errors made by osError take this way: ENOENT for "/a" reads "/a: No such file or
        // directory", without the extra wording of what().
        if (!fsError->path1().empty() && fsError->code().category() == std::generic_category())
            return systemErrorText(fsError->code().value(), fsError->path1());
        const std::string reason = fsError->code().message();
        return fsError->path1().empty() ? reason : fsError->path1().string() + ": " + reason;
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return systemError->code().message();
    return error.what();
}

std::string localizedDescription(const std::exception_ptr& error, bool english)
{
    const std::string unknown = AppText::choose(english, "Unbekannter Fehler", "Unknown error");
    try {
        // Rethrowing a null pointer is not allowed; it falls through to the unknown text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        return unknown; // carries no text of its own
    }
    return unknown;
}
