// A FIFO, a device or a huge sparse file where a property list, a code binary or the resource seal
// belongs: every reader answers within a second with a scan issue or a clear refusal, and nothing
// waits for a writer that never comes. Each case runs in a child process with a hard limit, so a
// hang fails the case instead of the suite.
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/SystemTools.h"
#include "platform/ToolRunner.h"
#include "scan/BundleScanner.h"
#include "scan/MachOArchitectures.h"
#include "scan/PathPolicy.h"
#include "signature/SignatureCheck.h"
#include "support/BoundedRun.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each kind is combined with each place in allCases(). A new enumerator needs an entry there as
// well as in the switches below, because nothing walks the enumerations by itself.
enum class Kind { fifo, device, linkToDevice, sparse2GB };
enum class Place { infoPlist, codeBinary, codeResources };

struct Case {
    Kind kind;
    Place place;
};

// Joined with placeName() to form the test name, as in FifoAsInfoPlist. GoogleTest accepts only
// letters, digits and underscores there, and each name has to be unique.
std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::fifo: return "Fifo";
    case Kind::device: return "CharacterDevice";
    case Kind::linkToDevice: return "LinkToDevZero";
    case Kind::sparse2GB: return "Sparse2GB";
    }
    return {};
}

std::string placeName(Place place)
{
    switch (place) {
    case Place::infoPlist: return "AsInfoPlist";
    case Place::codeBinary: return "AsCodeBinary";
    case Place::codeResources: return "AsCodeResources";
    }
    return {};
}

// These paths have to match what cleanableApp() builds; otherwise the hostile item would lie
// beside the real one instead of replacing it.
fs::path relativePath(Place place)
{
    switch (place) {
    case Place::infoPlist: return "Contents/Info.plist";
    case Place::codeBinary: return "Contents/MacOS/App";
    case Place::codeResources: return "Contents/_CodeSignature/CodeResources";
    }
    return {};
}

// A sparse file of 2 GB; as a binary it starts with a Universal header, so that it is a code
// binary that the reader has to judge rather than skip for its magic.
void writeSparse(const fs::path& file, Place place)
{
    writeFile(file, place == Place::codeBinary ? MachOBuilder::fatHeaderOnly(2, 4096) : std::string());
    // Growing the file leaves a hole that reads as zeros and takes hardly any disk space. The
    // 64-bit operand matters: 2 << 30 is 2,147,483,648, one more than a signed 32-bit integer can
    // hold.
    fs::resize_file(file, std::uint64_t{2} << 30);
}

void putHostileItem(const fs::path& item, Kind kind, Place place)
{
    // mkfifo, mknod and symlink all fail when the name exists, so the regular file has to go
    // first. Nothing happens if there is none.
    fs::remove(item);
    fs::create_directories(item.parent_path());
    switch (kind) {
    case Kind::fifo:
        ASSERT_EQ(::mkfifo(item.c_str(), 0644), 0);
        break;
    case Kind::device:
        ASSERT_EQ(::mknod(item.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << "mknod needs root";
        break;
    case Kind::linkToDevice:
        // Reading the target never reaches an end, so a reader that follows the link and waits for
        // the end of the file would not return.
        fs::create_symlink("/dev/zero", item);
        break;
    case Kind::sparse2GB:
        writeSparse(item, place);
        break;
    }
}

// The sound starting point of every case: a main program, a removable language folder and a seal
// that parses as a property list. Only one item is replaced afterwards, so a refusal can be traced
// to it.
BundleBuilder cleanableApp(const fs::path& bundle)
{
    BundleBuilder app = BundleBuilder::app(bundle, "App", MachOBuilder::thin(0x0100000C, 0, 64));
    app.lproj("Contents/Resources", "fr", {100});
    app.file("Contents/_CodeSignature/CodeResources", encodePlist({{"files2", std::string("")}}));
    return app;
}

// Returns an empty string exactly when the scan has no issues; TheScanEndsWithAnIssue relies on
// that.
std::string describe(const AppScan& scan)
{
    std::string text;
    for (const auto& issue : scan.issues)
        text += "[" + issue.path + ": " + issue.message + "]";
    return text;
}

} // namespace

// SetUp builds the sound app and swaps one item for the hostile one. The tests then hand their
// work to answeredQuickly() and judge the text it returns. The child's memory is separate, so
// results have to travel in that text, and expectations belong in the parent.
class HangingInput : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        app_ = cleanableApp(dir_ / "Hostile.app").path();
        item_ = app_ / relativePath(GetParam().place);
        putHostileItem(item_, GetParam().kind, GetParam().place);
    }

    // Runs `work` in a child with a hard limit of five seconds and expects an answer within one.
    std::string answeredQuickly(const std::function<std::string()>& work)
    {
        const auto started = std::chrono::steady_clock::now();
        const BoundedRun run = runBounded(5, work);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(run.timedOut) << "no answer within 5 s";
        EXPECT_TRUE(run.finished) << "crashed: " << run.text;
        // The two limits differ on purpose: at five seconds the child is given up, while an answer
        // after three seconds still arrives as finished but fails here as too slow.
        EXPECT_LT(seconds, 1.0);
        return run.text;
    }

    BuiltHelpers builtHelpers_{{"lipo"}};
    TempDir dir_;
    fs::path app_;
    fs::path item_;
};

