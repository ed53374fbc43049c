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
    // A long report shows its first rows and a button for the rest, so the scan card and the lists
    // below it stay within reach.
    static constexpr int collapsedRows = 3;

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
    // "Alle N Ergebnisse zeigen" / "Weniger zeigen" and the English twins; shown only for a long report.
    QPushButton* moreButton() const { return more_; }
    // Whether every result row is shown.
    bool expanded() const { return expanded_; }

private:
    void rebuildRows(const TrimReport& report);
    void showRows(bool english);

    SymbolLabel* heading_;
    QLabel* counts_;
    QLabel* reduction_;
    QLabel* measured_;
    QLabel* incomplete_;
    QVBoxLayout* rowLayout_;
    QList<QWidget*> rowWidgets_;
    QList<ResultRow> rows_;
    FolderReveal::Options reveal_;
    QPushButton* more_;
    bool expanded_ = false;
    QPushButton* backups_;
    ElidedLabel* backupPath_;
    QLabel* reopen_;
};
