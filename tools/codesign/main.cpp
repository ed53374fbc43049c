// codesign --verify [--deep] [--strict] PATH...
// Checks the embedded code signatures and sealed resources of bundles and Mach-O files. Exit 0
// when every path verifies, 1 with one line per failing path otherwise, 2 for a usage error.
#include "signature/SignatureCheck.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: codesign --verify [--deep] [--strict] [-v] PATH...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool verify = false;
    bool verbose = false;
    SignatureCheck::Options options;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--verify" || argument == "-v" || argument == "--verbose") {
            verbose = verbose || argument != "--verify";
            verify = true;
        } else if (argument == "--deep") {
            options.deep = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else {
            std::fprintf(stderr, "codesign: unsupported option %s\n", argument.c_str());
            return usage();
        }
    }
    if (!verify || paths.empty())
        return usage();

    int status = 0;
    for (const auto& path : paths) {
        if (const auto verified = SignatureCheck::verify(path, options); !verified) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), verified.failure().c_str());
            status = 1;
        } else if (verbose) {
            std::fprintf(stderr, "%s: valid on disk\n", path.c_str());
        }
    }
    return status;
}
