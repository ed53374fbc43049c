#pragma once
#include "scan/AppScan.h"

#include <QList>
#include <QWidget>

#include <string>
#include <vector>

class ElidedLabel;
class QLabel;
class QVBoxLayout;

// The applications a scan could not fully check, each with its icon, name, path on one line and
// the first problem found, in the scanner's own words in the interface language (a system error's
// description reads the same in both). Shown under the scan card's line about them.
class ExcludedAppsList : public QWidget {
    Q_OBJECT
public:
    explicit ExcludedAppsList(QWidget* parent = nullptr);

    // Shows `apps` (each has at least one issue); rows are made anew only when the records change,
    // the problems re-worded in the current language every time.
    void refresh(const std::vector<AppScan>& apps);

    struct Row {
        QLabel* name;
        ElidedLabel* path;
        QLabel* issue;
    };
    const QList<Row>& rows() const { return rows_; }

private:
    void rebuild(const std::vector<AppScan>& apps);
    void reword(const std::vector<AppScan>& apps);

    QVBoxLayout* column_;
    std::vector<std::string> ids_;
    QList<QWidget*> rowWidgets_;
    QList<Row> rows_;
};
