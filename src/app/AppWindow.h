#pragma once
#include <QTimer>
#include <QWidget>

class AppWindowDelegate;

// The main window: a plain top-level window that asks its delegate before it closes and keeps its
// frame saved under "ParVELA-Glass-Window".
class AppWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "ParVELA-Glass-Window";

    explicit AppWindow(AppWindowDelegate& delegate);

    // Puts back the frame saved at an earlier launch; false when there is none or it is unusable.
    bool restoreFrame();
    void saveFrame() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppWindowDelegate& delegate_;
    QTimer saveTimer_;
};
