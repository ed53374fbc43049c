/*
 * Builds the main window once and refuses to quit or close it while the shared operation flag is
 * set. Requests arrive by three routes: the window's close event, a Quit event caught by the
 * application-wide filter, and the end of the desktop session. All three read the flag at that
 * moment, so no copy of it can go stale. A refused close or quit opens an alert, which closes when
 * the flag's change signal reports that nothing runs any more.
 */
#include "app/AppWindowDelegate.h"

#include "app/AppWindow.h"
#include "app/ClearGlassHosting.h"
#include "app/QuitRefusal.h"
#include "lifecycle/OperationFlag.h"
#include "platform/BWKProduct.h"
#include "updates/AppUpdates.h"
#include "window/GlassView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

namespace {

// The application menu sits where the sidebar leaves room above its content.
const QRect menuBarPlace(16, 18, 158, 28);

// The bar is a child of the window but not part of its layout, so its place is set by hand and it
// must be raised above the hosting view that fills the window.
void placeMenuBar(QWidget* window, QMenu* menu)
{
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(true);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; color: white; }"
                                      "QMenuBar::item { background: transparent; padding: 4px 8px; }"
                                      "QMenuBar::item:selected { background: rgba(255, 255, 255, 40); border-radius: 6px; }"));
    bar->addMenu(menu);
    bar->setGeometry(menuBarPlace);
    bar->raise();
}

} // namespace

AppWindowDelegate::AppWindowDelegate(ContentView::Options options, QMenu* applicationMenu, QObject* parent)
    : QObject(parent), options_(std::move(options)), applicationMenu_(applicationMenu)
{
    QApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
    // A filter on the application object sees the events of every object in the GUI thread, which
    // is why eventFilter tests `watched` first.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppWindowDelegate::commitData);
    connect(&OperationFlag::shared(), &OperationFlag::changed, this, [this] {
        if (refusal_ && !operationInProgress())
            refusal_->close();
    });
}

AppWindowDelegate::~AppWindowDelegate()
{
    qApp->removeEventFilter(this);
}

bool AppWindowDelegate::operationInProgress() const
{
    return OperationFlag::shared().running();
}

void AppWindowDelegate::launchFinished()
{
    // A second call changes nothing; the window is built once.
    if (window_)
        return;
    window_ = std::make_unique<AppWindow>(*this);
    AppWindow* window = window_.get();
    window->resize(initialSize);
    window->setWindowTitle(QString::fromLatin1(BWKProduct::name));
    GlassView::configureWindow(window);

    // The pointer does not own the view: adding it to the hosting view's layout makes it a child
    // there, and it is deleted with the window.
    content_ = new ContentView(options_);
    auto* hosting = new ClearGlassHosting<ContentView>(content_, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hosting);
    if (applicationMenu_)
        placeMenuBar(window, applicationMenu_);

    window->setMinimumSize(minimumContentSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), initialSize);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // Comes after sizing and centring, so that a missing or unusable saved frame leaves the
    // default place. On a free area of 1920 × 1080 at the origin, that default puts the top left
    // corner at 440, 160.
    window->restoreFrame();
    if (options_.updates)
        options_.updates->driver().setMainWindow(window);

    window->show();
    window->raise();
    window->activateWindow();
}

bool AppWindowDelegate::shouldTerminate() const
{
    return !operationInProgress();
}

bool AppWindowDelegate::windowShouldClose(QWidget*) const
{
    return !operationInProgress();
}

void AppWindowDelegate::windowWillClose(QWidget* window)
{
    if (window != window_.get() || operationInProgress())
        return;
    // Queued: the close that brought us here finishes before the application is asked to quit.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool AppWindowDelegate::reopen()
{
    if (window_) {
        if (window_->isMinimized())
            window_->showNormal();
        else
            window_->show();
        window_->raise();
        window_->activateWindow();
    }
    return true;
}

bool AppWindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Ignoring the event and returning true keeps it from QApplication, so the event loop goes on.
    if (watched == qApp && event->type() == QEvent::Quit && !shouldTerminate()) {
        event->ignore();
        explainRefusal();
        return true;
    }
    // Activating the program while its window is minimised brings the window back (the desktop's
    // counterpart of clicking the program in the dock).
    if (watched == qApp && event->type() == QEvent::ApplicationActivate && window_ && window_->isMinimized())
        reopen();
    return QObject::eventFilter(watched, event);
}

void AppWindowDelegate::explainRefusal()
{
    if (refusal_) {
        refusal_->raise();
        refusal_->activateWindow();
        return;
    }
    // Cleaning is tested before scanning, so if both states hold, the alert names the cleanup.
    QuitRefusal::Activity activity = QuitRefusal::Activity::other;
    if (content_ && content_->state().cleaning())
        activity = QuitRefusal::Activity::cleanup;
    else if (content_ && (content_->state().isScanning() || content_->state().busy()))
        activity = QuitRefusal::Activity::scan;
    // A hidden window is not used as parent; the alert is then application-modal and can still be
    // seen.
    refusal_ = QuitRefusal::show(window_ && window_->isVisible() ? window_.get() : nullptr, activity);
}

void AppWindowDelegate::commitData(QSessionManager& manager)
{
    // The session ending (logout, shutdown) asks to quit too; refuse while an operation runs.
    if (shouldTerminate() || !manager.allowsInteraction())
        return;
    manager.cancel();
    // Gives back the permission to interact that allowsInteraction obtained above.
    manager.release();
}
