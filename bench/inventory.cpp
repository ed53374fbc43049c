// bench_inventory BUNDLE: one inventory of BUNDLE; prints items, wall seconds and peak RSS in MB
// on one line ("items seconds peak_mb") for bench/run-all.
#include "platform/PropertyList.h"
#include "scan/BundleScannerInventory.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bench_inventory BUNDLE\n", stderr);
        return 2;
    }
    const std::filesystem::path bundle = argv[1];
    const auto start = std::chrono::steady_clock::now();
    const PropertyList info = PropertyList::readDictionary(bundle / "Contents/Info.plist").value_or(PropertyList{});
    const ScanInventory inventory = BundleScanner::inventory(bundle, info);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%llu %.4f %.1f\n", static_cast<unsigned long long>(inventory.itemsWalked), elapsed.count(),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
