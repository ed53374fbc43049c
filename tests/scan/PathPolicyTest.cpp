/*
 * Checks how PathPolicy admits, resolves and compares app bundle paths, and what it reads from
 * good and broken property lists. The tests work on real folders, links and Info.plist files in a
 * temporary directory, built by writeInfo and makeBundle. The fixture class hands each test a
 * resolved root and a bundle that stands for the program itself. Refusals are compared by their
 * exact message, which rejection turns into a plain string, so a changed wording fails here too.
 */
#include "platform/Errors.h"
#include "scan/PathPolicy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

enum class PlistForm { xml, binary };

// Writes Contents/Info.plist with one string entry per pair, in XML or binary form.
void writeInfo(const fs::path& bundle, const std::vector<std::pair<std::string, std::string>>& entries,
               PlistForm form = PlistForm::xml)
{
    // The dictionary takes ownership of each value node set into it, so freeing the dictionary
    // releases the values as well.
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : entries)
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    if (form == PlistForm::xml)
        plist_to_xml(dict, &data, &length);
    else
        plist_to_bin(dict, &data, &length);
    // The length is passed on because a binary list can hold NUL bytes, at which a plain C string
    // would end.
    writeFile(bundle / "Contents" / "Info.plist", std::string(data, length));
    free(data);
    plist_free(dict);
}

fs::path makeBundle(const fs::path& bundle, const std::string& identifier = "org.example.tool")
{
    writeInfo(bundle, {{"CFBundleIdentifier", identifier}});
    return bundle;
}

// Folds both outcomes of validate into one string, so that accepted and refused paths fit the same
// table: a returned path gets the prefix "accepted ", a ParvelaError gives its message. Another
// type of exception passes through and fails the test.
std::string rejection(const fs::path& bundle, const fs::path& own, bool allowMissing = false)
{
    try {
        const fs::path accepted = PathPolicy::validate(bundle, own, allowMissing);
        return "accepted " + accepted.string();
    } catch (const ParvelaError& error) {
        return error.message;
    }
}

class PathPolicyTest : public ::testing::Test {
protected:
    // Members are initialised from top to bottom and each builds on the one above, so their order
    // must stay. The root is made canonical because a temporary directory may itself be reached
    // through a link, and the expected paths would then differ from the resolved ones.
    TempDir dir;
    fs::path root = PathPolicy::canonical(dir.path());
    fs::path own = makeBundle(root / "Own" / "parVELA.app", OwnBundle::ownID);
};

