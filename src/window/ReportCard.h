#pragma once
#include "clean/TrimReport.h"
#include "window/Card.h"

#include <QList>

#include <filesystem>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SymbolLabel;

// The result of the last cleanup: counts, the measured reduction, one row per application with its
// outcome symbol, note and removed bytes, and the button that shows the backups.
class ReportCard : public Card {
    Q_OBJECT
public:
    explicit ReportCard(QWidget* parent = nullptr);

    void refresh(const TrimReport& report, bool english);

    // The default backup folder (BundleBackup::defaultRoot); empty without a home folder.
    static std::filesystem::path backupFolder();
    static QString outcomeSymbol(TrimResult::Outcome outcome);

    QLabel* countsLabel() const { return counts_; }
    QLabel* reductionLabel() const { return reduction_; }
    QLabel* incompleteLabel() const { return incomplete_; }
    QPushButton* backupsButton() const { return backups_; }
    // Per result: its symbol label, note and (when measured) removed-bytes line.
    struct ResultRow {
        SymbolLabel* title;
        QLabel* note;
        QLabel* removed;
    };
    const QList<ResultRow>& resultRows() const { return rows_; }

private:
    void rebuildRows(const TrimReport& report);

    SymbolLabel* heading_;
    QLabel* counts_;
    QLabel* reduction_;
    QLabel* measured_;
    QLabel* incomplete_;
    QVBoxLayout* rowLayout_;
    QList<QWidget*> rowWidgets_;
    QList<ResultRow> rows_;
    QPushButton* backups_;
    QLabel* reopen_;
};
