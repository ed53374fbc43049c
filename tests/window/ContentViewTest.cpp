// Operates the main window the way a user does: scan the sample apps, tick rows, select all,
// ignore and include through the context menus, confirm and run a cleanup, read the report.
#include "WindowShots.h"

#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/FakeCleanupRuntime.h"
#include "updates/AppUpdates.h"
#include "window/ActivityIndicator.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/ConfirmationSheet.h"
#include "window/IgnoredAppRow.h"
#include "window/InfoView.h"
#include "window/NavigationEntry.h"
#include "window/ReportCard.h"
#include "window/SelectionCard.h"
#include "window/SymbolLabel.h"
#include "window/TrimLanguagePicker.h"
#include "window/ViewStyle.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>

using namespace std::chrono_literals;

namespace mainwindow {
namespace {

// Picks the rows of one type from a card, in the card's order, and skips other widgets. The result
// is a snapshot of pointers, so tests ask again once apps have moved between cards.
template <typename Row>
std::vector<Row*> rowsOf(const AppListCard* card)
{
    std::vector<Row*> rows;
    for (QWidget* widget : card->rows())
        if (auto* row = qobject_cast<Row*>(widget))
            rows.push_back(row);
    return rows;
}

// Opens `row`'s context menu with a right click and picks its only item.
template <typename Row>
QString pickContextMenuItem(Row* row)
{
    // The event carries the position twice, relative to the row and on the screen, and both have
    // to name the same point.
    const QPoint inside(10, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, row->mapToGlobal(inside));
    QApplication::sendEvent(row, &click);
    // sendEvent returns only when the row has handled the click, so the menu must be opened
    // without blocking and be a child of the row to be found here.
    auto* menu = row->template findChild<QMenu*>();
    // A missing menu or one with more than a single item gives an empty title, which fails the
    // caller's comparison with the expected wording.
    if (!menu || menu->actions().size() != 1)
        return {};
    // The title is read before the action runs, because the action moves the app to another card.
    // Callers should not use the row after this function returns.
    const QString title = menu->actions().first()->text();
    menu->actions().first()->trigger();
    menu->close();
    settle();
    return title;
}

// Sends a key to the child that holds the focus inside the target, or to the target itself if none
// does. Keys the child ignores go up to the target. The release goes to the same receiver as the
// press, so a sheet closed by the press must still exist until events are processed again.
void pressKey(QWidget* target, int key)
{
    QWidget* receiver = target->focusWidget() ? target->focusWidget() : target;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(receiver, &release);
}

using ContentViewTest = MainWindowFixture;

TEST_F(ContentViewTest, FreshWindowInvitesAScanAndOffersNothingToClean)
{
    ContentView& window = open();
    ApplicationsView* apps = window.applicationsView();
    // No language is chosen here, so the German wording also shows what a window opens with under
    // this fixture.
    EXPECT_EQ(window.statusLabel()->text(), "Bereit zum Scannen");
    EXPECT_TRUE(window.readyDot()->isVisible());
    EXPECT_FALSE(window.activityIndicator()->isVisible());
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
    EXPECT_EQ(window.cleanupButton()->text(), "Ausgewählte Apps bereinigen…");
    EXPECT_EQ(apps->scanCard()->scanButton()->text(), "Scannen");
    EXPECT_EQ(apps->scanCard()->appsCount()->text(), "0 Programme");
    EXPECT_EQ(apps->scanCard()->languagesCount()->text(), "0 Sprachen");
    EXPECT_EQ(apps->scanCard()->universalCount()->text(), "0 Universal");
    EXPECT_FALSE(apps->scanCard()->progressBar()->isVisible());
    EXPECT_FALSE(apps->scanCard()->issuesLabel()->isVisible());
    EXPECT_EQ(apps->selectionCard()->estimateLabel()->text(), "Deine Auswahl: ca. 0 Byte weniger App-Daten");
    EXPECT_EQ(apps->selectionCard()->countLabel()->text(), "0 ausgewählt");
    EXPECT_TRUE(apps->hintCard()->isVisible());
    // Before a scan the hint takes the place of all four list cards, and the report card stays
    // away too.
    for (AppListCard* card : {apps->languagesCard(), apps->universalCard(), apps->retainedCard(), apps->ignoredCard()})
        EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(apps->reportCard()->isVisible());
    EXPECT_EQ(window.titleLabel()->text(), "Programme");
    // The icon's name is read as a Qt property. A property that does not exist reads as an empty
    // string, so a renamed one fails here instead of passing unnoticed.
    EXPECT_EQ(window.titleIcon()->property("symbol").toString(), "square.grid.2x2");
    EXPECT_TRUE(window.applicationsEntry()->isSelected());
    EXPECT_FALSE(window.infoEntry()->isSelected());
    EXPECT_EQ(window.window()->windowTitle(), "parVELA");
}

TEST_F(ContentViewTest, ScanDisablesControlsWhileRunningThenShowsAllLists)
{
    ContentView& window = open();
    ApplicationsView* apps = window.applicationsView();
    clickScan();
    // The checks that follow need the scan to be still under way. The window is brought up to date
    // directly, not by letting events settle, which would give the scan time to go on.
    window.refresh();
    // The first scan is running: no hint and no list until it completes.
    {
        EXPECT_TRUE(window.activityIndicator()->isVisible());
        EXPECT_FALSE(window.readyDot()->isVisible());
        EXPECT_FALSE(apps->scanCard()->scanButton()->isEnabled());
        EXPECT_FALSE(apps->selectionCard()->backupSwitch()->isEnabled());
        EXPECT_FALSE(apps->selectionCard()->selectAllButton()->isEnabled());
        EXPECT_FALSE(apps->selectionCard()->clearButton()->isEnabled());
        EXPECT_FALSE(window.languagePicker()->isEnabled());
        EXPECT_FALSE(window.cleanupButton()->isEnabled());
        EXPECT_FALSE(apps->hintCard()->isVisible());
        EXPECT_FALSE(apps->languagesCard()->isVisible());
        EXPECT_TRUE(apps->scanCard()->progressBar()->isVisible());
        // A running scan also has to be reported to the updater's shared state, not only to the
        // controls of this window.
        EXPECT_TRUE(AppUpdates::shared().operationInProgress());
    }
    // Finishing a scan raises a completion notice. It is dismissed before the window is examined,
    // so that no modal box stays in front of it.
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
    dismissNotice();
    settle();

    EXPECT_EQ(window.statusLabel()->text(), QString::number(state().scans().size()) + " Programme geprüft");
    EXPECT_EQ(apps->scanCard()->scanButton()->text(), "Erneut scannen");
    EXPECT_TRUE(apps->scanCard()->scanButton()->isEnabled());
    EXPECT_TRUE(window.languagePicker()->isEnabled());
    EXPECT_FALSE(apps->scanCard()->progressBar()->isVisible());
    EXPECT_FALSE(apps->hintCard()->isVisible());
    // The sample folder is expected to hold ten apps, so adding one changes this number. The two
    // counts below come from the state and follow the samples by themselves.
    EXPECT_EQ(apps->scanCard()->appsCount()->text(), "10 Programme");
    EXPECT_EQ(apps->scanCard()->languagesCount()->text(), QString::number(state().languageApps().size()) + " Sprachen");
    EXPECT_EQ(apps->scanCard()->universalCount()->text(),
              QString::number(state().architectureApps().size()) + " Universal");
    // Has to be exactly one for the singular wording below, so the test stops here if the samples
    // change.
    ASSERT_EQ(state().issueCount(), 1) << "the sample folder holds one app with a problem";
    EXPECT_TRUE(apps->scanCard()->issuesLabel()->isVisible());
    EXPECT_EQ(apps->scanCard()->issuesLabel()->text(),
              "1 App konnte nicht vollständig geprüft werden und wird nicht zur Bereinigung angeboten.");

    EXPECT_TRUE(apps->languagesCard()->isVisible());
    EXPECT_TRUE(apps->universalCard()->isVisible());
    EXPECT_TRUE(apps->retainedCard()->isVisible()) << "an Intel-only app is retained on an arm64 host";
    EXPECT_FALSE(apps->ignoredCard()->isVisible());
    const auto languageRows = rowsOf<AppRow>(apps->languagesCard());
    // The loop indexes both lists together, so their sizes must agree before it starts.
    ASSERT_EQ(languageRows.size(), state().languageApps().size());
    for (std::size_t i = 0; i < languageRows.size(); ++i)
        EXPECT_EQ(languageRows[i]->scan().id, state().languageApps()[i].id) << "rows keep the list's order";
    EXPECT_EQ(rowsOf<AppRow>(apps->universalCard()).size(), state().architectureApps().size());
    // The card counts in Qt's signed size type and the state in an unsigned one. The cast keeps
    // the comparison within one type.
    EXPECT_EQ(apps->retainedCard()->rows().size(), qsizetype(state().retainedApps().size()));
    EXPECT_EQ(apps->universalCard()->note()->text(),
              "Auf diesem Mac (Apple Silicon) kann die jeweils andere Architektur entfernt werden.");
    EXPECT_FALSE(apps->universalCard()->emptyNote()->isVisible());

    // One language row in full.
    const AppScan& first = languageRows.front()->scan();
    EXPECT_EQ(languageRows.front()->nameLabel()->text().toStdString(), first.name);
    // The expected size comes from the window's own formatter. This line therefore checks that the
    // row shows the right byte count with the right wording, not how numbers are rounded. The
    // report card test compares against a fixed text.
    EXPECT_EQ(languageRows.front()->sizeText(), TrimWindowState::bytes(first.languageBytes, false) + " entfernbar");
    EXPECT_TRUE(languageRows.front()->detailText().startsWith("Sprachen: "));
    const auto universalRows = rowsOf<AppRow>(apps->universalCard());
    ASSERT_FALSE(universalRows.empty());
    // Universal rows take their size from thinningBytes, where language rows use languageBytes.
    // The same app can show a different number in each card.
    EXPECT_EQ(universalRows.front()->sizeText(),
              "arm64 + x86_64 · ca. " + TrimWindowState::bytes(universalRows.front()->scan().thinningBytes, false));
    EXPECT_EQ(universalRows.front()->detailText(), "Enthält Intel x86_64 und Apple Silicon arm64");
}

TEST_F(ContentViewTest, RowSwitchesSelectAllAndClearSelectionDriveCountEstimateAndCleanupButton)
{
    ContentView& window = open();
    scan();
    ApplicationsView* apps = window.applicationsView();
    SelectionCard* selection = apps->selectionCard();
    // These pointers are used again after several changes to the selection. Ticking, selecting all
    // and clearing must therefore update the existing rows and not rebuild them.
    const auto languageRows = rowsOf<AppRow>(apps->languagesCard());
    ASSERT_FALSE(languageRows.empty());

    // click() takes the path of a user's press. Setting the checked state directly could change
    // the switch without the window's state hearing of it.
    languageRows.front()->selectionSwitch()->click();
    settle();
    EXPECT_TRUE(state().selectedLanguages().contains(languageRows.front()->scan().id));
    EXPECT_EQ(selection->countLabel()->text(), "1 ausgewählt");
    EXPECT_EQ(selection->estimateLabel()->text(),
              "Deine Auswahl: ca. " + TrimWindowState::bytes(languageRows.front()->scan().languageBytes, false)
                  + " weniger App-Daten");
    EXPECT_TRUE(window.cleanupButton()->isEnabled());

    // The same app in the Universal list is selected on its own; both selections count.
    const auto universalRows = rowsOf<AppRow>(apps->universalCard());
    // An app can be offered in both lists, with a row in each. Whether the first language app has
    // such a twin depends on the samples, so this part runs only if one is found.
    const auto twin = std::find_if(universalRows.begin(), universalRows.end(),
                                   [&](AppRow* row) { return row->scan().id == languageRows.front()->scan().id; });
    if (twin != universalRows.end()) {
        // The two selections are kept apart although they use the same app id: ticking the
        // language row must leave this switch off, and ticking both counts as 2.
        EXPECT_FALSE((*twin)->selectionSwitch()->isChecked());
        (*twin)->selectionSwitch()->click();
        settle();
        EXPECT_EQ(selection->countLabel()->text(), "2 ausgewählt");
    }

    selection->selectAllButton()->click();
    settle();
    // Selections are counted, not apps. An app offered in both lists adds 2, so three language
    // rows and two universal rows give 5 even if they share an app.
    const std::size_t offered = state().languageApps().size() + state().architectureApps().size();
    EXPECT_EQ(selection->countLabel()->text(), QString::number(offered) + " ausgewählt");
    for (AppRow* row : rowsOf<AppRow>(apps->languagesCard()))
        EXPECT_TRUE(row->selectionSwitch()->isChecked());
    for (AppRow* row : rowsOf<AppRow>(apps->universalCard()))
        EXPECT_TRUE(row->selectionSwitch()->isChecked());

    // Unticking one row unselects exactly that one.
    languageRows.back()->selectionSwitch()->click();
    settle();
    // One switch goes back to off, so the count falls by exactly one from the full number, for
    // example from 5 to 4.
    EXPECT_FALSE(state().selectedLanguages().contains(languageRows.back()->scan().id));
    EXPECT_EQ(selection->countLabel()->text(), QString::number(offered - 1) + " ausgewählt");

    selection->clearButton()->click();
    settle();
    EXPECT_EQ(selection->countLabel()->text(), "0 ausgewählt");
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
    for (AppRow* row : rowsOf<AppRow>(apps->languagesCard()))
        EXPECT_FALSE(row->selectionSwitch()->isChecked());
}

TEST_F(ContentViewTest, IgnoringAndIncludingThroughContextMenusMovesTheAppBetweenCards)
{
    ContentView& window = open();
    scan();
    ApplicationsView* apps = window.applicationsView();
    // Everything is selected first, so that ignoring the app has an existing selection to remove.
    // Starting from an empty one, the checks on both selections would pass without proving
    // anything.
    apps->selectionCard()->selectAllButton()->click();
    settle();
    AppRow* row = rowsOf<AppRow>(apps->languagesCard()).front();
    // A copy, because the row may be gone once the app has moved to the ignored card.
    const AppScan app = row->scan();

    EXPECT_EQ(pickContextMenuItem(row), "App ignorieren");
    EXPECT_TRUE(apps->ignoredCard()->isVisible());
    const auto ignored = rowsOf<IgnoredAppRow>(apps->ignoredCard());
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored.front()->scan().id, app.id);
    EXPECT_EQ(ignored.front()->nameLabel()->text().toStdString(), app.name);
    // The menu was opened on a language row, but ignoring applies to the app as a whole. It has to
    // disappear from the universal card too, and from both selections.
    for (AppRow* remaining : rowsOf<AppRow>(apps->languagesCard()))
        EXPECT_NE(remaining->scan().id, app.id);
    for (AppRow* remaining : rowsOf<AppRow>(apps->universalCard()))
        EXPECT_NE(remaining->scan().id, app.id);
    EXPECT_FALSE(state().selectedLanguages().contains(app.id));
    EXPECT_FALSE(state().selectedArchitectures().contains(app.id));

