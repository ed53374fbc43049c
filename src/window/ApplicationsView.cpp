/*
 * Stacks the cards of the applications page in one column and fills them from the shared
 * TrimWindowState. A click on the scan card travels through scanRequested to startScan(), which
 * hands the state to ScanAction; what the scan finds is read back from that same state by
 * refresh(). This class connects to no change signal of the state, so its owner has to call
 * refresh() after a change. Visibility is decided in refresh() too, and settledTop() relies on it
 * because it skips hidden cards.
 */
#include "window/ApplicationsView.h"

#include "language/AppLanguage.h"
#include "window/AppListCard.h"
#include "window/Card.h"
#include "window/ReportCard.h"
#include "window/ScanCard.h"
#include "window/SelectionCard.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

// Takes over the options and the host source, but keeps only a reference to the state, which must
// therefore outlive the view. The cards are children of the view, so Qt deletes them with it.
ApplicationsView::ApplicationsView(TrimWindowState& state, ScanAction::Options scanOptions, HostSource host,
                                   FolderReveal::Options reveal, QWidget* parent)
    : QWidget(parent), state_(state), scanOptions_(std::move(scanOptions)), host_(std::move(host))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    report_ = new ReportCard(std::move(reveal), this);
    scan_ = new ScanCard(this);
    connect(scan_, &ScanCard::scanRequested, this, &ApplicationsView::startScan);
    selection_ = new SelectionCard(state_, this);
    languages_ = new AppListCard(state_, AppListCard::Kind::languages, this);
    universal_ = new AppListCard(state_, AppListCard::Kind::universal, this);
    retained_ = new AppListCard(state_, AppListCard::Kind::retained, this);
    languagesKept_ = new AppListCard(state_, AppListCard::Kind::languagesKept, this);
    ignored_ = new AppListCard(state_, AppListCard::Kind::ignored, this);
    hint_ = new Card(this);
    hintText_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, hint_);
    hint_->content()->addWidget(hintText_);
    // The order of this list is the order on screen, and settledTop() adds up heights in the same
    // order. The casts give the pointers one common type for the loop.
    for (QWidget* card : {static_cast<QWidget*>(report_), static_cast<QWidget*>(scan_), static_cast<QWidget*>(selection_),
                          static_cast<QWidget*>(languages_), static_cast<QWidget*>(universal_),
                          static_cast<QWidget*>(retained_), static_cast<QWidget*>(languagesKept_),
                          static_cast<QWidget*>(ignored_), static_cast<QWidget*>(hint_)})
        column->addWidget(card);
    refresh();
}

// Sums the heights instead of reading the card's position. With no margin, a hidden report and a
// scan card asking for 120, the selection card stands at 0 + 120 + 18 = 138. A widget that is not
// in the column gets the total of all shown cards, each with its spacing.
int ApplicationsView::settledTop(const QWidget* card) const
{
    const QLayout* column = layout();
    const QMargins margins = column->contentsMargins();
    const int width = this->width() - margins.left() - margins.right();
    int top = margins.top();
    for (int i = 0; i < column->count(); ++i) {
        const QWidget* above = column->itemAt(i)->widget();
        if (above == card)
            break;
        // Asked of the card itself: the layout's record of it may still hold the height from before.
        if (above && !above->isHidden())
            top += (above->hasHeightForWidth() ? above->heightForWidth(width) : above->sizeHint().height())
                   + column->spacing();
    }
    return top;
}

void ApplicationsView::startScan()
{
    // The button is disabled while busy; a click that slipped through must not start a second scan.
    if (state_.busy())
        return;
    ScanAction::scanApplications(state_, scanOptions_);
}

void ApplicationsView::refresh()
{
    // Calling an empty std::function throws, so a view built without a host source passes an empty
    // host name on.
    const std::string host = host_ ? host_() : std::string();
    const auto languageApps = state_.languageApps();
    const auto architectureApps = state_.architectureApps();

    const auto& report = state_.cleanupReport();
    report_->setVisible(report.has_value());
    if (report)
        report_->refresh(*report, state_.english());

    ScanCard::Counts counts;
    counts.apps = state_.scans().size();
    counts.languageApps = languageApps.size();
    counts.universalApps = architectureApps.size();
    counts.issues = state_.issueCount();
    // The applications with issues are gathered only when the count says there are some; otherwise
    // the card gets an empty list.
    scan_->refresh(state_.hasScanned(), state_.busy(), state_.isScanning(), state_.scanProgress(), counts,
                   counts.issues > 0 ? state_.appsWithIssues() : std::vector<AppScan>{});
    selection_->refresh();

    const bool lists = state_.hasScanned();
    languages_->setVisible(lists);
    universal_->setVisible(lists);
    // The languages and Universal cards stay visible after a scan even with nothing to list, while
    // the three cards below them appear only when they have entries.
    if (lists) {
        languages_->refresh(languageApps, host);
        universal_->refresh(architectureApps, host);
        const auto retainedApps = state_.retainedApps();
        retained_->setVisible(!retainedApps.empty());
        retained_->refresh(retainedApps, host);
        const auto languagesKeptApps = state_.languagesKeptApps();
        languagesKept_->setVisible(!languagesKeptApps.empty());
        languagesKept_->refresh(languagesKeptApps, host);
        const auto ignoredApps = state_.ignoredApps();
        ignored_->setVisible(!ignoredApps.empty());
        ignored_->refresh(ignoredApps, host);
    } else {
        // These three may still be showing from an earlier refresh, so they have to be hidden here
        // as well.
        retained_->setVisible(false);
        languagesKept_->setVisible(false);
        ignored_->setVisible(false);
    }
    // While the first scan runs there are no lists yet, but asking for a click on the scan button
    // would be out of place, so being busy hides the hint too.
    hint_->setVisible(!lists && !state_.busy());
    hintText_->setText(AppLanguage::choose("Klicke auf „Scannen“, um den Programme-Ordner zu durchsuchen.",
                                       "Click “Scan” to search your Applications folders."));
}
