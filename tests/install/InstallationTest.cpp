/*
 * Checks an installation as files on disk: which items are present, who owns them and with which
 * modes, whether the desktop's tools accept the metadata, and whether manual pages and completions
 * name the same options as the programs' help. Each test first calls stagedInstall() to refresh
 * the staging tree, then turns installed paths into paths below it with staged(). The path
 * constants keep their final, unstaged form, so one constant serves both to locate a staged file
 * and to compare with a path written inside an installed file.
 */
#include "install/StagedInstall.h"

#include "platform/ToolRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const fs::path bundle = PARVELA_INSTALLED_BUNDLE;
const fs::path bin = PARVELA_BINDIR;
const fs::path data = PARVELA_DATADIR;
const std::string ownId = PARVELA_OWN_ID;
const std::string action = PARVELA_POLKIT_ACTION;

// Every `--option` named in `text`.
std::set<std::string> longOptions(const std::string& text)
{
    // Two dashes must be followed by a lowercase letter, so a bare `--` yields nothing;
    // `--no-backup` is taken whole, and in `--name=value` the match stops at the equals sign.
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> found;
    // A default-constructed sregex_iterator is the end marker. The set drops repeats and order, so
    // texts laid out quite differently can be compared for the same options.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

} // namespace

TEST(Installation, PutsTheBundleCommandsAndDesktopFilesInPlaceOwnedAndWritableByRootAlone)
{
    const fs::path stage = stagedInstall();
    const std::vector<fs::path> expected{
        bundle / "Contents/Info.plist",
        bundle / "Contents/MacOS/parVELA",
        bundle / "Contents/Resources/AppIcon.png",
        bundle / "Contents/Resources/AppIcon.icns",
        bundle / "Contents/Helpers/parvela-apply",
        bundle / "Contents/Helpers/parvela-apply.installed",
        bundle / "Contents/Helpers/parvela-clean",
        bundle / "Contents/Helpers/parvela-scan",
        bundle / "Contents/Helpers/lipo",
        bundle / "Contents/Helpers/codesign",
        data / "polkit-1/actions" / (action + ".policy"),
        data / "applications" / (ownId + ".desktop"),
        data / "metainfo" / (ownId + ".metainfo.xml"),
        data / "icons/hicolor/16x16/apps" / (ownId + ".png"),
        data / "icons/hicolor/48x48/apps" / (ownId + ".png"),
        data / "icons/hicolor/256x256/apps" / (ownId + ".png"),
        data / "icons/hicolor/512x512/apps" / (ownId + ".png"),
        data / "icons/hicolor/scalable/apps" / (ownId + ".svg"),
        fs::path(PARVELA_MANDIR) / "man1/parvela-clean.1.gz",
        fs::path(PARVELA_MANDIR) / "man1/parvela-scan.1.gz",
        data / "bash-completion/completions/parvela-clean",
        data / "bash-completion/completions/parvela-scan",
    };
    for (const auto& path : expected)
        EXPECT_TRUE(fs::is_regular_file(staged(path))) << path;

    // The commands on PATH are links into the bundle, so each program still finds its bundle.
    for (const auto& [command, target] : {std::pair{"parvela", "Contents/MacOS/parVELA"},
                                          std::pair{"parvela-clean", "Contents/Helpers/parvela-clean"},
                                          std::pair{"parvela-scan", "Contents/Helpers/parvela-scan"}}) {
        const fs::path link = staged(bin / command);
        // Must stop the test here: read_symlink() below throws when the path is not a link.
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        // An absolute target would point out of the staging folder into the running system.
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << "the link holds wherever the installation is staged";
        // Both paths are followed to the file itself and compared by identity, so the spelling of
        // the relative target does not matter.
        EXPECT_TRUE(fs::equivalent(link, staged(bundle / target))) << command;
    }

    // Every item root's, none writable by group or others; the programs executable, the rest not.
    std::size_t items = 0;
    // The iterator does not descend through links to folders, so the walk stays inside the stage.
    // It visits what was really installed, so an item absent from `expected` has its owner and
    // mode checked too.
    for (auto it = fs::recursive_directory_iterator(stage); it != fs::recursive_directory_iterator(); ++it, ++items) {
        struct stat info {};
        // lstat looks at a link itself and not at its target, so the owner of the links is checked
        // as well.
        ASSERT_EQ(::lstat(it->path().c_str(), &info), 0) << it->path();
        EXPECT_EQ(info.st_uid, 0u) << it->path();
        EXPECT_EQ(info.st_gid, 0u) << it->path();
        // Linux reports mode 0777 for symbolic links, which would fail the write check below
        // although it grants nothing.
        if (S_ISLNK(info.st_mode))
            continue;
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u) << it->path();
        // The parent folder decides: `Helpers/parvela-apply` has no extension and must be 0755,
        // while `Helpers/parvela-apply.installed` is only data and must be 0644.
        const bool program = it->path().parent_path().filename() == "MacOS" ||
                             (it->path().parent_path().filename() == "Helpers" && it->path().extension() != ".installed");
        if (S_ISREG(info.st_mode))
            EXPECT_EQ((info.st_mode & 0777), program ? 0755u : 0644u) << it->path();
    }
    // An empty or cut-off walk would pass every check above. Folders and links are counted too, so
    // the 22 expected files are a lower bound and not the exact number.
    EXPECT_GE(items, expected.size());

    // Started through its link, the command finds the tools of its bundle and answers.
    const ToolResult help = ToolRunner::run(staged(bin / "parvela-clean"), {"--help", "--english"});
    EXPECT_EQ(help.status, 0) << help.output;
    // rfind with start position 0 can match only at the very beginning, which makes this a "starts
    // with" test.
    EXPECT_EQ(help.output.rfind("usage: parvela-clean", 0), 0u) << help.output;
}

