#pragma once
#include "scan/AppScan.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QMenu;
class TrimWindowState;

// An ignored application: icon, name, path and what it offers (Universal, languages); its context
// menu includes it again.
class IgnoredAppRow : public QWidget {
    Q_OBJECT
public:
    IgnoredAppRow(TrimWindowState& state, AppScan scan, QWidget* parent = nullptr);

    void refresh();

    const AppScan& scan() const { return scan_; }
    // "Universal", " · " when both apply, then the languages in ascending order.
    QString offerText() const;
    QLabel* nameLabel() const { return name_; }
    QLabel* offerLabel() const { return offer_; }

    // The context menu as it is about to be shown; the caller owns it.
    QMenu* makeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TrimWindowState& state_;
    AppScan scan_;
    QLabel* name_;
    ElidedLabel* path_;
    QLabel* offer_;
};
