// Renders what the window tells beyond its cards, in German and in English, into
// <build>/renderings/tells/ to be looked at: the list of apps that could not be fully scanned, the
// report with the backup folder, the alert with a folder's path, the scan notice and an update
// panel in the window's look, and the focus ring on three controls while tabbing.
// With PARVELA_DEMO_HOME naming an empty folder, the sample apps and the backups live there instead
// of in a temporary folder, so the pictures show no machine's paths (tools/render-readme-shots).
#include "WindowShots.h"

#include "look/FocusRing.h"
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

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace mainwindow {
namespace {

// The demonstration home, when one is given; it must be empty, as everything in it is removed after.
std::optional<fs::path> demoHome()
{
    const char* folder = std::getenv("PARVELA_DEMO_HOME");
    if (!folder || !*folder)
        return std::nullopt;
    return fs::path(folder);
}

// A strip of the window's picture (drawn at `shotMargin`) centred on `control`, kept inside the window.
QImage around(const QImage& image, ContentView& view, QWidget* control)
{
    const QSize strip(480, 100);
    const QRect window(QPoint(shotMargin, shotMargin), view.size());
    QRect area(QPoint(0, 0), strip);
    area.moveCenter(control->mapTo(&view, control->rect().center()) + window.topLeft());
    area.moveLeft(std::clamp(area.left(), window.left(), window.right() + 1 - strip.width()));
    area.moveTop(std::clamp(area.top(), window.top(), window.bottom() + 1 - strip.height()));
    return image.copy(area);
}

// The pieces one above the other, with a gap of the desktop between them.
QImage stacked(const std::vector<QImage>& pieces)
{
    constexpr int gap = 8;
    int width = 0;
    int height = -gap;
    for (const QImage& piece : pieces) {
        width = std::max(width, piece.width());
        height += piece.height() + gap;
    }
    QImage image = desktop(QSize(width, height));
    QPainter painter(&image);
    int top = 0;
    for (const QImage& piece : pieces) {
        painter.drawImage(0, top, piece);
        top += piece.height() + gap;
    }
    return image;
}

class TellsRenderingTest : public MainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    std::optional<fs::path> demo = demoHome();
    bool demoTaken = false; // only a folder found empty is emptied again
    std::string ownHome;

    void SetUp() override
    {
        if (demo) {
            std::error_code error;
            ASSERT_TRUE(fs::is_directory(*demo) && fs::is_empty(*demo, error)) << *demo << " must be an empty folder";
            demoTaken = true;
            applications = *demo / "Applications";
            ownHome = std::getenv("HOME");
            ::setenv("HOME", demo->c_str(), 1);
        }
        MainWindowFixture::SetUp();
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        if (demoTaken) {
            ::setenv("HOME", ownHome.c_str(), 1);
            for (const auto& entry : fs::directory_iterator(*demo))
                fs::remove_all(entry.path());
        }
    }

    void save(const QImage& image, const std::string& name)
    {
        const fs::path file = renderingsFolder("tells") / (std::string(GetParam()) + "-" + name + ".png");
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
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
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
    driver.setMainWindow(&view);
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

    view.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &view; }));
    view.applicationsEntry()->setFocus(Qt::TabFocusReason);
    std::vector<QImage> series;
    tabTo(view.infoEntry());
    save(shot(view), "6-focus-navigation");
    series.push_back(around(shot(view), view, view.infoEntry()));
    tabTo(scanCard->scanButton());
    save(shot(view), "7-focus-scan-button");
    series.push_back(around(shot(view), view, scanCard->scanButton()));
    auto* firstRow = qobject_cast<AppRow*>(view.applicationsView()->languagesCard()->rows().first());
    ASSERT_NE(firstRow, nullptr);
    tabTo(firstRow->selectionSwitch());
    save(shot(view), "8-focus-row-switch");
    series.push_back(around(shot(view), view, firstRow->selectionSwitch()));
    save(stacked(series), "9-focus-series");
}

INSTANTIATE_TEST_SUITE_P(Languages, TellsRenderingTest, ::testing::Values("de", "en"));

} // namespace
} // namespace mainwindow
