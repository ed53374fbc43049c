// make-sample-apps [--seed N] [--apps N] [--files N] FOLDER
// Writes a realistic Applications folder into FOLDER; the same options always give the same folder.
#include "support/SampleApps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: make-sample-apps [--seed N] [--apps N] [--files N] FOLDER\n", stderr);
    return 2;
}

bool parseNumber(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || end == text || text[0] == '-')
        return false;
    value = parsed;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SampleApps::Options options;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::uint64_t value = 0;
        if ((arg == "--seed" || arg == "--apps" || arg == "--files") && i + 1 < argc) {
            if (!parseNumber(argv[++i], value))
                return usage();
            if (arg == "--seed")
                options.seed = value;
            else if (arg == "--apps")
                options.apps = value;
            else
                options.files = value;
        } else if (!arg.starts_with("-") && !folder) {
            folder = argv[i];
        } else {
            return usage();
        }
    }
    if (!folder)
        return usage();
    // Sealed like signed apps, so the signature checker accepts them before and after a correct
    // cleanup. Apps built broken on purpose (no executable) cannot be sealed and stay unsigned.
    options.afterEachApp = SampleApps::sealWherePossible;
    try {
        const auto summary = SampleApps::generate(folder, options);
        std::printf("%zu apps, %zu files, %llu bytes in %s\n", summary.apps, summary.files,
                    static_cast<unsigned long long>(summary.bytes), folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-apps: %s\n", error.what());
        return 1;
    }
    return 0;
}