TEST(Installation, TheDesktopsValidatorsAcceptTheLauncherTheAppStreamDataAndThePolkitAction)
{
    stagedInstall();
    const fs::path policy = staged(data / "polkit-1/actions" / (action + ".policy"));
    // One row per validator, called by absolute path. The programs and polkit's DTD must exist on
    // the test machine; appstreamcli is told to stay off the network.
    const struct {
        const char* tool;
        std::vector<std::string> arguments;
    } checks[] = {
        {"/usr/bin/desktop-file-validate", {staged(data / "applications" / (ownId + ".desktop")).string()}},
        {"/usr/bin/appstreamcli", {"validate", "--no-net", staged(data / "metainfo" / (ownId + ".metainfo.xml")).string()}},
        {"/usr/bin/xmllint", {"--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", policy.string()}},
    };
    for (const auto& check : checks) {
        const ToolResult result = ToolRunner::run(check.tool, check.arguments);
        EXPECT_EQ(result.status, 0) << check.tool << ": " << result.output;
    }

    // The action lets pkexec start the installed helper, and only after an administrator's approval.
    const std::string text = readFile(policy);
    // The policy must hold the final path, hence `bundle` without staged(): DESTDIR changes where
    // files are written, not the paths configured inside them.
    EXPECT_NE(text.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" + (bundle / "Contents/Helpers/parvela-apply").string() +
                        "</annotate>"),
              std::string::npos)
        << text;
    // polkit picks one of these three settings by the caller's session, so a single weaker one
    // would open a way around the administrator's approval.
    for (const char* setting : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_NE(text.find(std::string("<") + setting + ">auth_admin</" + setting + ">"), std::string::npos) << setting;
    EXPECT_NE(text.find("<message xml:lang=\"de\">parVELA braucht Administratorrechte"), std::string::npos);
    EXPECT_NE(text.find("<message>parVELA needs administrator rights to change applications that belong to the system.</message>"),
              std::string::npos);

    const std::string launcher = readFile(staged(data / "applications" / (ownId + ".desktop")));
    // The newlines pin whole lines: "\nExec=parvela\n" matches neither `TryExec=parvela` nor
    // `Exec=parvela %F`. The two Comment entries pin only the start, leaving the wording free.
    for (const std::string line : {std::string("\nExec=parvela\n"), std::string("\nCategories=System;Utility;\n"),
                                   std::string("\nComment[de]="), std::string("\nComment="), "\nIcon=" + ownId + "\n"})
        EXPECT_NE(launcher.find(line), std::string::npos) << line;
}

TEST(Installation, TheManualPagesAndTheCompletionNameExactlyTheOptionsTheHelpNames)
{
    stagedInstall();
    for (const std::string tool : {"parvela-clean", "parvela-scan"}) {
        SCOPED_TRACE(tool);
        const ToolResult help = ToolRunner::run(staged(bin / tool), {"--help"});
        ASSERT_EQ(help.status, 0) << help.output;
        const std::set<std::string> options = longOptions(help.output);
        // Guards the comparisons below, since two empty sets would count as equal.
        EXPECT_TRUE(options.contains("--help"));

        const ToolResult page = ToolRunner::run("/bin/gzip", {"-dc", staged(fs::path(PARVELA_MANDIR) / "man1" / (tool + ".1.gz")).string()});
        ASSERT_EQ(page.status, 0) << page.output;
        // Set equality works in both directions: an option missing from the page fails, and so
        // does one that the help no longer names.
        EXPECT_EQ(longOptions(page.output), options) << page.output;
        EXPECT_NE(page.output.find(".TH \"" + tool + "\" \"1\""), std::string::npos);

        // man renders it without a complaint.
        TempDir dir;
        writeFile(dir / "page.1", page.output);
        // env sets MANWIDTH for this one call without touching the test's own environment; `-l`
        // formats the given file instead of searching the manual path.
        const ToolResult rendered = ToolRunner::run("/usr/bin/env", {"MANWIDTH=80", "/usr/bin/man", "--warnings", "-l", (dir / "page.1").string()});
        EXPECT_EQ(rendered.status, 0) << rendered.output;
        EXPECT_NE(rendered.output.find("SYNOPSIS"), std::string::npos) << rendered.output;
        // A formatter warning need not change the exit status, so the output is searched as well.
        EXPECT_EQ(rendered.output.find("warning"), std::string::npos) << rendered.output;

        EXPECT_EQ(longOptions(readFile(staged(data / "bash-completion/completions" / tool))), options);
    }
}
