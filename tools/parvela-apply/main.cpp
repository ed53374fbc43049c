// parvela-apply LANGUAGE remove BUNDLE BUNDLE-ID FOLDER FOLDER-ID
// parvela-apply LANGUAGE thin BUNDLE BUNDLE-ID FILE FILE-ID ARCHITECTURE MODE
// parvela-apply LANGUAGE restore COPY-FOLDER COPY-FOLDER-ID COPY COPY-ID DIGEST FOLDER FOLDER-ID NAME NAME-ID STAGING
// parvela-apply batch   (the steps of a whole administrator step on standard input, change/ApplyBatch)
// The one program the administrator script runs on bundles. BUNDLE is the absolute, link-free
// bundle path, FOLDER and FILE are relative to it, each ID is "device:inode:owner" as recorded when
// the change was queued, LANGUAGE is "de" or "en", MODE is octal. `restore` builds the backed-up
// bundle COPY anew as NAME in FOLDER (through the hidden folder STAGING) and exchanges it with the
// bundle there, NAME-ID, or "-" when none is; DIGEST is the one the backup was checked for.
// FOLDER and COPY-FOLDER are absolute, NAME, COPY and STAGING single names. Everything happens
// through descriptors opened without following links; whatever is not as planned is refused by name.
// An installed, root-owned copy is started by pkexec with `batch`: no shell runs as root then; the
// helper keeps the relaunch guards, writes the marks and makes the calls in order, the first
// failure ending the rest with its status.
#include "change/AnchoredFolder.h"
#include "change/ApplyBatch.h"
#include "change/BundleChange.h"
#include "change/BundleRestore.h"
#include "change/ChangeFailure.h"
#include "change/RelaunchGuard.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: parvela-apply de|en remove BUNDLE BUNDLE-ID FOLDER FOLDER-ID\n"
                         "       parvela-apply de|en thin BUNDLE BUNDLE-ID FILE FILE-ID ARCHITECTURE MODE\n"
                         "       parvela-apply de|en restore COPY-FOLDER COPY-FOLDER-ID COPY COPY-ID DIGEST "
                         "FOLDER FOLDER-ID NAME NAME-ID|- STAGING\n"
                         "       parvela-apply batch < STEPS\n");
    return 2;
}

unsigned parseMode(const std::string& text)
{
    std::size_t used = 0;
    unsigned long mode = 0;
    try {
        mode = std::stoul(text, &used, 8);
    } catch (const std::logic_error&) { // not a number, or out of range
        used = 0;
    }
    if (used != text.size() || text.empty())
        throw ChangeFailure::stopped("parvela-apply: malformed mode: " + text);
    return static_cast<unsigned>(mode & 0777);
}

int restore(const std::vector<std::string>& args)
{
    if (args.size() != 12)
        return usage();
    const bool english = args[0] == "en";
    const AnchoredFolder copyFolder = AnchoredFolder::open(args[2], Identity::parse(args[3]), english);
    const AnchoredFolder folder = AnchoredFolder::open(args[7], Identity::parse(args[8]), english);
    std::optional<Identity> current;
    if (args[10] != "-")
        current = Identity::parse(args[10]);
    const std::string note = restoreBundle({copyFolder, args[4], Identity::parse(args[5]), args[6]},
                                           {folder, args[9], current, args[11]}, english);
    // Restored all the same: the note only says what was left beside it.
    if (!note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    return 0;
}

BundleChange::Target targetOf(const std::vector<std::string>& args)
{
    return {args[2], Identity::parse(args[3]), args[4], Identity::parse(args[5])};
}

int apply(const std::vector<std::string>& args)
{
    const bool english = args[0] == "en";
    const std::string& operation = args[1];
    if (operation == "restore")
        return restore(args);
    if (operation == "remove" && args.size() == 6)
        BundleChange::apply(BundleChange::Removal{targetOf(args)}, english);
    else if (operation == "thin" && args.size() == 8)
        BundleChange::apply(BundleChange::Thinning{targetOf(args), args[6], parseMode(args[7])}, english);
    else
        return usage();
    return 0;
}

// One call as the command line takes it; its status, a failure's text on standard error.
int call(const std::vector<std::string>& args)
{
    if (args.size() < 6 || (args[0] != "de" && args[0] != "en"))
        return usage();
    try {
        return apply(args);
    } catch (const VarnholtError& failure) {
        // A change failure: its message is the whole text the administrator step passes on.
        std::fprintf(stderr, "%s\n", failure.what());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "parvela-apply: %s\n", failure.what());
    }
    return 1;
}

std::string standardInput()
{
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The steps in order; the status of the first that fails, 0 when none does. Marks go to standard
// output at once, so they stand between the failures' texts exactly where they happened.
int batch()
{
    const auto steps = ApplyBatch::decode(standardInput());
    if (!steps) {
        std::fprintf(stderr, "parvela-apply: %s\n", steps.failure().c_str());
        return 2;
    }
    for (const auto& step : *steps) {
        int status = 0;
        if (step.kind == ApplyBatch::Step::Kind::mark && step.words.size() == 1) {
            std::fprintf(stdout, "\n%s\n", step.words[0].c_str());
            std::fflush(stdout);
        } else if (step.kind == ApplyBatch::Step::Kind::guard && step.words.size() == 2) {
            // The pattern, then the message in the run's language.
            if (RelaunchGuard::anyProcessIn(step.words[0])) {
                std::fprintf(stderr, "%s\n", step.words[1].c_str());
                status = relaunchGuardStatus;
            }
        } else if (step.kind == ApplyBatch::Step::Kind::call) {
            status = call(step.words);
        } else {
            status = usage();
        }
        if (status != 0)
            return status;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "batch")
        return batch();
    return call(args);
}
