// languageCode and the language rules on arbitrary text. Input: the first line is the folder
// name, every further line one protected code. The rules must be functions of the normalized
// code, normalizing twice must change nothing, and the rules must never contradict each other.
#include "FuzzSupport.h"

#include "scan/BundleScannerLanguages.h"

#include <set>

using FuzzSupport::require;
using namespace BundleScanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view name = input.substr(0, end);
    std::set<std::string> protectedSet;
    for (std::size_t at = end; at < input.size();) {
        const std::size_t next = std::min(input.find('\n', at + 1), input.size());
        protectedSet.insert(std::string(input.substr(at + 1, next - at - 1)));
        at = next;
    }

    const std::string code = languageCode(name);
    require(languageCode(code) == code, "normalizing twice changes the code");
    require(code.find('_') == std::string::npos, "an underscore survives");
    require(code.empty() || (code.front() != '-' && code.back() != '-' && code.find("--") == std::string::npos),
            "an empty piece survives");

    const bool kept = keep(name);
    const bool known = isKnownLanguage(name);
    const bool removable = isRemovableLanguage(name, protectedSet);
    require(kept == keep(code), "keep differs on the normalized code");
    require(known == isKnownLanguage(code), "isKnownLanguage differs on the normalized code");
    require(removable == isRemovableLanguage(code, protectedSet), "removal differs on the normalized code");
    require(!kept || known, "a kept code is not a known language");
    require(!(kept && removable), "a kept code is removable");
    require(!removable || known, "an unknown code is removable");
    require(!removable || !isRequired(name, protectedSet), "a required code is removable");

    // Protecting the code's primary subtag always saves it.
    if (removable) {
        std::set<std::string> withIt = protectedSet;
        withIt.insert(primarySubtag(code));
        require(!isRemovableLanguage(name, withIt), "protecting the primary subtag does not save the folder");
        require(knownLanguageCodes().count(primarySubtag(code)) == 1, "removable without a known primary subtag");
    }
    return 0;
}