    EXPECT_EQ(pickContextMenuItem(ignored.front()), "Wieder berücksichtigen");
    EXPECT_FALSE(apps->ignoredCard()->isVisible()) << "including the only ignored app hides the card";
    const auto back = rowsOf<AppRow>(apps->languagesCard());
    // Looked up by id, since the test makes no claim about the position at which the app returns.
    const auto again = std::find_if(back.begin(), back.end(), [&](AppRow* r) { return r->scan().id == app.id; });
    ASSERT_NE(again, back.end());
    EXPECT_FALSE((*again)->selectionSwitch()->isChecked()) << "an app included again comes back unselected";
}

TEST_F(ContentViewTest, LanguageSwitchRewordsFrameViewsAndRowsAtOnce)
{
    ContentView& window = open();
    scan();
    ApplicationsView* apps = window.applicationsView();
    // Read once before the switch and expected unchanged in both languages: changing the language
    // rewords the results and does not scan again.
    const QString count = QString::number(state().scans().size());

    window.languagePicker()->segment("en")->click();
    settle();
    EXPECT_EQ(AppLanguage::current(), "en");
    EXPECT_EQ(window.statusLabel()->text(), count + " apps scanned");
    EXPECT_EQ(window.titleLabel()->text(), "Applications");
    EXPECT_EQ(window.subtitleLabel()->text(), "Scan apps and reclaim storage space");
    EXPECT_EQ(window.applicationsEntry()->text(), "Applications");
    EXPECT_EQ(window.infoEntry()->text(), "Info");
    EXPECT_EQ(window.taglineLabel()->text(), "YOUR APPS.\nCLEANLY TRIMMED.");
    EXPECT_EQ(window.lockLabel()->text(), "Locally on your Mac");
    EXPECT_EQ(window.cleanupButton()->text(), "Clean selected apps…");
    // The button keeps its wording for a window that has already scanned. A language change must
    // not take it back to the first invitation.
    EXPECT_EQ(apps->scanCard()->scanButton()->text(), "Scan again");
    EXPECT_EQ(apps->scanCard()->appsCount()->text(), count + " apps");
    EXPECT_EQ(apps->selectionCard()->selectAllButton()->text(), "Select all");
    EXPECT_EQ(apps->selectionCard()->clearButton()->text(), "Clear selection");
    EXPECT_EQ(apps->selectionCard()->backupSwitch()->text(), "Back up originals before changes");
    EXPECT_EQ(apps->selectionCard()->estimateLabel()->text(), "Your selection: about 0 bytes less app data");
    EXPECT_EQ(apps->languagesCard()->heading()->text(), "Languages to remove");
    EXPECT_EQ(apps->universalCard()->note()->text(), "On this Mac (Apple silicon), the other architecture can be removed.");
    // The rows are fetched after the switch, so this check holds whether the card rewords them or
    // builds new ones.
    const auto rows = rowsOf<AppRow>(apps->languagesCard());
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front()->detailText().startsWith("Languages: "));
    EXPECT_TRUE(rows.front()->sizeText().endsWith(" removable"));

