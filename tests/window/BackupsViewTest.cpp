// The backups page as a user works it: the list read from real backups (with and without a
// manifest), newest first with the total; deleting one and all older than 30 days through their
// sheets; restore refused while a scan runs and scan refused while a restore runs; the language
// switch; the notice about a cleanup that was cut off.
#include "BackupsFixture.h"

#include "lifecycle/CleanupJournal.h"
#include "lifecycle/OperationFlag.h"
#include "platform/BundleExecutable.h"
#include "platform/ToolRunner.h"
#include "window/BackupTexts.h"
#include "window/ElidedLabel.h"
#include "window/ScanCard.h"
#include "window/SymbolLabel.h"

#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace mainwindow {
namespace {

// Adds nothing to the fixture except a suite name. GoogleTest builds a new object for each test,
// so `now` is taken once per test. It serves both as the reference for the backup ages and as the
// page's clock, so a slow run cannot make a backup older.
class BackupsViewTest : public BackupsFixture {};

// Reads the labels in page order, so one comparison with a vector checks the wording, the order
// and the number of rows together.
std::vector<std::string> rowNames(BackupsView& view)
{
    std::vector<std::string> names;
    for (BackupRow* row : view.rows())
        names.push_back(row->nameLabel()->text().toStdString());
    return names;
}

// Finds a row by its backup folder, because several backups can carry the same app name. The
// result is nullptr when the page does not list that folder, so the list has to be loaded before a
// caller uses the row.
BackupRow* rowOf(BackupsView& view, const fs::path& folder)
{
    for (BackupRow* row : view.rows())
        if (row->entry().folder == folder)
            return row;
    return nullptr;
}

// The backups are made out of order, at 40, 0.5 and 10 days, so neither the order of creation nor
// that of the apps gives the expected list by accident.
TEST_F(BackupsViewTest, ListsEveryBackupNewestFirstWithItsOriginTimeSizeAndTheTotal)
{
    const auto apps = sampleApps();
    // Three different apps are indexed below; the assertion stops the test before an index could
    // run past the end.
    ASSERT_GE(apps.size(), 3u);
    backUp(apps[0], 40, "Oldest");
    const auto newest = backUp(apps[1], 0.5, "Newest");
    backUp(apps[2], 10, "Middle");
    // An older backup without a manifest: the bundle itself, named after it and its time.
    const fs::path unrecorded = backupRoot / (apps[0].filename().string() + "-2020-03-14T09-26-53Z");
    // Copied with cp instead of through BundleBackup, so no manifest is written. The name and the
    // time can then come only from the folder name. The -a option keeps links, modes and times of
    // the bundle.
    const auto copied = ToolRunner::runUndecoded("/bin/cp", {"-a", apps[0].string(), unrecorded.string()});
    ASSERT_TRUE(copied.status && *copied.status == 0) << copied.output;

    ContentView& window = openWindow();
    openBackups();
    EXPECT_TRUE(window.backupsEntry()->isSelected());
    EXPECT_FALSE(window.applicationsEntry()->isSelected());
    EXPECT_EQ(window.titleLabel()->text(), "Sicherungen");
    EXPECT_FALSE(window.cleanupButton()->isVisible());
    EXPECT_FALSE(backups().emptyCard()->isVisible());

    ASSERT_EQ(backups().rows().size(), 4);
    // The copy without a manifest shows the app's name without ".app" and the time stamp. Its
    // stamp from 2020 places it behind the backup that is 40 days old.
    EXPECT_EQ(rowNames(backups()), (std::vector<std::string>{"Newest", "Middle", "Oldest", apps[0].stem().string()}));

    BackupRow* first = backups().rows().front();
    EXPECT_EQ(first->entry().folder, newest.folder);
    // backUp() hands the canonical path to the backup, so the origin is compared in that form; a
    // temporary folder reached through a link would otherwise not match.
    EXPECT_EQ(first->originLabel()->text().toStdString(), fs::canonical(apps[1]).string());
    EXPECT_EQ(first->detailsLabel()->text(),
              BackupTexts::when(first->entry().created, false) + " · " + TrimWindowState::bytes(std::int64_t(first->entry().bytes), false));
    // Without this check, sizes of zero would satisfy both the details text above and the total
    // below, since both expectations are built from the entries themselves.
    EXPECT_GT(first->entry().bytes, 0u);
    EXPECT_TRUE(first->restoreButton()->isEnabled());

    BackupRow* old = backups().rows().back();
    EXPECT_EQ(old->originLabel()->text(), "Ursprünglicher Ort nicht gespeichert");
    EXPECT_FALSE(old->restoreButton()->isEnabled()) << "without its place it cannot be put back";
    EXPECT_TRUE(old->deleteButton()->isEnabled());

    // Adds up the sizes held by the rows, so the card's total has to agree with the list beside it
    // and not with a separate measurement.
    std::uint64_t sum = 0;
    for (BackupRow* row : backups().rows())
        sum += row->entry().bytes;
    EXPECT_EQ(backups().totalCard()->totalLabel()->text(),
              "4 Sicherungen belegen " + TrimWindowState::bytes(std::int64_t(sum), false) + " (gemessene Dateigrößen).");
    // Two are older than 30 days.
    EXPECT_TRUE(backups().totalCard()->deleteOlderButton()->isEnabled());
}

TEST_F(BackupsViewTest, WithoutBackupsThePageSaysSoAndOffersNothingToDelete)
{
    ContentView& window = openWindow();
    openBackups();
    EXPECT_TRUE(backups().emptyCard()->isVisible());
    EXPECT_FALSE(backups().listCard()->isVisible());
    EXPECT_EQ(backups().totalCard()->totalLabel()->text(), "Keine Sicherungen vorhanden.");
    EXPECT_FALSE(backups().totalCard()->deleteOlderButton()->isEnabled());

    // The page reads the folder again each time it opens.
    backUp(sampleApps()[0], 1);
    // The new backup is made while the page is already open, so the test leaves the page and comes
    // back. The single row expected afterwards shows that opening reads the folder anew.
    window.applicationsEntry()->click();
    settle();
    EXPECT_FALSE(backups().isVisible());
    openBackups();
    EXPECT_EQ(backups().rows().size(), 1);
    EXPECT_FALSE(backups().emptyCard()->isVisible());
}

// Two backups of different apps are made, so that deleting the wrong one, or both, would show. The
// first pass cancels the sheet and the second confirms it.
TEST_F(BackupsViewTest, DeleteAsksFirstThenRemovesOnlyThatFolderAndTellsTheFreeSpace)
{
    const auto apps = sampleApps();
    const auto keep = backUp(apps[0], 2);
    const auto drop = backUp(apps[1], 1);
    openWindow();
    openBackups();

    // Cancel changes nothing.
    rowOf(backups(), drop.folder)->deleteButton()->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    // backUp() got no name of its own here, so the backup is called after the app's folder without
    // its extension.
    EXPECT_EQ(sheet->titleLabel()->text(), "Sicherung von „" + QString::fromStdString(apps[1].stem().string()) + "“ löschen?");
    sheet->cancelButton()->click();
    settle();
    EXPECT_EQ(backups().sheet(), nullptr);
    EXPECT_TRUE(fs::exists(drop.folder));

    rowOf(backups(), drop.folder)->deleteButton()->click();
    confirmAndWait();
    EXPECT_FALSE(fs::exists(drop.folder));
    // Looks inside the kept copy, since a backup folder that survived with its contents gone would
    // pass a plain existence check.
    EXPECT_TRUE(fs::exists(keep.copy / "Contents"));
    EXPECT_TRUE(fs::exists(apps[1] / "Contents")) << "the installed app stays";
    ASSERT_EQ(backups().rows().size(), 1);
    EXPECT_EQ(backups().rows().front()->entry().folder, keep.folder);
    const QString status = state().status();
    // The amount of free space differs from machine to machine, so only the fixed start and end of
    // the status are compared.
    EXPECT_TRUE(status.startsWith("Sicherung gelöscht · ")) << status.toStdString();
    EXPECT_TRUE(status.endsWith(" frei")) << status.toStdString();
}

// The ages 30.5 and 29.5 lie half a day on either side of the limit, and 45 and 0.1 lie far from
// it. The expected result is that the first two pairs of digits decide: 45 and 30.5 go, 29.5 and
// 0.1 stay. The sample folder has to hold at least four apps.
TEST_F(BackupsViewTest, DeleteAllOlderThanThirtyDaysTakesExactlyThoseAfterItsSheet)
{
    const auto apps = sampleApps();
    const auto old1 = backUp(apps[0], 45);
    const auto old2 = backUp(apps[1], 30.5);
    const auto young1 = backUp(apps[2], 29.5);
    const auto young2 = backUp(apps[3], 0.1);
    openWindow();
    openBackups();

    QPushButton* button = backups().totalCard()->deleteOlderButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), BackupSheet::Kind::removeOlder);
    ASSERT_EQ(sheet->entries().size(), 2u);
    // The text goes on with a measured size, so the comparison stops at the opening bracket.
    EXPECT_TRUE(sheet->summaryLabel()->text().startsWith("2 Sicherungen (")) << sheet->summaryLabel()->text().toStdString();
    EXPECT_EQ(sheet->confirmButton()->text(), "Alle löschen");
    // The sheet is already open, so the wait for it inside the helper ends at once. The helper
    // counts list loads from just before its click, which makes the rows read below those from
    // after the deletion.
    confirmAndWait();

    EXPECT_FALSE(fs::exists(old1.folder));
    EXPECT_FALSE(fs::exists(old2.folder));
    EXPECT_TRUE(fs::exists(young1.folder));
    EXPECT_TRUE(fs::exists(young2.folder));
    EXPECT_EQ(backups().rows().size(), 2);
    EXPECT_TRUE(state().status().startsWith("2 Sicherungen gelöscht · ")) << state().status().toStdString();
    EXPECT_FALSE(backups().totalCard()->deleteOlderButton()->isEnabled()) << "nothing older is left";
}

