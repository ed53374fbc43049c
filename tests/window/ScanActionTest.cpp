/*
 * Runs scans over small app bundles written to a temporary folder and checks what the window
 * state, the shared operation flags and the closing notice report. The usual path is to build
 * bundles, start ScanAction::scanApplications on a TrimWindowState, record its signals, wait until
 * busy() turns false and then look at the visible notice. Language, notice and operation flags are
 * shared by the whole process, so the fixture clears the settings around each test and closes the
 * notice at the end. A test that scans twice closes the first notice before the second scan, so
 * the notice it examines belongs to the later one.
 */
#include "WidgetTestSupport.h"

#include "clean/StorageSavingsNotice.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "support/BundleBuilder.h"
#include "support/SampleApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"
#include "updates/AppUpdates.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/ScanAction.h"
#include "window/TrimWindowState.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// regex_match must cover the whole line, so "12 Programme geprüft" is not taken for a found text.
// Matches keep their order and repeats, which lets the tests compare exact sequences and counts.
std::vector<std::string> texts(const std::vector<QString>& statuses, const std::regex& pattern)
{
    std::vector<std::string> matching;
    for (const auto& status : statuses)
        if (std::regex_match(status.toStdString(), pattern))
            matching.push_back(status.toStdString());
    return matching;
}

class ScanActionTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialized in declaration
    // order.
    fs::path applications = dir / "Applications";

    void SetUp() override
    {
        clearSettings();
        fs::create_directories(applications);
    }

    void TearDown() override
    {
        // This must also hold with no notice open, as after the test whose window is destroyed
        // during the scan.
        EXPECT_TRUE(dismissNotice());
        clearSettings();
    }


    // A small Universal app with one removable language.
    fs::path app(const std::string& name)
    {
        BundleBuilder bundle = BundleBuilder::app(applications / (name + ".app"), name,
                                                  ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
        // The two sizes differ, and the notice tests depend on fr being removable: without it the
        // savings potential they expect to be above zero would have no language share.
        bundle.lproj("Contents/Resources", "fr", {4000}).lproj("Contents/Resources", "de", {1000});
        return bundle.path();
    }

    // Runs a scan and records every status line it shows, until the window is idle again.
    std::vector<QString> scan(TrimWindowState& state, std::vector<fs::path> roots = {})
    {
        std::vector<QString> statuses;
        // The handler writes to a local vector, so the connection must be cut before this function
        // returns; a later status change would otherwise write to a dead object.
        QObject::connect(&state, &TrimWindowState::statusChanged, &state, [&] { statuses.push_back(state.status()); });
        ScanAction::scanApplications(state, {roots.empty() ? std::vector<fs::path>{applications} : roots, {}, {}});
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([&] { return !state.busy(); }, 120s));
        // With a null slot this removes all statusChanged connections that have the state as
        // receiver, including one a test made itself. Tests that need their own handler therefore
        // call ScanAction directly.
        QObject::disconnect(&state, &TrimWindowState::statusChanged, &state, nullptr);
        return statuses;
    }

};

TEST_F(ScanActionTest, TwelveFoundAppsPostTheFoundTextOnlyForOneFiveAndTen)
{
    SampleApps::Options options;
    options.apps = 12;
    options.files = 400;
    SampleApps::generate(applications, options);

    TrimWindowState state;
    const auto statuses = scan(state);
    // "Programme?" matches both the singular "Programm" and the plural. Twelve apps pass the steps
    // 1, 5 and 10 and stop short of another multiple of five, so a text for 11 or 12 would show up
    // as an extra entry.
    EXPECT_EQ(texts(statuses, std::regex(R"(\d+ Programme? gefunden…)")),
              (std::vector<std::string>{"1 Programm gefunden…", "5 Programme gefunden…", "10 Programme gefunden…"}));
    // [\s\S] also matches line breaks, which a plain dot does not, so an app name containing one
    // is still counted.
    EXPECT_EQ(texts(statuses, std::regex(R"(\d+ von 12 geprüft · [\s\S]+)")).size(), 12u);
    EXPECT_EQ(state.scans().size(), 12u);
    EXPECT_EQ(state.status(), "12 Programme geprüft");
}

