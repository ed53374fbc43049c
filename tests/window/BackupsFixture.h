#pragma once
// Shared by the tests of the backups page: the main window over the sample apps, with a backup
// folder of its own filled by the cleanup's own backup step at controlled times.
#include "WindowShots.h"

#include "clean/BundleBackup.h"
#include "window/BackupRow.h"
#include "window/BackupSheet.h"
#include "window/BackupsTotalCard.h"
#include "window/BackupsView.h"
#include "window/NavigationEntry.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <chrono>

namespace mainwindow {

class BackupsFixture : public MainWindowFixture {
protected:
    using Clock = std::chrono::system_clock;
    // Whole seconds, as the manifest stores them.
    Clock::time_point now = std::chrono::time_point_cast<std::chrono::seconds>(Clock::now());
    fs::path backupRoot = home / "Backups";
    fs::path journal = home / "journals";

    // The sample apps, by folder name.
    std::vector<fs::path> sampleApps() const
    {
        std::vector<fs::path> apps;
        for (const auto& item : fs::directory_iterator(applications))
            if (item.path().extension() == ".app" && item.is_directory() && !item.is_symlink())
                apps.push_back(item.path());
        std::sort(apps.begin(), apps.end());
        return apps;
    }

    // A backup of `app` as a cleanup makes it, `days` days before `now`.
    BundleBackup::Made backUp(const fs::path& app, double days, const std::string& name = {})
    {
        const auto when = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<86400>>(days));
        return BundleBackup::make(fs::canonical(app), name.empty() ? app.stem().string() : name, backupRoot, false,
                                  std::chrono::time_point_cast<std::chrono::seconds>(when));
    }

    ContentView& openWindow(QSize size = {1040, 760})
    {
        ContentView::Options options = this->options("arm64");
        options.backups.root = backupRoot;
        options.backups.now = [this] { return now; };
        options.backups.restore.scriptRunner = options.cleanup.scriptRunner;
        options.journal = journal;
        view = std::make_unique<ContentView>(options);
        view->resize(size);
        view->show();
        settle();
        return *view;
    }

    BackupsView& backups() { return *view->backupsView(); }

    // Opens the page through its sidebar entry and waits for the list.
    void openBackups()
    {
        view->backupsEntry()->click();
        ASSERT_TRUE(waitUntil([&] { return !backups().loading(); }));
        settle();
    }

    BackupSheet* waitForSheet()
    {
        waitUntil([&] { return backups().sheet() && backups().sheet()->isVisible(); });
        return backups().sheet();
    }

    // Confirms the open sheet and waits until the page has read the list again.
    void confirmAndWait()
    {
        BackupSheet* sheet = waitForSheet();
        ASSERT_NE(sheet, nullptr);
        SignalCounter loads(&backups(), &BackupsView::loaded);
        sheet->confirmButton()->click();
        ASSERT_TRUE(waitUntil([&] { return loads.count() > 0 && !backups().working(); }, std::chrono::seconds(30)));
        settle();
    }
};

} // namespace mainwindow
