// Renders the backups page in German and in English into <build>/renderings/backups/ to be looked
// at: empty, with rows (one marked by a cut-off cleanup), the restore and the two delete sheets,
// and the notice at start. The backups live in "~/Parvela Backups" and name "/Applications" as
// their origin, so no temporary path shows (the README's picture is one of these).
#include "BackupsFixture.h"

#include "lifecycle/CleanupJournal.h"
#include <QScrollBar>

#include <QMessageBox>

#include <fstream>
#include <sstream>

namespace mainwindow {
namespace {

class BackupsRenderingTest : public BackupsFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        BackupsFixture::SetUp();
        backupRoot = fs::path(std::getenv("HOME")) / "Parvela Backups";
        fs::remove_all(backupRoot);
    }

    void TearDown() override
    {
        BackupsFixture::TearDown();
        fs::remove_all(backupRoot);
    }

    void save(const QImage& image, const std::string& name)
    {
        const fs::path file = renderingsFolder("backups") / (std::string(GetParam()) + "-" + name + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }

    // The window with the page's sheet hanging from its top, as the window system shows it.
    QImage shotWithSheet(ContentView& window, QWidget* sheet)
    {
        QImage image = shot(window);
        QPainter painter(&image);
        sheet->render(&painter, QPoint(shotMargin + (window.width() - sheet->width()) / 2, shotMargin + 40), QRegion(),
                      QWidget::DrawChildren);
        return image;
    }

    // A backup of the sample app `name` whose manifest says it came from /home/demo/Applications.
    BundleBackup::Made demoBackup(const std::string& name, double days)
    {
        const auto made = backUp(applications / (name + ".app"), days, name);
        const fs::path manifest = made.folder / BundleBackup::manifestName;
        std::ifstream in(manifest);
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        const std::string origin = fs::canonical(applications / (name + ".app")).string();
        const auto at = xml.find(origin);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            xml.replace(at, origin.size(), "/home/demo/Applications/" + name + ".app");
        std::ofstream(manifest, std::ios::trunc) << xml;
        return made;
    }
};

TEST_P(BackupsRenderingTest, RendersThePageItsSheetsAndTheNotice)
{
    AppLanguage::set(QString::fromLatin1(GetParam()));
    ContentView& window = openWindow({1040, 760});
    openBackups();
    save(shot(window), "1-empty");

    demoBackup("Lumen Reader 7", 0.2);
    demoBackup("Opal Photos 9", 3);
    const auto cut = demoBackup("Basalt Draw 8", 12);
    demoBackup("Opal Photos 9", 41);
    demoBackup("Lumen Reader 7", 64);
    // Cut off while it changed Basalt Draw: Opal Photos had finished, Lumen Reader was not reached.
    const fs::path basalt = "/home/demo/Applications/Basalt Draw 8.app", opal = "/Applications/Opal Photos 9.app";
    CleanupJournal::Record record;
    record.started = now - std::chrono::hours(12 * 24);
    record.bundles = {opal, basalt, "/Applications/Lumen Reader 7.app"};
    record.finished = {opal};
    record.begun = {opal, basalt};
    record.backups = {cut.folder};
    record.backupBundles = {{cut.folder, basalt}};
    CleanupJournal::create(journal, record);

    window.close();
    view.reset();
    ContentView& reopened = openWindow({1040, 760});
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    save(shotWithDialog(reopened, notice), "6-journal-notice");
    notice->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] { return CleanupCompletionPresenter::shared().activeAlert() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !backups().loading() && backups().rows().size() == 5; }));
    settle();
    reopened.scrollArea()->verticalScrollBar()->setValue(0);
    save(shot(reopened), "2-list");

    backups().rows().front()->restoreButton()->click();
    BackupSheet* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    save(shotWithSheet(reopened, sheet), "3-restore-sheet");
    sheet->reject();
    settle();

    backups().rows()[1]->deleteButton()->click();
    sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    save(shotWithSheet(reopened, sheet), "4-delete-sheet");
    sheet->reject();
    settle();

    backups().totalCard()->deleteOlderButton()->click();
    sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    save(shotWithSheet(reopened, sheet), "5-delete-older-sheet");
    sheet->reject();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, BackupsRenderingTest, ::testing::Values("de", "en"));

} // namespace
} // namespace mainwindow
