/*
 * Turns one scan into a plan: scan issues and a retained architecture become block reasons, then a
 * kind that was asked for and that the scan offers adds its paths and its bytes to the estimate.
 */
#include "CleanPlan.h"

#include "clean/BundleCleaner.h"
#include "scan/RetainedArchitecture.h"

CleanPlan planCleanup(const AppScan& scan, bool wantLanguages, bool wantArchitecture, const std::string& host,
                      bool english)
{
    CleanPlan plan(scan);
    for (const auto& issue : scan.issues)
        plan.blocked.push_back(issue.path + ": " + issue.text(english));
    if (wantArchitecture && RetainedArchitecture::applies(scan, host))
        plan.blocked.push_back(RetainedArchitecture::reason(scan, host, english));

    plan.languages = wantLanguages && scan.hasRemovableLanguages();
    plan.architecture = wantArchitecture && scan.universal(host);
    if (plan.languages) {
        plan.languageFolders = BundleCleaner::localeFoldersToRemove(scan, scan.url);
        plan.estimatedBytes += scan.languageBytes;
    }
    if (plan.architecture) {
        // Set before the next line dereferences it; it stays empty when plan.architecture is
        // false.
        plan.removedArchitecture = AppScan::architectureToRemove(host);
        plan.binaries = BundleCleaner::binariesToThin(scan, scan.url, *plan.removedArchitecture);
        plan.estimatedBytes += scan.thinningBytes;
    }
    return plan;
}