TEST_F(ScanActionTest, ThreeAppsGiveProgressInOrderAndEndWithTheCountAndTheNotice)
{
    // Created out of order and in mixed case: the result must be alpha, Beta, Gamma, whereas plain
    // byte order would put alpha last.
    app("Gamma");
    app("alpha");
    app("Beta");
    AppLanguage::set("en");
    TrimWindowState state;
    state.setScans({});

    std::vector<double> progress;
    QObject::connect(&state, &TrimWindowState::scanProgressChanged, &state, [&] { progress.push_back(state.scanProgress()); });
    ScanAction::scanApplications(state, {{applications}, {}, {}});
    // These checks run before any waiting, so the busy state, the operation flag and the first
    // status text must be set by the time scanApplications returns.
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.isScanning());
    EXPECT_TRUE(AppUpdates::shared().operationInProgress());
    EXPECT_ANY_THROW(AppUpdates::shared().requireIdle());
    EXPECT_EQ(state.status(), "Searching Applications folders…");

    std::vector<QString> statuses;
    // Connected after the start, so the searching text is not recorded. The three checked lines
    // must arrive later, while the test waits.
    QObject::connect(&state, &TrimWindowState::statusChanged, &state, [&] { statuses.push_back(state.status()); });
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }, 120s));

    const auto checked = texts(statuses, std::regex(R"(\d of 3 checked · .+)"));
    ASSERT_EQ(checked.size(), 3u);
    // The 18 counts UTF-8 bytes, not characters: "1 of 3 checked " takes 15, the middle dot 2 and
    // the last space 1.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(checked[i].substr(0, 18), std::to_string(i + 1) + " of 3 checked · ") << checked[i];
    // Exact comparison of doubles, so progress must be computed as count divided by total. An
    // additional signal, such as a reset to 0, would fail as well.
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));

    EXPECT_EQ(state.status(), "3 apps scanned");
    EXPECT_TRUE(state.hasScanned());
    EXPECT_FALSE(state.isScanning());
    EXPECT_FALSE(AppUpdates::shared().operationInProgress());
    EXPECT_NO_THROW(AppUpdates::shared().requireIdle());
    ASSERT_EQ(state.scans().size(), 3u);
    EXPECT_EQ(state.scans()[0].name, "alpha");
    EXPECT_EQ(state.scans()[1].name, "Beta");
    EXPECT_EQ(state.scans()[2].name, "Gamma");

    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    const auto potential = StorageSavingsNotice::potential(state.scans(), state.ignoredPaths());
    EXPECT_GT(potential, 0);
    EXPECT_EQ(notice->text(), "Scan complete");
    EXPECT_EQ(notice->informativeText().toStdString(), StorageSavingsNotice::scanMessage(potential, true));
    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().front()->text(), "View selection");
}

TEST_F(ScanActionTest, SelectionsAreGoneAndIgnoredAppsAreScannedButNotCounted)
{
    app("One");
    app("Two");
    TrimWindowState state;
    scan(state);
    ASSERT_TRUE(dismissNotice());
    ASSERT_EQ(state.scans().size(), 2u);
    // Taken with an empty ignore list as the baseline for both apps; the later figure must be
    // smaller, yet above zero because the second app still counts.
    const auto everything = StorageSavingsNotice::potential(state.scans(), {});
    state.selectAll();
    // Proves that there was something to select; otherwise the empty selections after the rescan
    // would show nothing.
    ASSERT_FALSE(state.selectedLanguages().empty());
    state.ignore(state.scans()[0]);
    state.selectAll();

    scan(state);
    EXPECT_TRUE(state.selectedLanguages().empty());
    EXPECT_TRUE(state.selectedArchitectures().empty());
    ASSERT_EQ(state.scans().size(), 2u);
    EXPECT_EQ(state.ignoredApps().size(), 1u);

    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    const auto withoutIgnored = StorageSavingsNotice::potential(state.scans(), state.ignoredPaths());
    EXPECT_LT(withoutIgnored, everything);
    EXPECT_GT(withoutIgnored, 0);
    EXPECT_EQ(notice->informativeText().toStdString(), StorageSavingsNotice::scanMessage(withoutIgnored, false));
}

