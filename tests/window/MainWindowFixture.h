#pragma once
// Shared by the tests that operate and render the main window: a sealed sample Applications folder
// (generated once per build, copied per test because cleanups change it), the bundled tools, and
// a ContentView wired to them.
#include "WidgetTestSupport.h"

#include "platform/ToolRunner.h"
#include "language/AppLanguage.h"
#include "support/BuildFolder.h"
#include "support/BuiltHelpers.h"
#include "support/SampleApps.h"
#include "support/TempDir.h"
#include "window/ApplicationsView.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/ContentView.h"
#include "window/ScanCard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace mainwindow {

namespace fs = std::filesystem;

// A record of an arm64 app with three languages, for rows that need no bundle on disk.
inline AppScan languageApp(const std::string& name)
{
    return AppScan{.url = "/Applications/" + name + ".app",
                   .name = name,
                   .architectures = {"arm64"},
                   .mainArchitectures = {"arm64"},
                   .languages = {"de", "en", "fr"},
                   .languageBytes = 5000};
}

inline fs::path ownBundle()
{
    return buildFolder() / "parVELA.app";
}

// Ten sealed sample apps (Universal, Intel-only, arm64-only, an arm64e plug-in, one with a problem,
// hostile names), written once per build folder; parallel tests race safely through a rename.
inline fs::path cachedSampleApps()
{
    const fs::path folder = buildFolder() / "fixtures" / "window-sample-apps";
    if (fs::exists(folder / "Applications"))
        return folder / "Applications";
    const fs::path staging = buildFolder() / "fixtures" / ("window-sample-apps.tmp" + std::to_string(::getpid()));
    fs::remove_all(staging);
    SampleApps::Options options;
    options.seed = 7;
    options.apps = 10;
    options.files = 600;
    options.afterEachApp = SampleApps::sealWherePossible;
    SampleApps::generate(staging / "Applications", options);
    std::error_code error;
    fs::create_directories(folder.parent_path());
    fs::rename(staging, folder, error);
    if (error)
        fs::remove_all(staging);
    return folder / "Applications";
}

// A copy of the sample folder at `target` (cp keeps the named pipe and the links as they are).
inline void copySampleApps(const fs::path& target)
{
    const auto result = ToolRunner::runUndecoded("/bin/cp", {"-a", cachedSampleApps().string(), target.string()});
    ASSERT_TRUE(result.status && *result.status == 0) << result.output;
}

// Lets queued refreshes and deferred deletions run.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class MainWindowFixture : public ::testing::Test {
protected:
    BuiltHelpers builtHelpers;
    TempDir home;
    fs::path applications = home / "Applications";
    std::unique_ptr<ContentView> view;
    int restartRequests = 0;

    void SetUp() override
    {
        clearSettings();
        AppLanguage::set(QStringLiteral("de"));
        copySampleApps(applications);
    }

    void TearDown() override
    {
        dismissNotice();
        view.reset();
        settle();
        clearSettings();
    }

    ContentView::Options options(const std::string& host)
    {
        ContentView::Options options;
        options.scan.roots = {applications};
        options.scan.ownURL = ownBundle();
        // The administrator dialog cannot appear here: the collected commands run with /bin/sh directly.
        options.cleanup.scriptRunner = [](const std::string& script) {
            return ToolRunner::runUndecoded("/bin/sh", {"-c", script});
        };
        options.cleanup.restartSend = [this](const auto&) { ++restartRequests; };
        options.bundle = ownBundle();
        options.host = [host] { return host; };
        return options;
    }

    ContentView& open(const std::string& host = "arm64", QSize size = {1040, 760})
    {
        view = std::make_unique<ContentView>(options(host));
        view->resize(size);
        view->show();
        settle();
        return *view;
    }

    TrimWindowState& state() { return view->state(); }

    // Clicks the scan button and waits for the scan (and its notice) to end.
    void scan()
    {
        settle();
        ASSERT_TRUE(view->applicationsView()->scanCard()->scanButton()->isEnabled());
        clickScan();
        ASSERT_TRUE(state().busy());
        ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, std::chrono::seconds(180)));
        dismissNotice();
        settle();
    }

    void clickScan() { view->applicationsView()->scanCard()->scanButton()->click(); }
};

} // namespace mainwindow