TEST_P(HangingInput, TheScanEndsWithAnIssue)
{
    const std::string issues = answeredQuickly([&] { return describe(BundleScanner::scanWithPool(app_)); });
    // A seal that is a regular file, however large, is no concern of the scan; the check refuses it.
    if (GetParam().kind == Kind::sparse2GB && GetParam().place == Place::codeResources)
        return;
    EXPECT_FALSE(issues.empty()) << "the bundle was found cleanable";
}

TEST_P(HangingInput, ThePathPolicyAndTheReadersAnswer)
{
    const std::string text = answeredQuickly([&] {
        std::string answers = PathPolicy::bundleID(app_).value_or("(none)");
        // The item is offered to both readers wherever it lies, so the binary reader also meets a
        // hostile property list and the other way round.
        answers += MachOArchitectures::read(item_) ? " archs" : " no-archs";
        answers += PropertyList::readDictionary(item_) ? " plist" : " no-plist";
        return answers;
    });
    // The bundle ID depends on the case, being unreadable when Info.plist is the hostile item, so
    // everything before the first space is cut off: "(none) no-archs no-plist" leaves " no-archs
    // no-plist".
    EXPECT_EQ(text.substr(text.find(' ')), " no-archs no-plist");
}

TEST_P(HangingInput, TheSignatureCheckRefuses)
{
    const std::string failure = answeredQuickly([&] {
        const auto checked = SignatureCheck::verify(app_, {true, true});
        return checked ? std::string("(verified)") : checked.failure();
    });
    EXPECT_NE(failure, "(verified)");
    // A refusal without a reason would pass the check above, as would a child that returned
    // nothing, so the text must also say something.
    EXPECT_FALSE(failure.empty());
}

TEST_P(HangingInput, TheLipoStandInRefuses)
{
    const std::string text = answeredQuickly([&] {
        const ToolResult result = ToolRunner::run(SystemTools::lipo(), {"-archs", item_.string()});
        // A run without an exit status counts as -1, which is a refusal too.
        return std::to_string(result.status.value_or(-1)) + " " + result.output;
    });
    // The space belongs to the comparison: only a status of exactly 0 begins with "0 ".
    EXPECT_NE(text.rfind("0 ", 0), 0u) << text;
}

TEST_P(HangingInput, ConfirmingARemovalOnItFailsWithCode5)
{
    const std::string text = answeredQuickly([&] {
        try {
            // The check is handed over directly, without a preceding cleanup. An item that cannot
            // be read gives no proof that the architecture is gone, so it must end in the error
            // and never count as removed.
            BundleCleaner::finish({{.architectureChecks = {{item_, "x86_64"}}}}, true);
            return std::string("confirmed");
        } catch (const VarnholtError& error) {
            return std::to_string(error.code) + " " + error.message;
        }
    });
    // All cases share this text except for the file name, which ends in App, Info.plist or
    // CodeResources.
    EXPECT_EQ(text, "5 Could not verify removal of architecture x86_64 from " + item_.filename().string() + ".");
}

// Four kinds in three places give twelve cases, and each runs through every TEST_P above.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (Kind kind : {Kind::fifo, Kind::device, Kind::linkToDevice, Kind::sparse2GB})
        for (Place place : {Place::infoPlist, Place::codeBinary, Place::codeResources})
            cases.push_back({kind, place});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Everywhere, HangingInput, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return kindName(info.param.kind) + placeName(info.param.place);
                         });

TEST(RegularFile, RefusesWhatIsNotARegularFileAndBoundsWholeReads)
{
    TempDir dir;
    writeFile(dir / "small", "twelve bytes");
    // These reads run in the test's own process without a time limit, so an open that waited for a
    // writer would hang the suite here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The target is a small regular file that would be accepted by its own name, so the refusal
    // can only be due to the link.
    fs::create_symlink(dir / "small", dir / "link");
    fs::create_directories(dir / "folder");
    writeFile(dir / "sparse", "");
    fs::resize_file(dir / "sparse", std::uint64_t{2} << 30);

    using Refusal = RegularFile::Refusal;
    const struct {
        const char* name;
        std::uint64_t limit;
        Refusal refusal;
    } table[] = {
        {"small", 12, Refusal::none},     {"small", 11, Refusal::tooLarge},    {"fifo", 100, Refusal::notRegular},
        {"link", 100, Refusal::symbolicLink}, {"folder", 100, Refusal::notRegular}, {"sparse", 8u << 20, Refusal::tooLarge},
        {"missing", 100, Refusal::cannotOpen},
    };
    for (const auto& row : table) {
        const auto contents = RegularFile::read(dir / row.name, row.limit);
        EXPECT_EQ(contents.ok(), row.refusal == Refusal::none) << row.name;
        if (!contents)
            EXPECT_EQ(contents.failure().refusal, row.refusal) << row.name;
    }
    EXPECT_EQ(RegularFile::read(dir / "small", 12).value(), "twelve bytes");
    // The system's error number has to survive in the failure, so that a caller can tell a missing
    // file from one it may not open.
    EXPECT_EQ(RegularFile::read(dir / "missing", 1).failure().error, ENOENT);
}