// Covers both directions in one window: first a scan blocks the restore, then a restore blocks the
// scan. The scan made in the first half also supplies the old record that the restore has to
// replace in the second.
TEST_F(BackupsViewTest, RestoreIsRefusedWhileAScanRunsAndAScanWhileARestoreRuns)
{
    const auto apps = sampleApps();
    backUp(apps[0], 1);
    ContentView& window = openWindow();
    openBackups();
    BackupRow* row = backups().rows().front();
    ASSERT_TRUE(row->restoreButton()->isEnabled());
    // The bundle folder's own modification time moves when an entry directly in it is added,
    // removed or renamed, so an equal value after the scan speaks against a restore having worked
    // on it.
    const auto before = fs::last_write_time(apps[0]);

    clickScan();
    ASSERT_TRUE(state().busy());
    settle();
    EXPECT_FALSE(row->restoreButton()->isEnabled());
    EXPECT_FALSE(row->deleteButton()->isEnabled());
    // Even a sheet answered as the scan began is refused, and nothing is touched.
    backups().restore(row->entry());
    // Calling restore() directly goes past the disabled button, so this status shows that the page
    // itself checks for a running operation.
    EXPECT_EQ(state().status(), "Während eines Scans oder einer Bereinigung kann nichts wiederhergestellt werden.");
    EXPECT_FALSE(backups().restoring());
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
    dismissNotice();
    settle();
    EXPECT_EQ(fs::last_write_time(apps[0]), before);
    EXPECT_TRUE(backups().rows().front()->restoreButton()->isEnabled());
    // Searches the list afresh on each call, because the pointer refers into the state's scans and
    // must not be kept once that list changes. For the same reason the id is copied into a string
    // below.
    const auto scanned = [&]() -> const AppScan* {
        for (const AppScan& scan : state().scans())
            if (scan.url == apps[0])
                return &scan;
        return nullptr;
    };
    ASSERT_NE(scanned(), nullptr);
    const std::string scannedId = scanned()->id;
    const std::size_t scanCount = state().scans().size();

    // While a restore runs the window is busy: no scan, no cleanup, no second restore.
    const QString name = QString::fromStdString(backups().rows().front()->entry().name);
    // From the click on the confirm button to the busy checks nothing waits on the event loop, so
    // the restore has to raise its flags within the click itself.
    backups().rows().front()->restoreButton()->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), BackupSheet::Kind::restore);
    sheet->confirmButton()->click();
    EXPECT_TRUE(backups().restoring());
    EXPECT_TRUE(state().busy());
    EXPECT_TRUE(OperationFlag::shared().running());
    // Over on the applications page, as a user would go to start a scan.
    window.applicationsEntry()->click();
    window.refresh();
    EXPECT_FALSE(window.applicationsView()->scanCard()->scanButton()->isEnabled());
    EXPECT_FALSE(window.cleanupButton()->isEnabled());
    // busy() is already true because of the restore and would say nothing about a scan, so
    // isScanning() is the value that tells whether the click started one.
    clickScan();
    EXPECT_FALSE(state().isScanning());
    ASSERT_TRUE(waitUntil([&] { return !backups().restoring(); }, 180s));
    EXPECT_FALSE(state().busy());
    EXPECT_FALSE(OperationFlag::shared().running());
    EXPECT_TRUE(state().status().startsWith("„" + name + "“ wiederhergestellt; Signatur gültig.")) << state().status().toStdString();
    // The applications view shows the restored bundle from its fresh scan, in place of the old record.
    EXPECT_EQ(state().scans().size(), scanCount);
    // The fresh scan may name the bundle by its canonical path while the first one used the path
    // as listed. Comparing canonical forms counts both, so a second record for the same app would
    // give 2.
    std::size_t records = 0;
    for (const AppScan& scan : state().scans())
        records += fs::weakly_canonical(scan.url) == fs::canonical(apps[0]) ? 1 : 0;
    EXPECT_EQ(records, 1u);
    // The same number of scans could also mean that the old record was left alone; its id being
    // gone shows that it was replaced.
    EXPECT_TRUE(std::none_of(state().scans().begin(), state().scans().end(),
                             [&](const AppScan& scan) { return scan.id == scannedId; }));
}