TEST_F(PathPolicyTest, ValidateRejectsInTheOrderOfItsSteps)
{
    const fs::path real = makeBundle(root / "Apps" / "Real.app");
    fs::create_symlink(real, root / "Apps" / "Linked.app");
    fs::create_symlink("/usr", root / "sys");
    fs::create_directories(root / "Apps" / "Empty.app");
    writeFile(root / "Apps" / "File.app", "not a folder");
    const fs::path copy = makeBundle(root / "Elsewhere" / "Copy.app", OwnBundle::ownID);
    const fs::path host = makeBundle(root / "Host.app");
    // Puts the program inside another app. Changing the host would change the program too, so the
    // host is refused although its own identifier is a different one.
    const fs::path ownInside = makeBundle(host / "Contents" / "Helpers" / "Inner.app", OwnBundle::ownID);

    struct Case { fs::path bundle; fs::path own; std::string expected; };
    // Rows follow the checks. The protected system paths are not created here, yet they are
    // refused as protected rather than as missing, which pins the order of those two steps. A form
    // error quotes the path as given, while a later one quotes the resolved path:
    // root/sys/Tool.app is reported as /usr/Tool.app, because sys links to /usr.
    const std::vector<Case> cases = {
        {real, own, "accepted " + real.string()},
        {root / "Apps" / "Real.APP" / ".." / "Real.app", own,
         "Kein direktes App-Paket oder symbolischer Link: " + (root / "Apps" / "Real.APP" / ".." / "Real.app").string()},
        {"/Applications/../System/Applications/Calculator.app", own,
         "Kein direktes App-Paket oder symbolischer Link: /Applications/../System/Applications/Calculator.app"},
        {root / "Apps" / "Linked.app", own, "Kein direktes App-Paket oder symbolischer Link: " + (root / "Apps" / "Linked.app").string()},
        {root / "Apps" / "Linked.app/", own, "Kein direktes App-Paket oder symbolischer Link: " + (root / "Apps" / "Linked.app/").string()},
        {root / "Apps" / "Linked.app//", own, "Kein direktes App-Paket oder symbolischer Link: " + (root / "Apps" / "Linked.app//").string()},
        {root / "Apps" / "Real", own, "Kein direktes App-Paket oder symbolischer Link: " + (root / "Apps" / "Real").string()},
        {"Relative.app", own, "Kein direktes App-Paket oder symbolischer Link: Relative.app"},
        {"/System/Applications/Calculator.app", own, "Geschützte System-App: /System/Applications/Calculator.app"},
        {"/Library/Apple/System/Some.app", own, "Geschützte System-App: /Library/Apple/System/Some.app"},
        {root / "sys" / "Tool.app", own, "Geschützte System-App: /usr/Tool.app"},
        {own, own, "ParVELA selbst ist von Änderungen ausgeschlossen."},
        {copy, own, "ParVELA selbst ist von Änderungen ausgeschlossen."},
        {host, ownInside, "ParVELA selbst ist von Änderungen ausgeschlossen."},
        {root / "Apps" / "Empty.app", own, "Unvollständiges App-Paket: " + (root / "Apps" / "Empty.app").string()},
        {root / "Apps" / "File.app", own, "Unvollständiges App-Paket: " + (root / "Apps" / "File.app").string()},
        {root / "Apps" / "Gone.app", own, "App nicht vorhanden: " + (root / "Apps" / "Gone.app").string()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection(c.bundle, c.own), c.expected) << c.bundle;
}

TEST_F(PathPolicyTest, UpperCaseExtensionIsAdmittedAndLinkedParentsAreResolved)
{
    const fs::path upper = makeBundle(root / "Apps" / "Tool.APP");
    EXPECT_EQ(PathPolicy::validate(upper, own, false), upper);

    fs::create_symlink(root / "Apps", root / "AppsLink");
    EXPECT_EQ(PathPolicy::validate(root / "AppsLink" / "Tool.APP", own, false), upper);
}

TEST_F(PathPolicyTest, MissingBundleIsAdmittedOnlyWhenAllowed)
{
    // A link can be made before its target exists, and the folder on the next line turns it into a
    // working one. Without that folder the link would dangle, and canonical leaves a dangling link
    // unresolved.
    fs::create_symlink(root / "Apps", root / "AppsLink");
    fs::create_directories(root / "Apps");
    EXPECT_EQ(PathPolicy::validate(root / "AppsLink" / "Gone.app", own, true), root / "Apps" / "Gone.app");
    EXPECT_EQ(rejection(root / "AppsLink" / "Gone.app", own), "App nicht vorhanden: " + (root / "Apps" / "Gone.app").string());
}

TEST_F(PathPolicyTest, CanonicalResolvesTheExistingPartAndKeepsTheMissingTail)
{
    fs::create_directories(root / "real");
    fs::create_symlink(root / "real", root / "link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_EQ(PathPolicy::canonical(root / "link" / "a" / "b"), root / "real" / "a" / "b");
    EXPECT_EQ(PathPolicy::canonical(root / "dangling" / "x"), root / "dangling" / "x");
    EXPECT_EQ(PathPolicy::canonical(root / "link" / "." / "a//b/"), root / "real" / "a" / "b");
    EXPECT_EQ(PathPolicy::canonical(dir.path() / "link"), root / "real");
    EXPECT_EQ(PathPolicy::canonical("/"), "/");
}

TEST(PathPolicy, ContainsComparesWholeComponents)
{
    struct Case { fs::path outer; fs::path inner; bool expected; };
    // Comparing text prefixes is not enough: /usr2 begins with /usr but is another folder. The
    // last row writes the same accented letter once as a single character and once as a letter
    // with a combining accent, and both must count as one name.
    const std::vector<Case> cases = {
        {"/usr", "/usr", true},
        {"/usr", "/usr/lib/x", true},
        {"/usr", "/usr2", false},
        {"/usr/lib", "/usr", false},
        {"/Applications/A.app", "/Applications/A.app2", false},
        {"/Applications/A.app/", "/Applications/./A.app/Contents", true},
        {"/Apps/Caf\xC3\xA9.app", "/Apps/Cafe\xCC\x81.app/Contents", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathPolicy::contains(c.outer, c.inner), c.expected) << c.outer << " " << c.inner;
}

TEST_F(PathPolicyTest, IsLinkLooksAtTheItemItself)
{
    fs::create_symlink(root / "nowhere", root / "dangling");
    fs::create_symlink(own, root / "ownLink.app");
    EXPECT_TRUE(PathPolicy::isLink(root / "dangling"));
    EXPECT_TRUE(PathPolicy::isLink(root / "ownLink.app"));
    EXPECT_TRUE(PathPolicy::isLink(root / "ownLink.app/")) << "a trailing separator must not follow the link";
    EXPECT_FALSE(PathPolicy::isLink(own));
    EXPECT_FALSE(PathPolicy::isLink(root / "missing"));
}

TEST_F(PathPolicyTest, BundleInfoReadsXmlAndBinaryPropertyLists)
{
    const fs::path xml = root / "Xml.app";
    const fs::path binary = root / "Binary.app";
    writeInfo(xml, {{"CFBundleIdentifier", "org.example.xml"}, {"CFBundleExecutable", "Xml"}}, PlistForm::xml);
    writeInfo(binary, {{"CFBundleIdentifier", "org.example.bin"}}, PlistForm::binary);
    EXPECT_EQ(PathPolicy::bundleID(xml), "org.example.xml");
    EXPECT_EQ(PathPolicy::bundleInfo(xml).string("CFBundleExecutable"), "Xml");
    EXPECT_EQ(PathPolicy::bundleID(binary), "org.example.bin");
}

TEST_F(PathPolicyTest, BrokenPropertyListsGiveAnEmptyDictionary)
{
    struct Case { const char* name; std::string bytes; };
    // Damage at different depths: no bytes, a binary header with nonsense behind it, cut XML, a
    // well-formed list whose root is an array, and a dictionary whose identifier is a number. In
    // the last one the list itself is well formed, and only the type of the value rules it out.
    const std::vector<Case> cases = {
        {"Empty.app", ""},
        {"Garbage.app", "bplist00\xFF\xFF\xFF garbage"},
        {"Truncated.app", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><str"},
        {"Array.app", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"NumberId.app", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>5</integer></dict></plist>"},
    };
    for (const auto& c : cases) {
        writeFile(root / c.name / "Contents" / "Info.plist", c.bytes);
        EXPECT_FALSE(PathPolicy::bundleID(root / c.name).has_value()) << c.name;
    }
    EXPECT_TRUE(PathPolicy::bundleInfo(root / "Array.app").empty());
    EXPECT_TRUE(PathPolicy::bundleInfo(root / "Missing.app").empty());
}

} // namespace
