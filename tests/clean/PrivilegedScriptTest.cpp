/*
 * Builds administrator scripts from commands and bundle paths, compares their exact text, and runs
 * them through a real /bin/sh to see what gets deleted, which status comes back and which message
 * the user would read. A script starts with one guard for each bundle path, which stops it while
 * an application runs from there; the commands follow, joined with && so that the first failure
 * ends the run. The helpers below start processes inside temporary bundles to trigger those
 * guards, and respell the expected guard and wrapper text. The last tests leave the script aside
 * and look at the runner: its own failures, root, an unprivileged user and polkit's refusals.
 */
#include "platform/Errors.h"
#include "clean/PrivilegedScript.h"
#include "clean/ShellQuote.h"
#include "scan/PathPolicy.h"
#include "support/AsUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using BundleCleaner::privilegedScript;
using BundleCleaner::runAsAdministrator;
using BundleCleaner::shellQuote;

namespace {

// Stands in for the administrator dialog: the same script, run by a real /bin/sh.
BundleCleaner::ScriptRunner shellRunner()
{
    return [](const std::string& script) { return ToolRunner::runUndecoded("/bin/sh", {"-c", script}); };
}

// Returns the code of the VarnholtError that `action` throws and copies its message if asked.
// Without a throw it records a test failure and returns 0, so a caller expecting a nonzero code
// fails twice.
int errorCode(const std::function<void()>& action, std::string* message = nullptr)
{
    try {
        action();
    } catch (const VarnholtError& error) {
        if (message)
            *message = error.message;
        return error.code;
    }
    ADD_FAILURE() << "no VarnholtError thrown";
    return 0;
}

// A process whose executable lies at `exe` (a copy of sleep), ended when the guard goes away.
class RunningCopy {
public:
    // The program is copied rather than linked because the guard looks at /proc/<pid>/exe, which
    // names the resolved file; a symlink would show /usr/bin/sleep and not the bundle.
    explicit RunningCopy(const fs::path& exe)
    {
        fs::create_directories(exe.parent_path());
        fs::copy_file("/usr/bin/sleep", exe);
        const std::string program = exe.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("120"), nullptr};
        // posix_spawn reports failure by its return value. The pid is then set to -1 and the
        // destructor skips it, which matters because kill(-1) would signal every process it may
        // reach.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, nullptr) != 0)
            pid_ = -1;
    }
    ~RunningCopy()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The part of each guard that looks for an application run as a script by its interpreter.
const std::string scriptGuardProgram =
    "BEGIN { RS = \"\\0\"; p = ENVIRON[\"PARVELA_GUARD\"] \"Contents/MacOS/\"; found = 1; "
    "for (i = 1; i < ARGC; i++) { n = 0; "
    "while ((getline a < ARGV[i]) > 0) { if (++n == 1 || a ~ /^-/) continue; "
    "if (index(a, p) == 1 && length(a) > length(p) && index(substr(a, length(p) + 1), \"/\") == 0) found = 0; "
    "break } close(ARGV[i]) } exit found }";

// A shell running the script `script` with the extra arguments given, ended when the guard goes away.
class RunningScript {
public:
    // Runs the script through /bin/sh, so /proc/<pid>/exe names the shell and the bundle shows up
    // only in the command line. Options go before the script path, as in "/bin/sh -e <script>".
    RunningScript(const fs::path& script, std::vector<std::string> shellOptions)
    {
        writeFile(script, "sleep 120\n");
        std::vector<std::string> arguments{"/bin/sh"};
        arguments.insert(arguments.end(), shellOptions.begin(), shellOptions.end());
        arguments.push_back(script.string());
        std::vector<char*> argv;
        // The pointers refer to the strings inside `arguments`, so that vector must not change
        // between here and the spawn.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Its own process group, so the sleep it starts ends with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // No group is set in the attributes, so the default of 0 applies and the child leads a new
        // group whose id equals its pid. The destructor relies on this when it signals -pid_.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, &attributes, argv.data(), nullptr) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~RunningScript()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The wording is repeated here in full, so a changed message in the tested code makes these tests
// fail.
const std::string englishGuardMessage = "A selected app was relaunched. Cleanup was canceled.";
const std::string germanGuardMessage = "Eine ausgewählte App wurde erneut gestartet. Bereinigung abgebrochen.";
const std::string englishNotStarted = "A command of the administrator step could not be started.";
const std::string germanNotStarted = "Ein Befehl des Administratorschritts konnte nicht gestartet werden.";

// The guard for one quoted pattern, as the script spells it.
std::string guardText(const std::string& quotedLinkPattern, const std::string& quotedPattern, const std::string& message)
{
    // The first half asks whether a process's exe link lies inside the bundle. The second reads
    // each /proc command line as NUL-separated arguments, skips the first and those starting with
    // "-", and tests the next one: it must be a file directly in Contents/MacOS/. awk exits with 0
    // when it finds one, which makes the || true and ends the script with 73.
    return "if [ -n \"$(LC_ALL=C /usr/bin/find /proc -mindepth 2 -maxdepth 2 -name exe -lname " + quotedLinkPattern +
           " -print -quit 2>/dev/null)\" ] || PARVELA_GUARD=" + quotedPattern + " /usr/bin/awk '" + scriptGuardProgram +
           "' /proc/[0-9]*/cmdline; then /usr/bin/printf '%s\\n' " + shellQuote(message) + " >&2; exit 73; fi";
}

// The parts joined as the script runs them, a command that cannot be started giving status 75.
std::string wrapped(const std::string& joined, const std::string& notStarted)
{
    // The shell gives 127 for a command it cannot find and 126 for one it cannot execute. pkexec
    // uses the same two numbers for its own refusals, so they become 75 here and stay
    // distinguishable; other statuses pass through.
    return "{ " + joined + "; }; parvela_status=$?; if [ \"$parvela_status\" -eq 126 ] || [ \"$parvela_status\" -eq 127 ]; "
           "then /usr/bin/printf '%s\\n' " + shellQuote(notStarted) + " >&2; exit 75; fi; exit \"$parvela_status\"";
}

} // namespace

TEST(ShellQuote, WrapsInSingleQuotesAndEscapesQuotes)
{
    EXPECT_EQ(shellQuote(""), "''");
    // The quote in Bob's ends the quoted part, is written as \' outside it, and a new quoted part
    // begins. The next line shows the same for two quotes in a row.
    EXPECT_EQ(shellQuote("/Applications/Bob's App.app"), "'/Applications/Bob'\\''s App.app'");
    EXPECT_EQ(shellQuote("''"), "''\\'''\\'''");
}

TEST(ShellQuote, HostileTextReachesTheShellAsOneLiteralArgument)
{
    TempDir dir;
    const fs::path marker = dir / "pwned";
    const std::vector<std::string> texts = {
        "$(touch " + marker.string() + ")", "`touch " + marker.string() + "`", "a; touch " + marker.string(),
        "line\ntouch " + marker.string(), "Bob's \"App\" \\ * ? ~ $HOME", "' ; touch " + marker.string() + " ; '",
    };
    for (const auto& text : texts) {
        // The format has two places. If the shell split the text into several words, the second
        // place would not receive "end" and the output would differ.
        const ToolResult result = ToolRunner::run("/bin/sh", {"-c", "/usr/bin/printf '%s|%s' " + shellQuote(text) + " end"});
        EXPECT_EQ(result.output, text + "|end");
        EXPECT_FALSE(fs::exists(marker)) << text;
    }
}

TEST(PrivilegedScript, ExampleScriptForOneBundle)
{
    // The whole script is written out below without the helpers, so a mistake shared by guardText
    // or wrapped and the tested code would still show here.
    const std::string script = privilegedScript({"/bin/rm -rf '/Applications/Example.app/Contents/Resources/fr.lproj'"},
                                                {"/Applications/Example.app"}, true);
    EXPECT_EQ(script,
              "{ if [ -n \"$(LC_ALL=C /usr/bin/find /proc -mindepth 2 -maxdepth 2 -name exe -lname "
              "'/Applications/Example.app/*' -print -quit 2>/dev/null)\" ] || "
              "PARVELA_GUARD='/Applications/Example.app/' /usr/bin/awk '" + scriptGuardProgram + "' /proc/[0-9]*/cmdline"
              "; then /usr/bin/printf '%s\\n' 'A selected app was relaunched. Cleanup was canceled.' >&2; exit 73; fi && "
              "/bin/rm -rf '/Applications/Example.app/Contents/Resources/fr.lproj'; }; parvela_status=$?; "
              "if [ \"$parvela_status\" -eq 126 ] || [ \"$parvela_status\" -eq 127 ]; then /usr/bin/printf '%s\\n' "
              "'A command of the administrator step could not be started.' >&2; exit 75; fi; exit \"$parvela_status\"");
}

TEST(PrivilegedScript, GuardsAreSortedDeduplicatedAndQuoted)
{
    // Two spellings of the same name, with é as one character and as e plus a combining accent.
    // They count as one bundle, and the expected script holds a single guard, in the decomposed
    // spelling.
    const std::string nfc = "/Applications/Caf\xC3\xA9.app";
    const std::string nfd = "/Applications/Cafe\xCC\x81.app";
    const std::string script =
        privilegedScript({}, {"/Applications/Zed.app", nfd, "/Applications/Bob's.app", nfc, "/Applications/[*?\\].app"}, false);
    const auto guard = [](const std::string& linkPattern, const std::string& pattern) {
        return guardText(shellQuote(linkPattern), shellQuote(pattern), germanGuardMessage);
    };
    // The link pattern escapes what find's matching would read as a wildcard or an escape.
    EXPECT_EQ(script, wrapped(guard("/Applications/Bob's.app/*", "/Applications/Bob's.app/") + " && " +
                                  guard(nfd + "/*", nfd + "/") + " && " + guard("/Applications/Zed.app/*", "/Applications/Zed.app/") +
                                  " && " + guard("/Applications/\\[\\*\\?\\\\].app/*", "/Applications/[*?\\].app/"),
                              germanNotStarted));
}

TEST(PrivilegedScript, ABundleReachedThroughALinkGetsBothForms)
{
    TempDir dir;
    fs::create_directories(dir / "real" / "Tool.app");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // An exe link shows the resolved path, but a script's argument keeps the path it was started
    // with, possibly through the link. One form alone would miss one of the two.
    const std::string script = privilegedScript({"true"}, {dir / "link" / "Tool.app"}, true);
    EXPECT_NE(script.find(shellQuote((dir / "real" / "Tool.app").string() + "/")), std::string::npos);
    EXPECT_NE(script.find(shellQuote((dir / "link" / "Tool.app").string() + "/")), std::string::npos);
    EXPECT_NE(script.find(" && true; }; "), std::string::npos);
}

TEST(PrivilegedScript, WithoutBundlesOnlyTheCommandsAreJoined)
{
    EXPECT_EQ(privilegedScript({"a", "b c"}, {}, true), wrapped("a && b c", englishNotStarted));
    // With nothing to run the result is an empty string. A wrapper around nothing would be a
    // syntax error in the shell.
    EXPECT_EQ(privilegedScript({}, {}, true), "");
}

TEST(PrivilegedScript, HostilePathsAreRemovedExactlyAndNothingElseRuns)
{
    TempDir dir;
    const fs::path marker = dir / "pwned";
    // The marker's path contains slashes, so the names built from it span several folder levels.
    // Creating, removing and checking use the same full path.
    const std::vector<std::string> names = {
        "Bob's App.app", "$(touch " + marker.string() + ").app", "`touch " + marker.string() + "`.app",
        "a; touch " + marker.string() + ".app", "line\nfeed.app", "-rf.app",
    };
    std::vector<std::string> commands;
    for (const auto& name : names) {
        writeFile(dir / "victims" / name / "Contents" / "file", "x");
        commands.push_back("/bin/rm -rf " + shellQuote((dir / "victims" / name).string()));
    }
    // These neighbours would be hit if a name were cut at its special character: "a; touch ..."
    // would remove "a", and "line\nfeed.app" would remove "line".
    writeFile(dir / "victims" / "a" / "keep", "x");
    writeFile(dir / "victims" / "line" / "keep", "x");
    writeFile(dir / "victims" / "feed.app" / "keep", "x");

    // Nothing runs from the guarded bundle, so the guard lets the script continue, and a quote in
    // its name must not break the guard's own text.
    runAsAdministrator(privilegedScript(commands, {dir / "victims" / "Bob's App.app"}, true), true, shellRunner());

    for (const auto& name : names)
        EXPECT_FALSE(fs::exists(dir / "victims" / name)) << name;
    EXPECT_TRUE(fs::exists(dir / "victims" / "a" / "keep"));
    EXPECT_TRUE(fs::exists(dir / "victims" / "line" / "keep"));
    EXPECT_TRUE(fs::exists(dir / "victims" / "feed.app" / "keep"));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(PrivilegedScript, GuardStopsTheScriptWhileAProcessRunsFromTheBundle)
{
    TempDir dir;
    const fs::path bundle = dir / "Foo.app";
    RunningCopy running(bundle / "Contents" / "MacOS" / "Foo");
    ASSERT_TRUE(running.started());
    writeFile(dir / "victim" / "file", "x");

    // One process keeps running through both passes, so the guard has to stop each script; only
    // the language of the message changes.
    for (const bool english : {true, false}) {
        std::string message;
        const int code = errorCode([&] {
            runAsAdministrator(privilegedScript({"/bin/rm -rf " + shellQuote((dir / "victim").string())}, {bundle}, english),
                               english, shellRunner());
        }, &message);
        EXPECT_EQ(code, 73);
        EXPECT_EQ(message, english ? englishGuardMessage : germanGuardMessage);
        // The guard stands in front of the commands, so the deletion must not have begun when it
        // exits.
        EXPECT_TRUE(fs::exists(dir / "victim" / "file"));
    }
}

TEST(PrivilegedScript, GuardFindsAScriptApplicationRunByItsInterpreter)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> shellOptions;
        bool stops;
        std::string bundle = "Foo.app";
    };
    // The shell is the executable in each case, so only the command-line half of the guard can
    // match. A script in Contents/MacOS counts, one in Resources or in MacOS/lib does not, and
    // "Foo.app Tools.app" fails because the guarded path ends in "/" right after "Foo.app".
    const std::vector<Case> cases = {
        {"script as the executable", "Foo.app/Contents/MacOS/Foo", {}, true},
        {"after an interpreter option", "Foo.app/Contents/MacOS/Foo", {"-e"}, true},
        {"script elsewhere in the bundle", "Foo.app/Contents/Resources/helper", {}, false},
        {"script in a nested folder of MacOS", "Foo.app/Contents/MacOS/lib/helper", {}, false},
        {"bundle that only shares the name prefix", "Foo.app Tools.app/Contents/MacOS/Tools", {}, false},
        {"line feeds in the bundle's name", "Two\n\nLines.app/Contents/MacOS/Two", {}, true, "Two\n\nLines.app"},
        {"a bundle beside one with line feeds", "Two.app/Contents/MacOS/Two", {}, false, "Two\n\nLines.app"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The guard compares text with the argument the process was started with, so bundle and
        // script have to be built from the same spelling of the temporary folder.
        const fs::path bundle = PathPolicy::canonical(dir.path()) / c.bundle;
        RunningScript running(PathPolicy::canonical(dir.path()) / c.script, c.shellOptions);
        ASSERT_TRUE(running.started()) << c.what;
        writeFile(dir / "victim" / "file", "x");

        int code = 0;
        try {
            runAsAdministrator(privilegedScript({"/bin/rm -rf " + shellQuote((dir / "victim").string())}, {bundle}, true),
                               true, shellRunner());
        } catch (const VarnholtError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, c.stops ? 73 : 0) << c.what;
        // The victim survives exactly when the guard stopped the script, so a right status with a
        // wrong effect is caught too.
        EXPECT_EQ(fs::exists(dir / "victim" / "file"), c.stops) << c.what;
    }
}

TEST(PrivilegedScript, GuardIgnoresABundleThatOnlySharesTheNamePrefix)
{
    TempDir dir;
    // The exe link begins with ".../Foo.app", but a space follows where the guard's pattern wants
    // a slash. Here the find half decides, unlike in the script cases above.
    RunningCopy running(dir / "Foo.app Tools.app" / "Contents" / "MacOS" / "Tools");
    ASSERT_TRUE(running.started());
    writeFile(dir / "victim" / "file", "x");

    runAsAdministrator(privilegedScript({"/bin/rm -rf " + shellQuote((dir / "victim").string())}, {dir / "Foo.app"}, true),
                       true, shellRunner());
    EXPECT_FALSE(fs::exists(dir / "victim"));
}

TEST(PrivilegedScript, GuardMatchesEveryByteOfTheBundlesPath)
{
    // Each bundle's name, and a running neighbour that a match loose on those bytes would take for it.
    struct Case {
        std::string bundle;
        std::string neighbour;
    };
    // Read as a wildcard, Star*.app would also match StarShip.app and [ab].app would match a.app;
    // an unescaped backslash would turn Back\slash.app into Backslash.app. A match working line by
    // line would find an empty pattern in the name with two line feeds, and that fits everything.
    const std::vector<Case> cases = {
        {"Two\n\nLines.app", "Other.app"}, {"Tab\there.app", "Tab here.app"}, {"Star*.app", "StarShip.app"},
        {"Any?.app", "AnyX.app"},          {"[ab].app", "a.app"},            {"Back\\slash.app", "Backslash.app"},
        {"Bob's.app", "Bob.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        TempDir dir;
        const fs::path root = PathPolicy::canonical(dir.path());
        const fs::path bundle = root / c.bundle;
        fs::create_directories(bundle / "Contents/MacOS");
        // Recreates the victim first, since a run that passes the guard deletes it, and gives 0
        // for success or the error's code.
        const auto run = [&] {
            writeFile(root / "victim" / "file", "x");
            try {
                runAsAdministrator(privilegedScript({"/bin/rm -rf " + shellQuote((root / "victim").string())}, {bundle}, true),
                                   true, shellRunner());
            } catch (const VarnholtError& error) {
                return error.code;
            }
            return 0;
        };
        {
            // The inner block ends the neighbour before the bundle's own process starts, so the
            // second result cannot come from it.
            RunningCopy neighbour(root / c.neighbour / "Contents/MacOS/Tool");
            ASSERT_TRUE(neighbour.started());
            EXPECT_EQ(run(), 0) << "only the neighbour runs";
            EXPECT_FALSE(fs::exists(root / "victim"));
        }
        RunningCopy running(bundle / "Contents/MacOS/Tool");
        ASSERT_TRUE(running.started());
        EXPECT_EQ(run(), relaunchGuardStatus) << "the bundle itself runs";
        EXPECT_TRUE(fs::exists(root / "victim" / "file"));
    }
}

TEST(PrivilegedScript, ACommandThatCannotBeStartedHasItsOwnStatusAndOthersPassUnchanged)
{
    TempDir dir;
    writeFile(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    // Root may skip read and write permissions, but a file without a single execute bit cannot be
    // executed even by root.
    fs::permissions(dir / "not-executable", static_cast<fs::perms>(0644));
    // The touch command is quoted twice, because the shell reads the trap's text a second time
    // when it runs it. The trap is queued as the first command, so it is in place before the
    // tested one fails.
    const std::string trap = "trap " + shellQuote("/usr/bin/touch " + shellQuote((dir / "cleaned-up").string())) + " EXIT";
    struct Case {
        std::string command;
        int code;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/parvela-apply", commandNotStartedStatus},
        {shellQuote((dir / "not-executable").string()), commandNotStartedStatus},
        {"exit 74", helperMismatchStatus},
        {"exit 73", relaunchGuardStatus},
        {"exit 3", 3},
        {"false", 1},
    };
    // The order is trap, failing command, touch "after". Leaving by `exit` inside the braces ends
    // the script at once, while a command that merely fails reaches the status check; in both
    // cases the trap still has to run and "after" must not appear.
    for (const auto& c : cases) {
        for (const bool english : {true, false}) {
            SCOPED_TRACE(c.command);
            fs::remove(dir / "cleaned-up");
            fs::remove(dir / "after");
            std::string message;
            const int code = errorCode([&] {
                runAsAdministrator(privilegedScript({trap, c.command, "/usr/bin/touch " + shellQuote((dir / "after").string())},
                                                    {}, english),
                                   english, shellRunner());
            }, &message);
            EXPECT_EQ(code, c.code);
            EXPECT_FALSE(BundleCleaner::approvalRefused(code));
            // The shell prints its own complaint first, so only the end of the message is fixed.
            if (c.code == commandNotStartedStatus)
                EXPECT_TRUE(message.ends_with("\n" + (english ? englishNotStarted : germanNotStarted))) << message;
            EXPECT_TRUE(fs::exists(dir / "cleaned-up")) << "the EXIT trap ran";
            EXPECT_FALSE(fs::exists(dir / "after"));
        }
    }
}

TEST(GroupedScript, AFailureNamesTheGroupWhoseCommandBrokeAndTheMarksNeverShow)
{
    TempDir dir;
    // Without -f, rm fails on a missing file with status 1.
    const std::string fail = "/bin/rm " + shellQuote((dir / "missing").string());
    // A name that copies a mark's shape cannot make a group count as done: it cannot know the nonce.
    const std::string forged = "\n00000000-0000-4000-8000-000000000000 2\n";
    // The forged line sits in a file name, so it can reach the output through rm's own error text
    // as well as through the printf in the case below.
    const std::string forging = "/bin/rm " + shellQuote((dir / ("x" + forged)).string());
    struct Case {
        const char* what;
        std::vector<std::string> setup;
        std::vector<BundleCleaner::CommandGroup> groups;
        std::optional<std::size_t> broken; // nullopt with `code` 0: success
        int code;
    };
    // Groups are counted from 0. A failure with no group means the setup stopped the script. In
    // the forged case group 0 prints a line claiming 2 and group 1 then fails, so the answer must
    // stay 1.
    const std::vector<Case> cases = {
        {"every group ends", {"printf a"}, {{"printf b"}, {"printf 'c\\n'", "printf d"}}, std::nullopt, 0},
        {"the second group breaks", {}, {{"printf a"}, {"true", fail, "printf never"}, {"printf never"}}, 1, 1},
        {"the first command of all breaks", {}, {{fail}, {"printf never"}}, 0, 1},
        {"the setup stops the script", {"exit 74"}, {{"printf never"}}, std::nullopt, helperMismatchStatus},
        {"a command cannot be started", {}, {{"true"}, {"/nonexistent/tool"}}, 1, commandNotStartedStatus},
        {"a forged mark", {}, {{"printf '%s' " + shellQuote(forged)}, {forging}, {"true"}}, 1, 1},
    };
    std::vector<std::string> scripts;
    // Runs the script for real and keeps its text, which the comparison after the loop needs.
    const BundleCleaner::ScriptRunner recording = [&](const std::string& script) {
        scripts.push_back(script);
        return shellRunner()(script);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.code == 0) {
            // The setup prints "a", the first group "b" and the second "c", a line feed and "d".
            // The marks between them have to vanish without leaving an extra line break behind.
            EXPECT_EQ(BundleCleaner::runGroupsAsAdministrator(c.setup, c.groups, {}, true, recording), "abc\nd");
            continue;
        }
        try {
            BundleCleaner::runGroupsAsAdministrator(c.setup, c.groups, {}, true, recording);
            ADD_FAILURE() << "no error";
        } catch (const BundleCleaner::GroupFailure& failure) {
            EXPECT_EQ(failure.code, c.code);
            EXPECT_EQ(failure.brokenGroup, c.broken);
            // "never" is printed only by commands after the failing one, so finding it would mean
            // the script went on.
            EXPECT_EQ(failure.message.find("never"), std::string::npos) << failure.message;
            if (std::string(c.what) == "a forged mark")
                EXPECT_NE(failure.message.find(forged.substr(1)), std::string::npos) << "the forged text is left as it was";
        }
    }
    // A fresh nonce for every run: the same groups give another script.
    ASSERT_GE(scripts.size(), 2u);
    BundleCleaner::runGroupsAsAdministrator({}, {{"true"}}, {}, true, recording);
    BundleCleaner::runGroupsAsAdministrator({}, {{"true"}}, {}, true, recording);
    EXPECT_NE(scripts[scripts.size() - 1], scripts[scripts.size() - 2]);
}

TEST(GroupedScript, AGuardStopsTheScriptBeforeAnyGroup)
{
    TempDir dir;
    const fs::path bundle = PathPolicy::canonical(dir.path()) / "Foo.app";
    RunningCopy running(bundle / "Contents/MacOS/Foo");
    ASSERT_TRUE(running.started());
    writeFile(dir / "victim/file", "x");
    // The guard exits before a group has begun. The failure must therefore name no group, and a
    // caller can tell that none of the work was done.
    try {
        BundleCleaner::runGroupsAsAdministrator({}, {{"/bin/rm -rf " + shellQuote((dir / "victim").string())}}, {bundle}, true,
                                                shellRunner());
        ADD_FAILURE() << "no error";
    } catch (const BundleCleaner::GroupFailure& failure) {
        EXPECT_EQ(failure.code, relaunchGuardStatus);
        EXPECT_EQ(failure.message, englishGuardMessage);
        EXPECT_EQ(failure.brokenGroup, std::nullopt);
    }
    EXPECT_TRUE(fs::exists(dir / "victim/file"));
}

TEST(RunAsAdministrator, MapsStatusAndOutput)
{
    struct Case {
        std::string script;
        bool english;
        int code;
        std::string message;
    };
    // The message is the output with surrounding blanks removed, standard error included, even
    // blanks outside ASCII. If nothing is left, or the bytes are not valid UTF-8, a general text
    // in the chosen language takes its place. In the last case `false &&` skips the touch, but the
    // echo after the semicolon sets the final status to 0.
    const std::vector<Case> cases = {
        {"printf '  \\n\\n '; exit 3", true, 3, "Administrator approval was cancelled or the change was denied."},
        {"exit 126", false, 126, "Administratorbestätigung wurde abgebrochen oder die Änderung wurde verweigert."},
        {"printf '\\n  Request dismissed\\n\\n' >&2; exit 126", true, 126, "Request dismissed"},
        {"printf '\\342\\200\\257\\302\\240Denied here\\343\\200\\200\\n'; exit 5", true, 5, "Denied here"},
        {"printf '\\377\\376 bad'; exit 2", true, 2, "Administrator approval was cancelled or the change was denied."},
        {"false && touch /nonexistent-parvela; echo after", true, 0, ""},
    };
    for (const auto& c : cases) {
        if (c.code == 0) {
            EXPECT_EQ(runAsAdministrator(c.script, c.english, shellRunner()), "after\n");
            continue;
        }
        std::string message;
        EXPECT_EQ(errorCode([&] { runAsAdministrator(c.script, c.english, shellRunner()); }, &message), c.code) << c.script;
        EXPECT_EQ(message, c.message) << c.script;
    }
}

TEST(RunAsAdministrator, AFailingCommandEndsTheScript)
{
    TempDir dir;
    std::string message;
    const std::string script = "/bin/rm " + shellQuote((dir / "missing").string()) + " && touch " + shellQuote((dir / "after").string());
    EXPECT_NE(errorCode([&] { runAsAdministrator(script, true, shellRunner()); }, &message), 0);
    // rm's complaint names the file, and that text has to reach the caller instead of the general
    // message.
    EXPECT_NE(message.find("missing"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "after"));
}

TEST(RunAsAdministrator, SuccessReturnsTheOutput)
{
    EXPECT_EQ(runAsAdministrator("printf 'done'", true, shellRunner()), "done");
    // Output that is not valid UTF-8 comes back empty; the successful run does not turn into an
    // error.
    EXPECT_EQ(runAsAdministrator("printf '\\377'", true, shellRunner()), "");
}

TEST(RunAsAdministrator, ARunnerThatCannotStartGivesCode4)
{
    const BundleCleaner::ScriptRunner missing = [](const std::string& script) {
        // The program to start does not exist, so no script runs and no exit status arises. The
        // code 4 stands for that, and the system's reason follows the message after a colon.
        return ToolRunner::runUndecoded("/nonexistent/pkexec", {"/bin/sh", "-c", script});
    };
    for (const bool english : {true, false}) {
        std::string message;
        EXPECT_EQ(errorCode([&] { runAsAdministrator("true", english, missing); }, &message), 4);
        EXPECT_EQ(message, std::string(english ? "Could not request administrator approval"
                                               : "Administratorbestätigung konnte nicht gestartet werden") +
                               ": /nonexistent/pkexec: No such file or directory");
    }
}

// No runner is passed here or in the next test, so the built-in one is used.
// `${PKEXEC_UID-direct}` gives "direct" only if the variable is unset, and the second half shows
// the user id 0.
TEST(AdministratorRunner, AsRootTheScriptGoesToTheShellDirectlyOnStandardInput)
{
    ASSERT_EQ(::geteuid(), 0u) << "the tests run as root";
    // pkexec would have set PKEXEC_UID for the shell it starts.
    EXPECT_EQ(runAsAdministrator("/usr/bin/printf '%s:' \"${PKEXEC_UID-direct}\"; /usr/bin/id -u", true), "direct:0\n");
}

TEST(AdministratorRunner, WithoutRootRightsPolkitDecidesAndNothingRunsUnapproved)
{
    TempDir dir; // root's own folder: only a script that really ran as root could write into it
    const fs::path marker = dir / "ran";
    // The lambda runs as an unprivileged user, and its string comes back as child.text: "ran" if
    // no error was thrown, otherwise the code and message joined by "|".
    const ChildOutcome child = runAsNobody([&] {
        try {
            runAsAdministrator("/usr/bin/touch " + shellQuote(marker.string()), true);
            return std::string("ran");
        } catch (const VarnholtError& error) {
            return std::to_string(error.code) + "|" + error.message;
        }
    });
    ASSERT_TRUE(child.finished) << child.text;
    EXPECT_NE(child.text, "ran");
    // Without a polkit service or agent the report says what to set up; any other refusal of
    // pkexec's (not authorized) is passed on as it is.
    const bool explained = child.text.find("|Administrator rights cannot be requested: ") != std::string::npos &&
                           child.text.ends_with("Nothing that needed administrator rights was changed.");
    EXPECT_TRUE(explained || child.text.find("|Error ") != std::string::npos) << child.text;
    // Checked from the root side as well, since the child's report alone would not show a script
    // that ran and then failed.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(RunAsAdministrator, WithoutAPolkitServiceOrAgentTheMessageSaysWhatToSetUpAndThatNothingChanged)
{
    // Both the status and the text decide. With 127 a missing service or agent gets an
    // explanation, while "Not authorized" is passed on. The last case has a matching text but
    // status 1, which comes from the script itself, so it is passed on too.
    const struct {
        int status;
        const char* output;
        const char* de; // the start of the message; nullptr: pkexec's text is passed on
        const char* en;
    } cases[] = {
        {127, "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n",
         "Administratorrechte können nicht erfragt werden: Der polkit-Dienst ist nicht erreichbar. Installieren Sie die "
         "Pakete polkitd und pkexec",
         "Administrator rights cannot be requested: the polkit service cannot be reached. Install the packages polkitd "
         "and pkexec"},
        {127, "Error executing command as another user: No authentication agent found.\n",
         "Administratorrechte können nicht erfragt werden: In dieser Sitzung läuft kein polkit-Authentifizierungsagent",
         "Administrator rights cannot be requested: no polkit authentication agent runs in this session"},
        {127, "Error executing command as another user: Not authorized\n", nullptr, nullptr},
        {1, "No authentication agent found. (a file name the script printed)\n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool english : {true, false}) {
            SCOPED_TRACE(std::string(c.output) + (english ? " en" : " de"));
            // Nothing is executed; the runner hands back the status and text of the case, which
            // makes the outcome independent of the machine's polkit setup.
            const BundleCleaner::ScriptRunner runner = [&](const std::string&) { return ToolResult{c.status, c.output}; };
            std::string message;
            EXPECT_EQ(errorCode([&] { runAsAdministrator("true", english, runner); }, &message), c.status);
            if (!c.de) {
                // The message has lost its final line feed, so it is added again before the
                // comparison.
                EXPECT_EQ(message + "\n", c.output);
                continue;
            }
            // rfind with position 0 can match only at the very start, so this checks how the
            // message begins; the check below covers its end.
            EXPECT_EQ(message.rfind(english ? c.en : c.de, 0), 0u) << message;
            EXPECT_TRUE(message.ends_with(english ? " Nothing that needed administrator rights was changed."
                                                  : " Was Administratorrechte brauchte, wurde nicht geändert."))
                << message;
        }
    }
}
