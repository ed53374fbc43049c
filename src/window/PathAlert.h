#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// Tells that a folder could not be opened and where it is: the path (selectable, line feeds shown
// as symbols) and a button that copies it to the clipboard. Window-modal on `window` when given.
class PathAlert : public QDialog {
    Q_OBJECT
public:
    // Opens the alert for `path` and returns it; it deletes itself when closed.
    static PathAlert* present(const QString& path, QWidget* window);

    const QString& path() const { return path_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* okButton() const { return ok_; }

private:
    PathAlert(const QString& path, QWidget* window);

    QString path_;
    QLabel* pathLabel_;
    QPushButton* copy_;
    QPushButton* ok_;
};