    // Switching back shows that the wording follows the language in both directions and does not
    // stick after the first change.
    window.languagePicker()->segment("de")->click();
    settle();
    EXPECT_EQ(window.statusLabel()->text(), count + " Programme geprüft");
    EXPECT_EQ(apps->languagesCard()->heading()->text(), "Fremdsprachen");
    // The version is spelled out here and in the information view test, so a new version number
    // has to be entered in both.
    EXPECT_EQ(window.versionLabel()->text(), "Version 1.0.0\nIntel & Apple Silicon");
}

TEST_F(ContentViewTest, InformationViewReplacesTheListsAndHidesTheCleanupButton)
{
    ContentView& window = open();
    window.infoEntry()->click();
    settle();
    EXPECT_TRUE(state().showInfo());
    EXPECT_EQ(window.titleLabel()->text(), "Info");
    EXPECT_EQ(window.titleIcon()->property("symbol").toString(), "info.circle");
    EXPECT_TRUE(window.infoEntry()->isSelected());
    EXPECT_FALSE(window.applicationsEntry()->isSelected());
    EXPECT_FALSE(window.cleanupButton()->isVisible());
    EXPECT_TRUE(window.infoView()->isVisible());
    EXPECT_FALSE(window.applicationsView()->isVisible());
    EXPECT_EQ(window.statusLabel()->text(), "Bereit zum Scannen") << "the footer keeps its status line";
    EXPECT_EQ(window.infoView()->productVersion()->text(), "Version 1.0.0");
    const auto& features = window.infoView()->features();
    // The entries are read by index up to 5, so the test must stop if there are fewer.
    ASSERT_EQ(features.size(), 6);
    const QStringList symbols{"magnifyingglass", "character.bubble", "cpu", "externaldrive.badge.checkmark",
                              "eye.slash", "checklist"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(features[i].heading->symbol(), symbols[i]);
    EXPECT_EQ(features[0].heading->text(), "Erst prüfen, dann auswählen");
    EXPECT_TRUE(features[5].text->text().startsWith("Version 1.0.0 zeigt die geschätzte Reduktion vorab"));

    window.languagePicker()->segment("en")->click();
    settle();
    // This title is the same word in both languages and proves little by itself. The feature texts
    // below show that the view was really reworded.
    EXPECT_EQ(window.titleLabel()->text(), "Info");
    EXPECT_EQ(features[4].heading->text(), "Keep your selection clear");
    EXPECT_TRUE(features[5].text->text().startsWith("Version 1.0.0 shows an estimate before cleanup"));

    // Going back must restore both the lists and the cleanup button, which the information view
    // had hidden.
    window.applicationsEntry()->click();
    settle();
    EXPECT_TRUE(window.cleanupButton()->isVisible());
    EXPECT_TRUE(window.applicationsView()->isVisible());
}

TEST_F(ContentViewTest, ConfirmationSheetEscapeCancelsAndReturnRunsTheCleanupToItsReport)
{
    ContentView& window = open();
    scan();
    ApplicationsView* apps = window.applicationsView();
    const auto languageRows = rowsOf<AppRow>(apps->languagesCard());
    const auto universalRows = rowsOf<AppRow>(apps->universalCard());
    ASSERT_FALSE(languageRows.empty());
    ASSERT_FALSE(universalRows.empty());
    // Two different apps: one loses a language, the other an architecture.
    const auto other = std::find_if(universalRows.begin(), universalRows.end(),
                                    [&](AppRow* row) { return row->scan().id != languageRows.front()->scan().id; });
    ASSERT_NE(other, universalRows.end());
    languageRows.front()->selectionSwitch()->click();
    (*other)->selectionSwitch()->click();
    settle();

    window.cleanupButton()->click();
    settle();
    ConfirmationSheet* sheet = window.confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleLabel()->text(), "Ausgewählte Apps ändern?");
    // Only the beginning is compared. One selection of either kind also exercises the singular
    // wording.
    EXPECT_TRUE(sheet->summaryLabel()->text().startsWith("Ausgewählt: 1 Sprachbereinigung und 1 Architektur-Bereinigung."));
    EXPECT_EQ(sheet->estimateLabel()->text(), "Geschätzte Reduktion: " + state().bytes(state().selectedEstimate()) + ".");
    EXPECT_EQ(sheet->backupLabel()->text(), "Vor der Änderung wird eine Sicherungskopie erstellt.");
    EXPECT_EQ(sheet->backupLabel()->palette().color(QPalette::WindowText), ViewStyle::systemGreen());
    EXPECT_EQ(sheet->confirmButton()->text(), "Sichern und bereinigen");
    EXPECT_TRUE(sheet->confirmButton()->isDefault());

    pressKey(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(state().confirm());
    // Cancelling drops the sheet, so the old pointer must not be used again. The next sheet is
    // fetched anew further down.
    EXPECT_EQ(window.confirmationSheet(), nullptr);
    EXPECT_FALSE(state().busy()) << "cancelling starts nothing";

    // Without backups the sheet says so in orange and names its button accordingly.
    apps->selectionCard()->backupSwitch()->click();
    settle();
    EXPECT_FALSE(state().backup());
    window.cleanupButton()->click();
    settle();
    sheet = window.confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->backupLabel()->text(), "Es wird keine Sicherungskopie erstellt.");
    EXPECT_EQ(sheet->backupLabel()->palette().color(QPalette::WindowText), ViewStyle::systemOrange());
    EXPECT_EQ(sheet->confirmButton()->text(), "Ohne Sicherung bereinigen");

    // The state is checked before events are processed. Return must close the question and mark
    // the window as busy at once, leaving no gap in which a second cleanup could be started.
    pressKey(sheet, Qt::Key_Return);
    EXPECT_FALSE(state().confirm());
    EXPECT_TRUE(state().busy());
    EXPECT_TRUE(state().cleaning());
    settle();
    EXPECT_EQ(window.confirmationSheet(), nullptr);
    EXPECT_TRUE(window.cleaningNote()->isVisible());
    EXPECT_EQ(window.cleaningNote()->text(),
              "Noch geöffnete, ausgewählte Apps werden geschlossen und nach der Bereinigung automatisch wieder geöffnet.");
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
    EXPECT_FALSE(window.languagePicker()->isEnabled());
    EXPECT_FALSE(apps->reportCard()->isVisible());
    EXPECT_TRUE(window.activityIndicator()->isVisible());

    // This run really changes the sample apps, so it is given more time than a scan.
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 300s));
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    // The text is copied now because the notice is gone once it has been dismissed.
    const QString noticeText = notice->informativeText();
    dismissNotice();
    settle();
    EXPECT_FALSE(window.cleaningNote()->isVisible());
    ASSERT_TRUE(apps->reportCard()->isVisible());
    const TrimReport& report = *state().cleanupReport();
    // The result rows and notes are indexed below, so the number of results is settled first.
    ASSERT_EQ(report.results.size(), 2u);
    ReportCard* card = apps->reportCard();
    EXPECT_EQ(card->countsLabel()->text(),
              QString::number(report.successes()) + " erfolgreich · " + QString::number(report.skipped())
                  + " übersprungen · " + QString::number(report.failures()) + " mit Problemen");
    EXPECT_EQ(report.successes(), 2) << report.results[0].note << " / " << report.results[1].note;
    EXPECT_EQ(card->reductionLabel()->text(), "App-Größe reduziert: " + state().bytes(report.measuredReduction()));
    // One number, one rounding: the notice names the size the card shows, in German form.
    EXPECT_GT(report.measuredReduction(), 1'000);
    // Cuts off the label's prefix and leaves only the size, for example "12,5 MB". The newline
    // expected after it in the notice pins down its end, so a longer number cannot pass as a
    // match.
    const QString reduced = card->reductionLabel()->text().mid(QStringLiteral("App-Größe reduziert: ").size());
    EXPECT_TRUE(noticeText.startsWith("Gemessene Verkleinerung der Apps: " + reduced + "\n")) << noticeText.toStdString();
    // German uses a comma for decimals, so "12,5 MB" passes and "12.5 MB" fails.
    EXPECT_FALSE(reduced.contains(QLatin1Char('.'))) << reduced.toStdString();
    ASSERT_EQ(card->resultRows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(card->resultRows()[i].title->symbol(), "checkmark.circle.fill");
        // Rows follow the order of the report's results, which is what makes comparing by index
        // valid.
        EXPECT_EQ(card->resultRows()[i].title->text().toStdString(), report.results[std::size_t(i)].name);
    }
    EXPECT_FALSE(card->backupsButton()->isVisible()) << "the run had backups off";
    EXPECT_EQ(window.statusLabel()->text(), state().status());
    // A finished run clears the selection, which in turn disables the cleanup button.
    EXPECT_EQ(apps->selectionCard()->countLabel()->text(), "0 ausgewählt");
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
}

