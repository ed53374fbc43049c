// "Show backups": the folder is shown by the desktop's file manager over D-Bus (a fake one on a
// private bus here), else by the desktop's handler for file addresses, else in an alert with its
// path and a copy button. The report card names the folder in a caption line.
#include "MainWindowFixture.h"

#include "support/PrivateSessionBus.h"
#include "window/ElidedLabel.h"
#include "window/FolderReveal.h"
#include "window/PathAlert.h"
#include "window/ReportCard.h"

#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

// A file manager as it answers on the bus: it remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId;
public slots:
    // Q_SCRIPTABLE is required: the object is registered with ExportScriptableSlots, and a slot
    // without the mark could not be called over the bus.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startup)
    {
        // Appends instead of replacing, so a second call would make the list longer and fail an
        // exact comparison.
        shown << uris;
        startupId = startup;
    }
};

namespace mainwindow {
namespace {

// Runs the window against a private bus and a recorded address handler, so no test touches the
// real desktop. A test chooses how far the chain gets: with registerFileManager the bus answers,
// without it the handler is asked, and with handlerAnswers false the alert is left. The choice has
// to be made before the click.
class BackupFolderTest : public MainWindowFixture {
protected:
    PrivateSessionBus bus;
    FakeFileManager fileManager;
    QList<QUrl> handlerCalls;
    bool handlerAnswers = true;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(bus.start());
        fs::create_directories(ReportCard::backupFolder());
    }

    void TearDown() override
    {
        // An alert is a child of the view, so open ones are closed and their events handled before
        // the base class takes its part down.
        for (PathAlert* alert : findAlerts())
            alert->close();
        settle();
        fs::remove_all(ReportCard::backupFolder());
        MainWindowFixture::TearDown();
    }

    static QList<PathAlert*> findAlerts()
    {
        QList<PathAlert*> alerts;
        // A dialog with a parent is still a top-level widget, so it is found here. The visibility
        // test leaves out alerts that are closed but not yet deleted.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<PathAlert*>(widget); alert && alert->isVisible())
                alerts << alert;
        return alerts;
    }

    void registerFileManager()
    {
        QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
        ASSERT_TRUE(service.isConnected());
        // The object is registered before the service name, so whoever sees the name on the bus
        // also finds the object behind it.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                           QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    ContentView& openWithReport()
    {
        ContentView::Options wired = options("arm64");
        wired.reveal.bus = [this] { return bus.connect(QStringLiteral("window")); };
        // Both handlerCalls and handlerAnswers are reached through the fixture when the handler
        // runs, so a test may still change the answer after the window is open.
        wired.reveal.openUrl = [this](const QUrl& url) {
            handlerCalls << url;
            return handlerAnswers;
        };
        view = std::make_unique<ContentView>(wired);
        view->resize(1040, 760);
        view->show();
        TrimReport report;
        // The backup flag is what makes the card show its line about the folder;
        // TheReportNamesTheBackupFolder turns it off again to see the line go.
        report.backup = true;
        report.results = {{"/Applications/A.app", "Alpha", TrimResult::Outcome::success, "Fertig.", 1000}};
        view->state().setCleanupReport(report);
        settle();
        return *view;
    }

    ReportCard* card() { return view->applicationsView()->reportCard(); }
};

TEST_F(BackupFolderTest, TheFileManagerOnTheBusShowsTheFolder)
{
    registerFileManager();
    openWithReport();
    ASSERT_TRUE(card()->backupsButton()->isVisible());
    card()->backupsButton()->click();
    // The click does not wait for the answer. The fake lives in this same thread, so the call
    // reaches it only while events are processed.
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The interface takes addresses, not paths, hence the file URL in its percent-encoded form.
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(ReportCard::backupFolder().string())).toString(QUrl::FullyEncoded)});
    // Something that must not happen cannot be waited for, so a fixed time is left in which a
    // mistaken second attempt would show.
    spin(200);
    EXPECT_TRUE(handlerCalls.isEmpty()) << "the file manager answered; nothing else is asked";
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST_F(BackupFolderTest, WithoutAFileManagerTheAddressHandlerOpensIt)
{
    // No file manager is registered, so its name has no owner on the private bus and the address
    // handler is next in line.
    openWithReport();
    card()->backupsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !handlerCalls.isEmpty(); }));
    EXPECT_EQ(handlerCalls.front(), QUrl::fromLocalFile(QString::fromStdString(ReportCard::backupFolder().string())));
    spin(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST_F(BackupFolderTest, WhenNothingAnswersAnAlertShowsThePathAndCopiesIt)
{
    handlerAnswers = false;
    // Set before the window opens, since the button text is compared in English below; the fixture
    // otherwise runs in German.
    AppLanguage::set("en");
    openWithReport();
    card()->backupsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !findAlerts().isEmpty(); }));
    PathAlert* alert = findAlerts().front();
    const QString path = QString::fromStdString(ReportCard::backupFolder().string());
    EXPECT_EQ(alert->pathLabel()->text(), path);
    EXPECT_EQ(alert->parentWidget(), view.get()) << "on the window the button belongs to";
    EXPECT_EQ(alert->copyButton()->text(), "Copy path");
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    // The handler was asked exactly once before the alert came up.
    EXPECT_EQ(handlerCalls.size(), 1);
    // Emptied first, so the path found afterwards can only come from the copy button.
    QGuiApplication::clipboard()->clear();
    alert->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    EXPECT_TRUE(alert->isVisible()) << "copying leaves the alert open";
    alert->okButton()->click();
    settle();
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST_F(BackupFolderTest, TheReportNamesTheBackupFolder)
{
    openWithReport();
    ASSERT_TRUE(card()->backupPathLabel()->isVisible());
    const QString path = QString::fromStdString(ReportCard::backupFolder().string());
    EXPECT_EQ(card()->backupPathLabel()->text(), "Sicherungen: " + path);
    // The card is already on screen: its text has to follow the new language without a new report.
    AppLanguage::set("en");
    settle();
    EXPECT_EQ(card()->backupPathLabel()->text(), "Backups: " + path);
    // Works on a copy with only the flag changed, so the line can disappear for no other reason;
    // the state learns of it through setCleanupReport.
    TrimReport without = *view->state().cleanupReport();
    without.backup = false;
    view->state().setCleanupReport(without);
    settle();
    EXPECT_FALSE(card()->backupPathLabel()->isVisible());
}

} // namespace
} // namespace mainwindow

#include "BackupFolderTest.moc"
