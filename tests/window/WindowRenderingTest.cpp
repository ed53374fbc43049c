// Renders the main window in each of its states, in German and in English, into
// <build>/renderings/window/ so the pictures can be compared with the design by eye.
#include "WindowShots.h"

#include "look/GlassStyle.h"
#include "look/StudioFrame.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/ConfirmationSheet.h"
#include "window/NavigationEntry.h"
#include "window/ReportCard.h"
#include "window/SelectionCard.h"

#include <QCheckBox>
#include <QScrollArea>

namespace mainwindow {
namespace {

fs::path windowRenderings()
{
    return renderingsFolder("window");
}

constexpr int margin = shotMargin;

// The parameter is the language code, used both to set the language and to prefix the file names.
class WindowRenderingTest : public MainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Writes for example "de-1-fresh.png". A failed ASSERT leaves only this helper, so the test
    // goes on to its next picture.
    void save(ContentView& view, const char* name)
    {
        // The shot settles the window first, so callers may change the state and save at once.
        const QImage image = shot(view);
        const fs::path file = windowRenderings() / (std::string(GetParam()) + "-" + name + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
        // Something was drawn: the window is not just the backdrop.
        EXPECT_NE(image.pixelColor(margin + 300, margin + 100), desktop(image.size()).pixelColor(margin + 300, margin + 100));
    }
};

TEST_P(WindowRenderingTest, RendersEveryStateOfTheWindow)
{
    // Set before the window opens, so its first texts are already in the language under test.
    AppLanguage::set(QString::fromLatin1(GetParam()));
    ContentView& view = open("arm64");
    installStudioFrame(&view, GlassStyle::contourMint);
    const bool english = QString::fromLatin1(GetParam()) == "en";
    save(view, "1-fresh");

    // The first scan at 40 %.
    state().setBusy(true);
    // The scan is only staged through the state: 0.4 agrees with the "4 of 10" in the status. The
    // flags are put back before scan() is called below.
    state().setIsScanning(true);
    state().setScanProgress(0.4);
    state().setStatus(english ? "4 of 10 checked · Atlas Notes 3" : "4 von 10 geprüft · Atlas Notes 3");
    save(view, "2-scanning");
    state().setIsScanning(false);
    state().setBusy(false);

    scan();
    // The loop keeps the last row of the card, and an empty card leaves the pointer null, which
    // ends the test at the ASSERT. Ignoring that app gives the fourth card an entry to show.
    AppRow* ignored = nullptr;
    for (QWidget* row : view.applicationsView()->universalCard()->rows())
        ignored = qobject_cast<AppRow*>(row);
    ASSERT_NE(ignored, nullptr);
    state().ignore(ignored->scan());
    settle();
    for (AppListCard* card : {view.applicationsView()->languagesCard(), view.applicationsView()->universalCard(),
                              view.applicationsView()->retainedCard(), view.applicationsView()->ignoredCard()})
        EXPECT_TRUE(card->isVisible());
    // Fetched only after the ignore has settled, because it moves an app between cards. The size
    // check guards the two indexed rows that follow.
    const auto languageRows = view.applicationsView()->languagesCard()->rows();
    ASSERT_GE(languageRows.size(), 2);
    qobject_cast<AppRow*>(languageRows[0])->selectionSwitch()->click();
    qobject_cast<AppRow*>(languageRows[1])->selectionSwitch()->click();
    qobject_cast<AppRow*>(view.applicationsView()->universalCard()->rows().first())->selectionSwitch()->click();
    showEverything(view);
    save(view, "3-scanned");
    // Back from the height showEverything may have added, so the sheet and the later states are
    // pictured at an ordinary window size.
    view.resize(1040, 760);

    view.cleanupButton()->click();
    settle();
    ASSERT_NE(view.confirmationSheet(), nullptr);
    save(view, "4-confirm-backup-on");
    view.confirmationSheet()->reject();
    settle();
    // The click toggles the switch, so this picture depends on the backup having been on until
    // now. The first sheet is rejected beforehand, and a new one opens with the changed setting.
    view.applicationsView()->selectionCard()->backupSwitch()->click();
    view.cleanupButton()->click();
    settle();
    ASSERT_NE(view.confirmationSheet(), nullptr);
    save(view, "5-confirm-backup-off");
    view.confirmationSheet()->reject();
    settle();

    // A cleanup halfway through its jobs.
    state().setCleaning(true);
    state().setBusy(true);
    // The total of 3 matches the three rows switched on above.
    state().setStatus(english ? QString::fromUtf8("Cleaning 2 of 3 · ") + QString::fromStdString(state().scans()[1].name)
                              : QString::fromUtf8("Bereinige 2 von 3 · ") + QString::fromStdString(state().scans()[1].name));
    save(view, "6-cleaning");
    state().setCleaning(false);
    state().setBusy(false);

    // One result for each of three outcomes, which is what the status text below adds up to. It
    // needs at least three scans in the state. The skipped app reports 0 bytes, while the failed
    // one has no figure at all.
    TrimReport report;
    report.backup = true;
    const auto& scans = state().scans();
    report.results = {
        {scans[0].url.string(), scans[0].name, TrimResult::Outcome::success,
         english ? "Selected cleanup completed; signature valid." : "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.",
         3'400'000},
        {scans[1].url.string(), scans[1].name, TrimResult::Outcome::skipped,
         english ? "The app was relaunched; no cleanup was performed." : "App wurde erneut gestartet; keine Bereinigung ausgeführt.",
         0},
        {scans[2].url.string(), scans[2].name, TrimResult::Outcome::failed,
         english ? "Signature check failed. Please check your backup." : "Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.",
         std::nullopt},
    };
    // Created before the report is set, so the folder already exists when the card for a run with
    // backup is built.
    fs::create_directories(ReportCard::backupFolder());
    state().setCleanupReport(report);
    state().setStatus(english ? "1 successful · 1 skipped · 1 with issues" : "1 erfolgreich · 1 übersprungen · 1 mit Problemen");
    save(view, "7-report");

    view.infoEntry()->click();
    save(view, "8-info");
}

// Each language runs the whole sequence in a window of its own, and the prefix keeps the two sets
// of pictures apart.
INSTANTIATE_TEST_SUITE_P(Languages, WindowRenderingTest, ::testing::Values("de", "en"));

} // namespace
} // namespace mainwindow
