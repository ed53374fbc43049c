#pragma once
#include "clean/TrimReport.h"
#include "window/Card.h"
#include "window/FolderReveal.h"

#include <QList>

#include <filesystem>

class ElidedLabel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SymbolLabel;

// The result of the last cleanup: counts, the measured reduction, one row per application with its
// outcome symbol, note and removed bytes, and the button that shows the backups with the backup
// folder's path below it.
class ReportCard : public Card {
    Q_OBJECT
public:
    // `reveal`: how the backup folder is shown (the desktop's own ways by default).
    explicit ReportCard(FolderReveal::Options reveal = {}, QWidget* parent = nullptr);

    void refresh(const TrimReport& report, bool english);

    // The default backup folder (BundleBackup::defaultRoot); empty without a home folder.
    static std::filesystem::path backupFolder();
    static QString outcomeSymbol(TrimResult::Outcome outcome);

    QLabel* countsLabel() const { return counts_; }
    QLabel* reductionLabel() const { return reduction_; }
    QLabel* incompleteLabel() const { return incomplete_; }
    QPushButton* backupsButton() const { return backups_; }
    // "Sicherungen: <path>" / "Backups: <path>", shown with the button.
    ElidedLabel* backupPathLabel() const { return backupPath_; }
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
    FolderReveal::Options reveal_;
    QPushButton* backups_;
    ElidedLabel* backupPath_;
    QLabel* reopen_;
};