TEST_F(ScanActionTest, ABundleListedTwiceIsScannedOnceAndAnEmptyFolderEndsNormally)
{
    app("Solo");
    TrimWindowState state;
    // The same folder spelled in two ways, so duplicates must be recognized although the root
    // paths differ as text.
    scan(state, {applications, applications / "." });
    EXPECT_EQ(state.scans().size(), 1u);
    ASSERT_TRUE(dismissNotice());

    TempDir empty;
    scan(state, {empty.path()});
    // The empty result replaces the record of Solo instead of leaving it in place, and a notice
    // for 0 bytes still appears.
    EXPECT_TRUE(state.scans().empty());
    EXPECT_EQ(state.status(), "0 Programme geprüft");
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->informativeText().toStdString(), StorageSavingsNotice::scanMessage(0, false));
}

TEST_F(ScanActionTest, AScanWhoseWindowIsGoneStillEndsTheOperation)
{
    app("Orphan");
    auto state = std::make_unique<TrimWindowState>();
    ScanAction::scanApplications(*state, {{applications}, {}, {}});
    ASSERT_TRUE(AppUpdates::shared().operationInProgress());
    // Destroys the state while its scan is under way. The operation flag lives outside the state,
    // so it has to be released without it.
    state.reset();
    EXPECT_TRUE(waitUntil([] { return !AppUpdates::shared().operationInProgress(); }, 120s))
        << "updates stay refused for good";
    EXPECT_EQ(CleanupCompletionPresenter::shared().activeAlert(), nullptr) << "no notice for a window that is gone";
}

TEST_F(ScanActionTest, ALanguageSwitchDuringTheScanReWordsTheFollowingTexts)
{
    // Five apps are needed: the text for 1 triggers the switch, and the text for 5 is the next one
    // posted, which must then be English.
    for (const char* name : {"A1", "A2", "A3", "A4", "A5"})
        app(name);
    TrimWindowState state;
    std::vector<QString> statuses;
    QObject::connect(&state, &TrimWindowState::statusChanged, &state, [&] {
        statuses.push_back(state.status());
        if (state.status() == "1 Programm gefunden…")
            AppLanguage::set("en");
    });
    ScanAction::scanApplications(state, {{applications}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }, 120s));
    EXPECT_EQ(texts(statuses, std::regex(R"(\d+ apps found…)")), std::vector<std::string>{"5 apps found…"});
    EXPECT_EQ(texts(statuses, std::regex(R"(\d of 5 checked · .+)")).size(), 5u);
    EXPECT_EQ(state.status(), "5 apps scanned");
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Scan complete");
}

} // namespace

TEST_F(ScanActionTest, AWorkerThatCannotStartFreesTheWindowAndSaysWhy)
{
    app("Kept");
    TrimWindowState state;
    // A successful scan first, so there is one record that the failed starts below could wrongly
    // discard.
    scan(state);
    ASSERT_EQ(state.scans().size(), 1u);
    EXPECT_TRUE(dismissNotice());
    ScanAction::Options options{{applications}, {}, {}};
    options.startWorker = [](std::function<void()>) {
        // The same kind of exception std::thread throws when the system cannot start another
        // thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };

    // The second pass reuses the state, so it also shows that a failed start does not block the
    // next attempt.
    for (const bool english : {false, true}) {
        AppLanguage::set(english ? "en" : "de");
        ScanAction::scanApplications(state, options);

        // No waiting here: the failure must be fully handled before scanApplications returns.
        EXPECT_FALSE(state.busy());
        EXPECT_FALSE(state.isScanning());
        EXPECT_FALSE(OperationFlag::shared().running()) << "updates and quitting are allowed again";
        // The part after the colon is the system's error text, which stays English in the German
        // message.
        const QString reason = english ? "The scan ended early: Resource temporarily unavailable"
                                       : "Der Scan wurde vorzeitig beendet: Resource temporarily unavailable";
        EXPECT_EQ(state.status(), reason);
        ASSERT_EQ(state.scans().size(), 1u) << "the records stay as they were";
        QMessageBox* notice = visibleNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), english ? "Scan not completed" : "Scan nicht abgeschlossen");
        EXPECT_EQ(notice->informativeText(), reason);
        EXPECT_TRUE(dismissNotice());
    }
}
