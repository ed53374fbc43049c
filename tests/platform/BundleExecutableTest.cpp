/*
 * Checks which CFBundleExecutable entries are accepted as a bundle's main executable. Each case
 * writes a fresh bundle with the same files and varies the entry, so the entry's value alone
 * decides the outcome. An accepted entry comes back as a path in Contents/MacOS.
 */
#include "platform/BundleExecutable.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(BundleExecutable, OneRuleForTheMainExecutable)
{
    struct Case {
        const char* label;
        std::optional<std::string> entry;
        bool expected;
    };
    // The entry "../MacOS/Real" would lead to the existing file Real, so it is refused for its
    // separator and not for a missing target.
    const std::vector<Case> cases{
        {"plain name of a regular file", std::string("Real"), true},
        {"link to a regular file inside", std::string("Linked"), true},
        {"no entry", std::nullopt, false},
        {"empty", std::string(""), false},
        {"dot", std::string("."), false},
        {"dot dot", std::string(".."), false},
        {"separator", std::string("../MacOS/Real"), false},
        {"absolute", std::string("/bin/sh"), false},
        {"folder", std::string("Folder"), false},
        {"missing file", std::string("Gone"), false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        BundleBuilder app(dir / "Main.app");
        PlistDict info{{"CFBundleName", std::string("Main")}};
        if (c.entry)
            info["CFBundleExecutable"] = *c.entry;
        app.info(info).file("Contents/MacOS/Real", "#!/bin/sh\n").directory("Contents/MacOS/Folder")
            .link("Contents/MacOS/Linked", "Real");
        const auto found = BundleExecutable::mainExecutable(app.path());
        EXPECT_EQ(found.has_value(), c.expected) << c.label;
        if (found) {
            // A link is returned under its own name: "Linked" gives Contents/MacOS/Linked, not the
            // path of Real.
            EXPECT_EQ(*found, app.path() / "Contents" / "MacOS" / *c.entry) << c.label;
        }
    }
}