TEST_F(ContentViewTest, ReportCardShowsOutcomeSymbolsRemovedBytesAndTheBackupButtonOnlyWhenThereAreBackups)
{
    ContentView& window = open();
    TrimReport report;
    report.backup = true;
    // Covers the three outcomes without running a cleanup. The last field is the number of bytes
    // removed, where 0 means measured and unchanged, while nullopt means there is no measurement.
    // The card has to treat these two differently.
    report.results = {
        {"/Applications/A.app", "Alpha", TrimResult::Outcome::success, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.", 2'500'000},
        {"/Applications/B.app", "Beta", TrimResult::Outcome::skipped, "Abgebrochen.", 0},
        {"/Applications/C.app", "Gamma", TrimResult::Outcome::failed, "Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.", std::nullopt},
    };
    state().setCleanupReport(report);
    settle();
    ReportCard* card = window.applicationsView()->reportCard();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->countsLabel()->text(), "1 erfolgreich · 1 übersprungen · 1 mit Problemen");
    // Only measured results are added up: 2,500,000 plus 0 is 2,500,000 bytes, shown as 2,5 MB in
    // decimal units. The failed app adds nothing and makes the card show its note about missing
    // measurements.
    EXPECT_EQ(card->reductionLabel()->text(), "App-Größe reduziert: 2,5 MB");
    EXPECT_TRUE(card->incompleteLabel()->isVisible()) << "the failed result has no measurement";
    const auto& rows = card->resultRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].title->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(rows[1].title->symbol(), "minus.circle");
    EXPECT_EQ(rows[2].title->symbol(), "exclamationmark.triangle");
    EXPECT_TRUE(rows[0].removed->isVisible());
    // The text uses the real minus sign U+2212, not the hyphen on the keyboard. The two look alike
    // but do not compare equal.
    EXPECT_EQ(rows[0].removed->text(), QString::fromUtf8("App-Daten: \u22122,5 MB"));
    EXPECT_FALSE(rows[1].removed->isVisible()) << "a skipped app was not changed: no \"App-Daten: \u22120 Byte\"";
    EXPECT_FALSE(rows[2].removed->isVisible());
    EXPECT_EQ(rows[2].note->text(), "Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.");

    // The button appears only while the backup folder exists.
    EXPECT_FALSE(card->backupsButton()->isVisible());
    // The report says there were backups, yet the button was hidden until now because the folder
    // did not exist. Both conditions have to hold.
    fs::create_directories(ReportCard::backupFolder());
    // The language change makes the window refresh, so the card takes notice of the new folder. It
    // also sets up the English checks that follow.
    window.languagePicker()->segment("en")->click();
    settle();
    EXPECT_TRUE(card->backupsButton()->isVisible());
    EXPECT_EQ(card->backupsButton()->text(), "Show backups in Finder");
    EXPECT_EQ(card->countsLabel()->text(), "1 successful · 1 skipped · 1 with issues");
    EXPECT_EQ(rows[0].removed->text(), QString::fromUtf8("App data: \u22122.5 MB"));
    EXPECT_FALSE(rows[1].removed->isVisible());

    // The folder still exists at this point, so only the changed flag can be what hides the
    // button.
    report.backup = false;
    state().setCleanupReport(report);
    settle();
    EXPECT_FALSE(card->backupsButton()->isVisible()) << "a run without backups never offers them";
    // Removes the folder with its contents, so that later tests do not come upon it.
    fs::remove_all(ReportCard::backupFolder());
}

