/*
 * Builds the card that starts a scan and shows its outcome. The constructor creates the widgets
 * without any wording, and refresh() supplies the texts and numbers, so the card stays blank until
 * its first call and needs another after each change of state or language. A click on the scan
 * button is only passed on as scanRequested; the results come back through refresh(). The one
 * thing the card remembers for itself is expanded_, which the disclosure button flips and
 * refresh() respects.
 */
#include "window/ScanCard.h"

#include "language/AppLanguage.h"
#include "platform/AppText.h"
#include "look/GreenActionStyle.h"
#include "look/StandardControlStyle.h"
#include "window/ExcludedAppsList.h"
#include "window/SymbolLabel.h"
#include "window/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// QProgressBar counts in whole numbers, so a fraction from 0 to 1 is spread over this many steps:
// 0.25 becomes 250.
constexpr int progressSteps = 1000;
}

ScanCard::ScanCard(QWidget* parent) : Card(parent)
{
    auto* top = new QHBoxLayout;
    heading_ = new SymbolLabel(QStringLiteral("magnifyingglass"), ViewStyle::headline(), ViewStyle::primary(), this);
    top->addWidget(heading_);
    top->addStretch();
    scan_ = new QPushButton(this);
    GreenActionStyle::apply(scan_);
    connect(scan_, &QPushButton::clicked, this, &ScanCard::scanRequested);
    top->addWidget(scan_);
    content()->addLayout(top);

    note_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, this);
    content()->addWidget(note_);

    auto* counts = new QHBoxLayout;
    apps_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary(), false, this);
    languages_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary(), false, this);
    universal_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary(), false, this);
    counts->addWidget(apps_);
    counts->addStretch();
    counts->addWidget(languages_);
    counts->addStretch();
    counts->addWidget(universal_);
    content()->addLayout(counts);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, progressSteps);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    content()->addWidget(progress_);

    auto* issuesRow = new QHBoxLayout;
    issuesRow->setSpacing(10);
    issues_ = ViewStyle::label(ViewStyle::callout(), ViewStyle::systemOrange(), true, this);
    // The stretch gives the message all the width the button leaves over, so a long sentence wraps
    // instead of pushing the button out.
    issuesRow->addWidget(issues_, 1);
    disclosure_ = new QPushButton(this);
    StandardControlStyle::apply(disclosure_);
    disclosure_->setFont(ViewStyle::callout(QFont::DemiBold));
    connect(disclosure_, &QPushButton::clicked, this, [this] {
        expanded_ = !expanded_;
        // The list opens only beside the message it explains. It needs no filling here, because
        // refresh() fills it even while it is closed.
        excluded_->setVisible(expanded_ && issues_->isVisible());
        disclosure_->setText(disclosureText());
    });
    issuesRow->addWidget(disclosure_, 0, Qt::AlignVCenter);
    content()->addLayout(issuesRow);
    excluded_ = new ExcludedAppsList(this);
    // Hidden explicitly to match expanded_ starting as false; otherwise Qt would show the list
    // together with the card.
    excluded_->hide();
    content()->addWidget(excluded_);
}

QString ScanCard::disclosureText() const
{
    return expanded_ ? AppLanguage::choose("Details ausblenden", "Hide details")
                     : AppLanguage::choose("Details anzeigen", "Show details");
}

void ScanCard::refresh(bool hasScanned, bool busy, bool scanning, double progress, const Counts& counts,
                       const std::vector<AppScan>& excluded)
{
    heading_->setText(AppLanguage::choose("Programme prüfen", "Scan applications"));
    scan_->setText(hasScanned ? AppLanguage::choose("Erneut scannen", "Scan again") : AppLanguage::choose("Scannen", "Scan"));
    scan_->setEnabled(!busy);
    note_->setText(AppLanguage::choose("Sprachen und nicht benötigte Architekturen auswählen und entfernen.",
                                   "Select and remove unwanted languages and architectures."));
    const bool english = AppLanguage::english();
    apps_->setText(QString::number(counts.apps) + AppLanguage::choose(english,
        AppText::forCount(counts.apps, " Programm", " Programme"), AppText::forCount(counts.apps, " app", " apps")));
    languages_->setText(QString::number(counts.languageApps) + AppLanguage::choose(english,
        AppText::forCount(counts.languageApps, " Sprache", " Sprachen"),
        AppText::forCount(counts.languageApps, " language", " languages")));
    universal_->setText(QString::number(counts.universalApps) + QStringLiteral(" Universal"));
    progress_->setVisible(scanning);
    // Adding 0.5 before the cut to int rounds to the nearest step: 0.3337 gives 333.7, then 334.2,
    // then 334. The fraction has to lie between 0 and 1, since QProgressBar ignores values outside
    // its range.
    progress_->setValue(int(progress * progressSteps + 0.5));
    issues_->setVisible(counts.issues > 0);
    issues_->setText(QString::number(counts.issues) + AppLanguage::choose(english,
        AppText::forCount(counts.issues,
                          " App konnte nicht vollständig geprüft werden und wird nicht zur Bereinigung angeboten.",
                          " Apps konnten nicht vollständig geprüft werden und werden nicht zur Bereinigung angeboten."),
        AppText::forCount(counts.issues, " app could not be fully scanned and is excluded from cleanup.",
                          " apps could not be fully scanned and are excluded from cleanup.")));
    disclosure_->setVisible(counts.issues > 0);
    disclosure_->setText(disclosureText());
    excluded_->refresh(excluded);
    // expanded_ survives a scan without issues, so a list left open disappears with the last issue
    // and is open again when issues return. The count is tested rather than issues_->isVisible(),
    // which is false as long as the window itself is hidden.
    excluded_->setVisible(expanded_ && counts.issues > 0);
}
