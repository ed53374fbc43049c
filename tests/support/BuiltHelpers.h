#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The stand-ins this build puts into the program's bundle (parVELA.app/Contents/Helpers), which the
// scan and the cleaner start. While an object lives, the tools it names resolve to them
// (SystemTools::setOverride); when it ends, they are back at their defaults.
class BuiltHelpers {
public:
    // Every tool the program starts from its bundle.
    inline static const std::vector<std::string> all{"lipo", "codesign", "parvela-apply"};

    explicit BuiltHelpers(std::vector<std::string> tools = all);
    ~BuiltHelpers();
    BuiltHelpers(const BuiltHelpers&) = delete;
    BuiltHelpers& operator=(const BuiltHelpers&) = delete;

    // The folder that holds them.
    static std::filesystem::path folder();
    // Points `tools` at them for the rest of the process: for a forked child that never returns.
    static void use(const std::vector<std::string>& tools = all);

private:
    std::vector<std::string> tools_;
};
