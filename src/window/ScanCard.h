#pragma once
#include "scan/AppScan.h"
#include "window/Card.h"

#include <vector>

class ExcludedAppsList;
class QLabel;
class QProgressBar;
class QPushButton;
class SymbolLabel;

// The scan card: heading with the scan button, the three counts, the progress bar while a scan
// runs and the line about bundles that could not be fully scanned, which opens the list of those
// bundles with the problem found in each.
class ScanCard : public Card {
    Q_OBJECT
public:
    struct Counts {
        std::size_t apps = 0, languageApps = 0, universalApps = 0;
        int issues = 0;
    };

    explicit ScanCard(QWidget* parent = nullptr);

    // `excluded`: the records with issues, in scan order (their number is `counts.issues`).
    void refresh(bool hasScanned, bool busy, bool scanning, double progress, const Counts& counts,
                 const std::vector<AppScan>& excluded = {});

    QPushButton* scanButton() const { return scan_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* issuesLabel() const { return issues_; }
    // Opens and closes the list of bundles with issues.
    QPushButton* issuesDisclosure() const { return disclosure_; }
    ExcludedAppsList* excludedList() const { return excluded_; }
    QLabel* appsCount() const { return apps_; }
    QLabel* languagesCount() const { return languages_; }
    QLabel* universalCount() const { return universal_; }

signals:
    void scanRequested();

private:
    QString disclosureText() const;

    SymbolLabel* heading_;
    QPushButton* scan_;
    QLabel* note_;
    QLabel* apps_;
    QLabel* languages_;
    QLabel* universal_;
    QProgressBar* progress_;
    QLabel* issues_;
    QPushButton* disclosure_;
    ExcludedAppsList* excluded_;
    bool expanded_ = false;
};