// The sheet stays open across the switch, so its texts have to be renewed in place. The same row
// and sheet pointers are read before and after, which means a switch must not rebuild these
// widgets.
TEST_F(BackupsViewTest, LanguageSwitchRewordsThePageItsRowsAndAnOpenSheet)
{
    const auto apps = sampleApps();
    backUp(apps[0], 1, "Sample");
    ContentView& window = openWindow();
    openBackups();
    BackupRow* row = backups().rows().front();
    row->restoreButton()->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "„Sample“ wiederherstellen?");
    EXPECT_EQ(sheet->confirmButton()->text(), "Wiederherstellen");

    AppLanguage::set(QStringLiteral("en"));
    settle();
    EXPECT_EQ(window.backupsEntry()->text(), "Backups");
    EXPECT_EQ(window.titleLabel()->text(), "Backups");
    EXPECT_EQ(row->restoreButton()->text(), "Restore…");
    EXPECT_EQ(row->deleteButton()->text(), "Delete…");
    EXPECT_EQ(backups().totalCard()->deleteOlderButton()->text(), "Delete all older than 30 days…");
    EXPECT_TRUE(backups().totalCard()->totalLabel()->text().startsWith("1 backup uses "));
    // Compares only the start of the details, where the time stands; the measured size comes after
    // it.
    EXPECT_EQ(row->detailsLabel()->text().left(3), BackupTexts::when(row->entry().created, true).left(3));
    EXPECT_EQ(sheet->titleLabel()->text(), "Restore “Sample”?");
    EXPECT_EQ(sheet->confirmButton()->text(), "Restore");
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    EXPECT_TRUE(sheet->summaryLabel()->text().startsWith("The backup from ")) << sheet->summaryLabel()->text().toStdString();
    sheet->cancelButton()->click();
    settle();
    EXPECT_TRUE(fs::exists(row->entry().folder));
}

