#pragma once
#include "scan/AppScan.h"
#include "window/TrimWindowState.h"

#include <QString>
#include <QWidget>

class ElidedLabel;
class QCheckBox;
class QLabel;
class QMenu;

// One application offered for a cleanup: a switch, the bundle's icon, the name with the size that
// may be saved, the path shortened in the middle, the detail line and, when the seal keeps
// something, a line saying what. The switch follows the
// selection of the row's kind and changes it; the context menu ignores the application.
class AppRow : public QWidget {
    Q_OBJECT
public:
    AppRow(TrimWindowState& state, AppScan scan, RowKind kind, QWidget* parent = nullptr);

    // Texts in the current language, the switch from the current selection.
    void refresh();

    const AppScan& scan() const { return scan_; }
    RowKind kind() const { return kind_; }
    QCheckBox* selectionSwitch() const { return switch_; }
    QString sizeText() const;
    QString detailText() const;
    // That the signature was invalid before any change, and what stays for the signature's sake;
    // empty (and the line hidden) when neither applies.
    QString sealText() const;
    QLabel* sealLabel() const { return seal_; }
    // "updated — languages are back" when an update brought back what a cleanup removed; else hidden.
    QLabel* cameBackLabel() const { return cameBack_; }
    QLabel* nameLabel() const { return name_; }
    ElidedLabel* pathLabel() const { return path_; }

    // The context menu as it is about to be shown; the caller owns it.
    QMenu* makeContextMenu();

    // A per-application size the way the platform's byte-count formatter writes it.
    static QString formattedSize(std::int64_t bytes, bool english);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TrimWindowState& state_;
    AppScan scan_;
    RowKind kind_;
    QCheckBox* switch_;
    QLabel* name_;
    QLabel* size_;
    ElidedLabel* path_;
    QLabel* detail_;
    QLabel* seal_;
    QLabel* cameBack_;
};

// Joins the names in ascending order with `separator`.
QString joinedSorted(const std::set<std::string>& names, const QString& separator);
