// Renders what the window tells beyond its cards, in German and in English, into
// <build>/renderings/tells/ to be looked at: the list of apps that could not be fully scanned, the
// report with the backup folder, the alert with a folder's path, the scan notice and an update
// panel in the window's look, and the focus ring on three controls while tabbing.
#include "WindowShots.h"

#include "look/FocusRing.h"
#include "look/MainWindowAnchor.h"
#include "updates/LocalizedUpdateDriver.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/ElidedLabel.h"
#include "window/NavigationEntry.h"
#include "window/PathAlert.h"
#include "window/ReportCard.h"
#include "window/ScanCard.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace mainwindow {
namespace {

class TellsRenderingTest : public MainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void save(const QImage& image, const std::string& name)
    {
        const fs::path file = renderingsOf("tells") / (std::string(GetParam()) + "-" + name + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }

    void tabTo(QWidget* control)
    {
        for (int step = 0; step < 60 && QApplication::focusWidget() != control; ++step) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            settle();
        }
        ASSERT_EQ(QApplication::focusWidget(), control);
        ASSERT_NE(FocusRing::shown(), nullptr);
    }
};

TEST_P(TellsRenderingTest, RendersWhatTheWindowTells)
{
    AppLanguage::set(QString::fromLatin1(GetParam()));
    const bool english = QString::fromLatin1(GetParam()) == "en";
    ContentView& view = open("arm64");
    clickScan();
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180000));
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    save(shotWithDialog(view, notice), "4-scan-notice");
    dismissNotice();
    settle();

    ScanCard* scanCard = view.applicationsView()->scanCard();
    ASSERT_TRUE(scanCard->issuesDisclosure()->isVisible());
    scanCard->issuesDisclosure()->click();
    view.scrollArea()->verticalScrollBar()->setValue(0); // the notice's button had scrolled to the selection
    save(shot(view), "1-excluded-apps");
    scanCard->issuesDisclosure()->click();

    TrimReport report;
    report.backup = true;
    const auto& scans = state().scans();
    report.results = {
        {scans[0].url.string(), scans[0].name, TrimResult::Outcome::success,
         english ? "Selected cleanup completed; signature valid." : "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.",
         3'400'000},
        {scans[1].url.string(), scans[1].name, TrimResult::Outcome::skipped,
         english ? "The app was relaunched; no cleanup was performed." : "App wurde erneut gestartet; keine Bereinigung ausgeführt.",
         std::nullopt}};
    fs::create_directories(ReportCard::backupFolder());
    state().setCleanupReport(report);
    settle();
    ASSERT_TRUE(view.applicationsView()->reportCard()->backupPathLabel()->isVisible());
    save(shot(view), "2-report-backup-path");

    PathAlert* alert = PathAlert::present(QString::fromStdString(ReportCard::backupFolder().string()), &view);
    settle();
    save(shotWithDialog(view, alert), "3-path-alert");
    alert->close();
    settle();
    fs::remove_all(ReportCard::backupFolder());
    state().setCleanupReport(std::nullopt);
    settle();

    LocalizedUpdateDriver driver{nullptr, QStringLiteral("1.0"), QStringLiteral("10")};
    MainWindowAnchor::set(&view);
    driver.askPermission([](UpdatePermission) {});
    settle();
    ASSERT_NE(driver.window(), nullptr);
    save(shotWithDialog(view, driver.window()), "5-update-panel");
    UpdateItem item;
    item.displayVersion = QStringLiteral("1.1");
    item.embeddedNotes = QStringLiteral("<h3>parVELA 1.1</h3><ul><li>Clearer reports</li></ul>");
    driver.showUpdateFound(item, [](UpdateChoice) {});
    settle();
    save(shotWithDialog(view, driver.window()), "5-update-panel-offer");
    driver.dismiss();
    MainWindowAnchor::set(nullptr);

    view.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &view; }));
    view.applicationsEntry()->setFocus(Qt::TabFocusReason);
    tabTo(view.infoEntry());
    save(shot(view), "6-focus-navigation");
    tabTo(scanCard->scanButton());
    save(shot(view), "7-focus-scan-button");
    auto* firstRow = qobject_cast<AppRow*>(view.applicationsView()->languagesCard()->rows().first());
    ASSERT_NE(firstRow, nullptr);
    tabTo(firstRow->selectionSwitch());
    save(shot(view), "8-focus-row-switch");
}

INSTANTIATE_TEST_SUITE_P(Languages, TellsRenderingTest, ::testing::Values("de", "en"));

} // namespace
} // namespace mainwindow