// A journal as a cleanup cut off after its backups leaves it in the journals folder: every bundle
// begun, none finished.
fs::path writeJournal(const fs::path& folder, const std::vector<fs::path>& bundles, const std::vector<fs::path>& backups,
                      std::chrono::system_clock::time_point started)
{
    // Leaves `finished` and `backupBundles` empty, so a reader of this record learns the backup
    // folders from `backups` alone. The returned path lets the test see when the journal is
    // removed.
    CleanupJournal::Record record;
    record.started = started;
    record.bundles = bundles;
    record.begun.insert(bundles.begin(), bundles.end());
    record.backups = backups;
    return CleanupJournal::create(folder, record);
}

TEST_F(BackupsViewTest, JournalOfACutOffCleanupAnnouncesItAndLeadsToItsMarkedBackups)
{
    const auto apps = sampleApps();
    // Enough rows that the marked one starts out of sight.
    for (std::size_t i = 0; i < 8; ++i)
        backUp(apps[i % apps.size()], 2 + double(i));
    // The eight backups above are 2 to 9 days old, so this one, at 20 days, is the last of nine
    // rows. One of the eight is also of apps[1], which is why marking by app name would mark too
    // many.
    const auto cut = backUp(apps[1], 20);
    // The second bundle has markup in its name to test how the notice shows it. The journal's
    // start, an hour ago, is far from the backup's age, so the mark has to follow the listed
    // folder.
    const fs::path written = writeJournal(journal, {fs::canonical(apps[1]), "/Applications/<b>Bold.app"}, {cut.folder},
                                          now - std::chrono::hours(1));

    ContentView& window = openWindow();
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Bereinigung unterbrochen");
    EXPECT_TRUE(notice->informativeText().contains(QString::fromStdString(apps[1].stem().string())))
        << notice->informativeText().toStdString();
    // Reads the label inside the message box that Qt fills with the informative text. With
    // automatic format detection, "<b>Bold" could be taken for rich text and lose its tag, hence
    // the check for plain text.
    auto* message = notice->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->text().contains(QString::fromStdString(apps[1].stem().string()) +
                                         ", <b>Bold wurden gerade geändert und sind womöglich nur zum Teil bereinigt."))
        << message->text().toStdString();
    EXPECT_TRUE(fs::exists(written)) << "kept until the notice is answered";
    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().front()->text(), "Sicherungen ansehen");
    notice->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] { return CleanupCompletionPresenter::shared().activeAlert() == nullptr; }));

    // The journal goes once the notice is answered; left in place, it would bring the same notice
    // at the next start.
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(state().page(), WindowPage::backups);
    ASSERT_TRUE(waitUntil([&] { return !backups().loading() && !backups().rows().empty(); }));
    settle();
    BackupRow* marked = rowOf(backups(), cut.folder);
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->isMarked());
    EXPECT_TRUE(marked->markLabel()->isVisible());
    EXPECT_EQ(marked->markLabel()->text(), "Bereinigung unterbrochen");
    // Only the backup that run made; earlier backups of the same app are not its doing.
    for (BackupRow* row : backups().rows())
        EXPECT_EQ(row->isMarked(), row == marked) << row->entry().folder;
    // The marked row is in sight.
    QWidget* viewport = window.scrollArea()->viewport();
    // Maps the row into the coordinates of the visible area, so the check asks for the whole row
    // and not just an edge of it. The scroll bar's value above zero then shows that the page had
    // to scroll to get there.
    const QRect shown(marked->mapTo(viewport, QPoint(0, 0)), marked->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << shown.y() << " of " << viewport->height();
    EXPECT_GT(window.scrollArea()->verticalScrollBar()->value(), 0);
}

