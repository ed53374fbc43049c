#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

// The program's main window, for the small windows that belong to it (update panels, alerts): they
// are made transient for it and kept in front of it. The application shell names it once built.
class MainWindowAnchor : public QObject {
    Q_OBJECT
public:
    static MainWindowAnchor& instance();

    // The main window; null before it is built and after it is gone.
    static QWidget* window();
    static void set(QWidget* window);

signals:
    void changed(QWidget* window);

private:
    MainWindowAnchor() = default;
    QPointer<QWidget> window_;
};
