/*
 * Shows the closing notice of a run, one at a time, and carries out the restart it may offer.
 * present() builds the alert, records it in activeAlert_ and leaves the showing to
 * showWhenReady(), which runs from a timer and repeats while another sheet covers the chosen
 * window. When the alert is answered, finish() clears activeAlert_ and runs the restart callback
 * if that button was clicked. activeAlert_ is thus set from before the alert is visible until it
 * is answered, and a notice arriving in between is dropped. The failure alert of requestRestart()
 * is not recorded there and blocks no notice.
 */
#include "window/CleanupCompletionPresenter.h"

#include "platform/Errors.h"
#include "look/AlertLook.h"
#include "language/AppLanguage.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

// Marks the restart button, so showWhenReady() can find it among the alert's buttons without a
// button pointer being passed through the timer calls.
constexpr const char* restartButtonProperty = "parvelaRestartButton";

// Only the program's own window takes a notice. A dialog standing on its own (an update panel) or
// a tool window may be replaced or closed by its owner at any time, taking the notice with it unseen.
bool isMainWindow(const QWidget* widget)
{
    return widget && widget->windowType() == Qt::Window && !widget->inherits("QMenu");
}

// Dialogs opened modal for one window stand for its sheets.
bool isSheet(const QWidget* widget)
{
    // The test for a parent also lets sheetParent() and attachedSheet() follow parentWidget()
    // without a null check of their own.
    return widget->isWindow() && widget->windowModality() == Qt::WindowModal && widget->parentWidget();
}

QWidget* sheetParent(QWidget* window)
{
    // Climbs through stacked sheets: from a sheet on a sheet on the main window it takes two steps
    // and ends at the main window. Null stays null.
    while (window && isSheet(window))
        window = window->parentWidget()->window();
    return window;
}

// Top-level widgets in the order their windows were created.
QWidgetList windowsInOrder()
{
    QWidgetList ordered;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == handle)
                ordered << widget;
        }
    }
    // A widget has no window handle until its native window is created. Those the first pass could
    // not match are added at the end, so none is lost.
    for (QWidget* widget : widgets) {
        if (!ordered.contains(widget))
            ordered << widget;
    }
    return ordered;
}

} // namespace

CleanupCompletionPresenter& CleanupCompletionPresenter::shared()
{
    // Created on first use and not deleted, so no destructor runs during static teardown, when
    // QApplication may already be gone.
    static CleanupCompletionPresenter* presenter = new CleanupCompletionPresenter;
    return *presenter;
}

QWidget* CleanupCompletionPresenter::chooseWindow()
{
    if (QWidget* active = sheetParent(QApplication::activeWindow()); isMainWindow(active))
        return active;
    for (QWidget* widget : windowsInOrder()) {
        if (widget->isVisible() && isMainWindow(widget))
            return widget;
    }
    return nullptr;
}

QWidget* CleanupCompletionPresenter::attachedSheet(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Counts only sheets attached directly to `window`. A sheet on a sheet is not matched
        // itself, but the visible one beneath it is.
        if (widget != window && widget->isVisible() && isSheet(widget) && widget->parentWidget()->window() == window)
            return widget;
    }
    return nullptr;
}