// A host architecture, a language and the note expected for that pair. The note holds UTF-8 text.
struct HostCase {
    const char* host;
    const char* language;
    const char* note;
};

class UniversalCardHostTest : public MainWindowFixture, public ::testing::WithParamInterface<HostCase> {};

TEST_P(UniversalCardHostTest, NamesTheHostInTheUniversalCard)
{
    ContentView& window = open(GetParam().host);
    // The language is set after the window has been opened, so the note must follow the current
    // language and not the one at opening.
    AppLanguage::set(QString::fromLatin1(GetParam().language));
    scan();
    EXPECT_EQ(window.applicationsView()->universalCard()->note()->text(), QString::fromUtf8(GetParam().note));
}

// The remaining pair, arm64 in German, is covered by the scan test above.
INSTANTIATE_TEST_SUITE_P(Hosts, UniversalCardHostTest, ::testing::Values(
    HostCase{"x86_64", "de", "Auf diesem Mac (Intel) kann die jeweils andere Architektur entfernt werden."},
    HostCase{"arm64", "en", "On this Mac (Apple silicon), the other architecture can be removed."},
    HostCase{"x86_64", "en", "On this Mac (Intel), the other architecture can be removed."}));

// While a cleanup runs the footer offers Cancel; here the one selected app never quits, so only the
// Cancel button ends the wait. Without windows to ask, the sheet says how open apps are ended.
class FooterCancelTest : public MainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // Adds the language to the file name, so that "cancelled-report" becomes
    // "cancelled-report-de.png" and the two runs do not overwrite each other. A failed assertion
    // here ends only this helper, not the test that called it.
    void save(const QImage& image, const std::string& name)
    {
        const fs::path file = renderingsFolder() / (name + "-" + std::string(GetParam()) + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }
};

