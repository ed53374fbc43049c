#pragma once
#include "window/ContentView.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class AppWindow;
class QMenu;
class QSessionManager;

// Builds the one main window when launching has finished and decides when the program may quit and
// when the window may close: never while a scan or cleanup runs (`operationInProgress`), always
// otherwise; a refusal is explained in a short alert. Closing the main window quits the program.
// GUI thread only.
class AppWindowDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr QSize initialSize{1040, 760};
    static constexpr QSize minimumContentSize{1000, 680};

    // `applicationMenu` (optional) is placed in the window's menu bar; the panels of the update
    // controller in `options.updates` (when given) belong to the window once it is built.
    explicit AppWindowDelegate(ContentView::Options options = {}, QMenu* applicationMenu = nullptr,
                               QObject* parent = nullptr);
    ~AppWindowDelegate() override;

    // Builds, configures and shows the main window (centred at 1040 × 760, or where it was left).
    void launchFinished();

    // The rules, read at the moment of each request.
    bool shouldTerminate() const;
    bool windowShouldClose(QWidget* window) const;
    void windowWillClose(QWidget* window);
    bool shouldTerminateAfterLastWindowClosed() const { return true; }
    // Brings the main window (if any) back and to the front, makes it key; answers yes.
    bool reopen();
    // Says why a quit or close was refused (what still runs) in a short alert; while it is open,
    // a further refusal brings it to the front instead of adding another. It closes itself when
    // the operation ends.
    void explainRefusal();
    QMessageBox* refusalAlert() const { return refusal_; }

    AppWindow* window() const { return window_.get(); }
    ContentView* contentView() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool operationInProgress() const;
    void commitData(QSessionManager& manager);

    ContentView::Options options_;
    QPointer<QMenu> applicationMenu_;
    std::unique_ptr<AppWindow> window_;
    ContentView* content_ = nullptr;
    QPointer<QMessageBox> refusal_;
};
