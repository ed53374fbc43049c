#pragma once
#include "window/FolderReveal.h"
#include "window/ScanAction.h"

#include <QWidget>

#include <functional>
#include <string>

class AppListCard;
class Card;
class QLabel;
class ReportCard;
class ScanCard;
class SelectionCard;
class TrimWindowState;

// The applications view: the report of the last cleanup, the scan card, the selection card and,
// after a scan, the languages, Universal, retained, languages-kept and ignored lists (or, before the first scan,
// the hint). Shows the window state as it is at each refresh.
class ApplicationsView : public QWidget {
    Q_OBJECT
public:
    using HostSource = std::function<std::string()>;

    ApplicationsView(TrimWindowState& state, ScanAction::Options scanOptions, HostSource host,
                     FolderReveal::Options reveal = {}, QWidget* parent = nullptr);

    void refresh();

    // Where `card` (one of the cards here) stands in this view once the layout has settled at the
    // view's present width: the heights the shown cards above it ask for, with the spacing. Right
    // after a change the geometry can still be off: a wrapped text's new height reaches its card
    // only a layout pass later.
    int settledTop(const QWidget* card) const;

    ReportCard* reportCard() const { return report_; }
    ScanCard* scanCard() const { return scan_; }
    SelectionCard* selectionCard() const { return selection_; }
    AppListCard* languagesCard() const { return languages_; }
    AppListCard* universalCard() const { return universal_; }
    AppListCard* retainedCard() const { return retained_; }
    AppListCard* languagesKeptCard() const { return languagesKept_; }
    AppListCard* ignoredCard() const { return ignored_; }
    Card* hintCard() const { return hint_; }

private:
    void startScan();

    TrimWindowState& state_;
    ScanAction::Options scanOptions_;
    HostSource host_;
    ReportCard* report_;
    ScanCard* scan_;
    SelectionCard* selection_;
    AppListCard* languages_;
    AppListCard* universal_;
    AppListCard* retained_;
    AppListCard* languagesKept_;
    AppListCard* ignored_;
    Card* hint_;
    QLabel* hintText_;
};