TEST_P(FooterCancelTest, CancelInTheFooterStopsTheRunAndLeavesTheAppAlone)
{
    const bool english = std::string(GetParam()) == "en";
    AppLanguage::set(QString::fromLatin1(GetParam()));
    // Shared between the test and the coordinator made later, so the test can set up running apps
    // beforehand and read the quit requests afterwards.
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    ContentView::Options o = options("arm64");
    o.quitsThroughWindows = false;
    // The window gets its coordinator from this factory, which puts the fake runtime in place of
    // real processes. The parameter is the language for that run and hides the outer variable of
    // the same name.
    o.cleanup.makeCoordinator = [runtime](bool english) {
        return std::make_unique<CleanupAppLifecycle>(runtime, english, 5.0);
    };
    // Built by hand because the changed options have to be in place when the window is created.
    view = std::make_unique<ContentView>(o);
    view->resize(1040, 760);
    view->show();
    settle();
    ContentView& window = *view;
    EXPECT_FALSE(window.cancelButton()->isVisible());
    scan();
    const auto rows = rowsOf<AppRow>(window.applicationsView()->languagesCard());
    ASSERT_FALSE(rows.empty());
    const AppScan chosen = rows.front()->scan();
    // Set after the scan, since only then is it known which app the first row shows. The entry
    // uses that app's own path so that the cleanup recognises it as running. The process id is
    // looked for again among the quit requests.
    runtime->running = {{4242, std::nullopt, chosen.url, chosen.url / "Contents/MacOS/App", false}};
    rows.front()->selectionSwitch()->click();
    settle();

    window.cleanupButton()->click();
    settle();
    ASSERT_NE(window.confirmationSheet(), nullptr);
    const QString openApps = window.confirmationSheet()->openAppsLabel()->text();
    // The two variants share their beginning. With false, as here, the text goes on to name the
    // termination request, which the checks below confirm.
    EXPECT_EQ(openApps, CleanupAction::Confirmation::openApps(english, false));
    EXPECT_TRUE(openApps.contains(english ? "termination request" : "Beendigungsanforderung")) << openApps.toStdString();
    EXPECT_TRUE(openApps.startsWith(CleanupAction::Confirmation::openApps(english, true)));
    const fs::path sheetFile = renderingsFolder() / ("confirm-termination-request-" + std::string(GetParam()) + ".png");
    ASSERT_TRUE(window.confirmationSheet()->grab().save(QString::fromStdString(sheetFile.string())));
    window.confirmationSheet()->accept();
    settle();

    // The status names the app by its bundle name without the extension, so "Sample.app" appears
    // as "Sample".
    const QString quitting = QString::fromStdString(english ? "Quitting running app · " : "Beende laufende App · ")
        + QString::fromStdString(chosen.url.stem().string());
    // Waits for the stage at which the app is being asked to quit. A cancel before that would end
    // the run without a request, and the note and request checks below would not hold.
    ASSERT_TRUE(waitUntil([&] { return state().status() == quitting; }, 60s)) << state().status().toStdString();
    settle();
    QPushButton* cancel = window.cancelButton();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), english ? "Cancel" : "Abbrechen");
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
    // The footer is reached through the button's parent, so the picture shows the button among its
    // neighbours.
    QWidget* footer = cancel->parentWidget();
    const fs::path file = renderingsFolder() / ("footer-cancel-" + std::string(GetParam()) + ".png");
    ASSERT_TRUE(footer->grab().save(QString::fromStdString(file.string())));

    cancel->click();
    settle();
    EXPECT_FALSE(cancel->isEnabled()) << "pressed once; the run is ending";
    // Cancelling does not end the run on the spot. The app has already been asked to quit, so the
    // run first finishes waiting for it.
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 60s)) << "the app asked before the cancel is waited for as usual, no longer";
    settle();
    EXPECT_FALSE(cancel->isVisible());
    const TrimReport& report = *state().cleanupReport();
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.results[0].outcome, TrimResult::Outcome::skipped);
    // Asked before the cancel and never gone: waited for as usual, then named as still quitting.
    EXPECT_EQ(report.results[0].note, CleanupAppLifecycle::cancelledMessage(english) + " \u00B7 " +
                                          CleanupAppLifecycle::stillClosingMessage(english));
    // Looks for the process id set up above, which shows that the request reached this very app
    // before the cancel.
    EXPECT_TRUE(std::any_of(runtime->quitRequests.begin(), runtime->quitRequests.end(),
                            [](const FakeCleanupRuntime::QuitRequest& r) { return r.pid == 4242; }));
    EXPECT_EQ(runtime->running.size(), 1u) << "asked once, never forced";

    // The notice says the run was cancelled, and the report does not claim the untouched app lost
    // "0 bytes"; both name the measured total alike.
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), english ? "Cleanup cancelled" : "Bereinigung abgebrochen");
    // Taken while the notice is still open, since the picture is meant to show it in front of the
    // window.
    save(shotWithDialog(window, notice), "cancelled-notice");
    dismissNotice();
    settle();
    ReportCard* card = window.applicationsView()->reportCard();
    ASSERT_TRUE(card->isVisible());
    ASSERT_EQ(card->resultRows().size(), 1);
    // A skipped app was not changed, so its row claims no removed bytes, while the total below
    // still states a measured zero.
    EXPECT_FALSE(card->resultRows()[0].removed->isVisible());
    EXPECT_EQ(card->reductionLabel()->text(), english ? "App size reduced: 0 bytes" : "App-Größe reduziert: 0 Byte");
    // Scrolls the report into view, because the picture shows only the part of the window that is
    // visible.
    window.scrollArea()->ensureWidgetVisible(card, 0, 0);
    save(shot(window), "cancelled-report");
}

// The parameter is the language itself. It sets the wording the test expects as well as the ending
// of the picture names.
INSTANTIATE_TEST_SUITE_P(Languages, FooterCancelTest, ::testing::Values("de", "en"));

} // namespace
} // namespace mainwindow