void CleanupCompletionPresenter::present(const QString& title, const QString& message, const QString& later,
                                         const std::optional<QString>& restart, std::function<void()> onRestart)
{
    // The caller gets no sign that its notice was dropped; it has to compare activeAlert() before
    // and after the call.
    if (activeAlert_)
        return;

    auto* alert = new QMessageBox;
    alert->setText(title);
    alert->setInformativeText(message);
    // The title reads as a heading above the message, as in the platform's own alerts.
    if (auto* heading = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // The label is looked up by the object name Qt gives it internally. If it is not found,
        // the title simply keeps its normal weight.
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    const QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        alert->setIcon(QMessageBox::Information);
    else
        alert->setIconPixmap(appIcon.pixmap(64, 64));

    QPushButton* first = alert->addButton(later, QMessageBox::AcceptRole);
    alert->setDefaultButton(first);
    // Return and Escape both end at the first button, so neither key can choose the restart.
    alert->setEscapeButton(first);
    if (restart) {
        QPushButton* second = alert->addButton(*restart, QMessageBox::ActionRole);
        // Only an explicit click restarts: Return never reaches this button, even with focus on it.
        second->setAutoDefault(false);
        second->setDefault(false);
        second->setProperty(restartButtonProperty, true);
    }

    // Recorded before the timer runs, so a second present() in the same turn of the event loop is
    // already dropped.
    activeAlert_ = alert;
    QPointer<QWidget> window = chooseWindow();
    // The alert and the window may both be destroyed before the timer fires; guarded pointers turn
    // null instead of dangling.
    QPointer<QMessageBox> guarded = alert;
    QTimer::singleShot(0, this, [this, guarded, window, onRestart = std::move(onRestart)] {
        showWhenReady(guarded, window, onRestart);
    });
}

void CleanupCompletionPresenter::showWhenReady(QPointer<QMessageBox> alert, QPointer<QWidget> window,
                                               std::function<void()> onRestart)
{
    if (!alert || activeAlert_ != alert)
        return;
    // Asked again every 100 ms for as long as a sheet is attached, with no limit on the number of
    // tries. If the window is destroyed meanwhile, the pointer is null, the waiting ends and the
    // alert is shown application-modal.
    if (window && attachedSheet(window)) {
        QTimer::singleShot(sheetPollMilliseconds, this, [this, alert, window, onRestart = std::move(onRestart)] {
            showWhenReady(alert, window, onRestart);
        });
        return;
    }

    QAbstractButton* restartButton = nullptr;
    for (QAbstractButton* button : alert->buttons()) {
        if (button->property(restartButtonProperty).toBool())
            restartButton = button;
    }
    // Connected after the waiting is over, so repeated polls do not add further connections. The
    // raw pointer is valid in the handler because the alert itself is sending the signal.
    connect(alert, &QDialog::finished, this, [this, alert = alert.data(), restartButton, onRestart] {
        finish(alert, restartButton, onRestart);
    });

    if (window && window->isVisible()) {
        // setParent() replaces the window flags. Without Qt::Dialog among them the alert would be
        // embedded in the window as a plain child widget. Parent and modality are both set before
        // show(), since a new modality has no effect on a visible window.
        alert->setParent(window, alert->windowFlags() | Qt::Dialog);
        alert->setWindowModality(Qt::WindowModal);
        AlertLook::apply(alert);
        window->raise();
        window->activateWindow();
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        AlertLook::apply(alert);
    }
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void CleanupCompletionPresenter::finish(QMessageBox* alert, QAbstractButton* restartButton,
                                        const std::function<void()>& onRestart)
{
    const bool restartChosen = restartButton && alert->clickedButton() == restartButton;
    // Cleared before the restart callback runs, so code called from there sees no active notice
    // and may present a new one.
    if (activeAlert_ == alert)
        activeAlert_ = nullptr;
    // The alert is still emitting its finished signal, so it is deleted later rather than here.
    alert->deleteLater();
    if (restartChosen && onRestart)
        onRestart();
}

QMessageBox* CleanupCompletionPresenter::requestRestart(const SystemRestart::Send& send)
{
    const bool english = AppLanguage::english();
    try {
        // Failure is reported by exception: a normal return counts as delivered, and an exception
        // derived from std::exception becomes the alert below.
        SystemRestart::request(send ? send : SystemRestart::defaultSend(english));
        return nullptr;
    } catch (const std::exception& error) {
        auto* alert = new QMessageBox;
        // The alert deletes itself on closing, so the returned pointer is good only until then.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setIcon(QMessageBox::Warning);
        alert->setText(AppLanguage::choose(english, "Neustart konnte nicht gestartet werden",
                                           "Could not request restart"));
        alert->setInformativeText(AppLanguage::choose(english, "Bitte starte den Mac über das Apple-Menü neu. ",
                                                      "Please restart your Mac from the Apple menu. ") +
                                  QString::fromStdString(localizedDescription(error)));
        alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        alert->setWindowModality(Qt::ApplicationModal);
        AlertLook::apply(alert);
        alert->show();
        alert->activateWindow();
        return alert;
    }
}