// A restore that fails (here: a backup that lost its main program) is told in a notice with its
// reason, and the status line's dot turns red until the next status.
TEST_F(BackupsViewTest, AFailedRestoreIsAnnouncedWithItsReasonAndMarkedRed)
{
    const auto apps = sampleApps();
    const auto made = backUp(apps[0], 1);
    // Takes the program out of the backup's copy and leaves the installed app alone, so the
    // restore finds its source incomplete.
    const auto program = BundleExecutable::mainExecutable(made.copy);
    ASSERT_TRUE(program);
    fs::remove(*program);
    ContentView& window = openWindow();
    openBackups();
    // Reads the painted pixel at the dot's centre, so the test judges the colour on screen and not
    // a style setting.
    const auto dotColour = [&] {
        return window.readyDot()->grab().toImage().pixelColor(window.readyDot()->rect().center());
    };
    EXPECT_GT(dotColour().green(), dotColour().red()) << "green before";

    backups().rows().front()->restoreButton()->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmButton()->click();
    // A failed restore has to end the restoring state as a successful one does; otherwise this
    // wait would run into its limit.
    ASSERT_TRUE(waitUntil([&] { return !backups().restoring(); }, 180s));
    settle();

    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr) << "not just a status line";
    EXPECT_EQ(notice->text(), "Wiederherstellung fehlgeschlagen");
    const QString why = "wurde nicht wiederhergestellt: Die Sicherung ist nicht mehr vollständig; nichts wurde geändert.";
    EXPECT_TRUE(notice->informativeText().contains(why)) << notice->informativeText().toStdString();
    EXPECT_TRUE(state().status().contains(why));
    EXPECT_TRUE(state().statusFailed());
    const QColor red = dotColour();
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 120) << "a red state, not the green dot";
    // Taken while the notice is still open, because the picture shows the window and the notice
    // together.
    EXPECT_TRUE(shotWithDialog(window, notice).save(QString::fromStdString((renderingsFolder("backups") / "restore-failed.png").string())));
    EXPECT_TRUE(dismissNotice());

    state().setStatus("Bereit");
    settle();
    EXPECT_FALSE(state().statusFailed());
    EXPECT_GT(dotColour().green(), dotColour().red()) << "green again with the next status";
}

// Counterpart of the journal test: with no journal written, the window starts on the applications
// page and no alert is active.
TEST_F(BackupsViewTest, NoJournalNoNotice)
{
    openWindow();
    settle();
    EXPECT_EQ(CleanupCompletionPresenter::shared().activeAlert(), nullptr);
    EXPECT_EQ(state().page(), WindowPage::applications);
}

} // namespace
} // namespace mainwindow
