#pragma once
// A cleanup run split the way the program splits it: `clean` with the user's rights (here the
// user "nobody", so that nothing of a root-owned bundle can be changed directly), then `finish`
// with the collected script run as root. Results come back as "kind␟code␟message" texts so that
// they can cross the process boundary.
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "platform/ToolRunner.h"
#include "clean/TrimStorage.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "support/AsUser.h"
#include "support/CleanedOrThrow.h"

#include <filesystem>
#include <string>
#include <vector>

namespace SplitCleanup {

inline const std::string removable = AppScan::architectureToRemove(HostArchitecture::current());

inline std::string encode(const BundleCleaner::Cleaned& run)
{
    std::string text;
    for (const auto& command : run.privilegedCommands)
        text += "C" + command + '\0';
    for (const auto& check : run.architectureChecks)
        text += "A" + check.binary.string() + '\x1e' + check.architecture + '\0';
    for (const auto& folder : run.localeChecks)
        text += "L" + folder.string() + '\0';
    return text;
}

inline BundleCleaner::Cleaned decode(const std::string& text)
{
    BundleCleaner::Cleaned run;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string record = text.substr(start + 1, end - start - 1);
        if (text[start] == 'C')
            run.privilegedCommands.push_back(record);
        else if (text[start] == 'A')
            run.architectureChecks.push_back({record.substr(0, record.find('\x1e')), record.substr(record.find('\x1e') + 1)});
        else
            run.localeChecks.push_back(record);
    }
    return run;
}

inline std::string verdict(const std::string& kind, int code, const std::string& message)
{
    return kind + '\x1f' + std::to_string(code) + '\x1f' + message;
}

struct Verdict {
    std::string kind;
    int code = 0;
    std::string message;
};

inline Verdict parse(const std::string& text)
{
    const std::size_t first = text.find('\x1f');
    const std::size_t second = text.find('\x1f', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return {"garbled", 0, text};
    return {text.substr(0, first), std::stoi(text.substr(first + 1, second - first - 1)), text.substr(second + 1)};
}

// As nobody: a measurement, the scan and `clean` with language and architecture removal.
// "collected␟…" with what `clean` collected, or the error that stopped it.
inline std::string cleanAsNobody(const std::filesystem::path& bundle, bool backup, const std::filesystem::path& backups)
{
    const ChildOutcome child = runAsNobody([&] {
        try {
            TrimStorage::measure(bundle);
            const BundleCleaner::Cleaned run = orThrow(BundleCleaner::clean(
                BundleScanner::scanWithPool(bundle),
                {.removeArch = removable, .removeLocales = true, .backup = backup, .backupRoot = backups}));
            return "collected\x1f" + encode(run);
        } catch (const VarnholtError& error) {
            return verdict("refused", error.code, error.message);
        } catch (const ParvelaError& error) {
            return verdict("refused", 0, error.message);
        } catch (const std::exception& error) {
            return verdict("failed", 0, localizedDescription(error));
        }
    });
    return child.finished ? child.text : verdict("crashed", 0, child.text);
}

// The administrator run as it happens for real: the test runs as root, so the script goes to
// /bin/sh on standard input directly, as it does for a program that already has root's rights.
inline BundleCleaner::ScriptRunner rootShell()
{
    return BundleCleaner::administratorRunner();
}

// As root: `finish` with the guard for `bundle`, then the signature check and the measurement.
inline std::string finishAsRoot(const std::filesystem::path& bundle, const BundleCleaner::Cleaned& run,
                                const BundleCleaner::ScriptRunner& runner = rootShell())
{
    try {
        BundleCleaner::finish({run}, false, {bundle}, runner);
    } catch (const VarnholtError& error) {
        return verdict("finishFailed", error.code, error.message);
    }
    BundleCleaner::verifySignature(bundle);
    TrimStorage::measure(bundle);
    return verdict("cleaned", 0, std::to_string(run.privilegedCommands.size()) + " privileged commands");
}

} // namespace SplitCleanup
