/*
 * Shows a cleanup report in widgets that are built once, plus a list of result rows that is
 * rebuilt only when the number of results changes. refresh is the entry point: it sets the texts,
 * makes the rows match the report, lets showRows decide which of them are visible, and then fills
 * them in. The button for long reports calls showRows directly, without needing the report again.
 * rows_ and rowWidgets_ run in parallel with the report's results, so the same index means the
 * same app in all three.
 */
#include "window/ReportCard.h"

#include "clean/BundleBackup.h"
#include "clean/StorageSavingsNotice.h"
#include "language/AppLanguage.h"
#include "look/GreenActionStyle.h"
#include "look/StandardControlStyle.h"
#include "window/ElidedLabel.h"
#include "window/SymbolLabel.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


namespace fs = std::filesystem;

// Widgets appear on the card in the order they are added here. Texts and most visibility are left
// to refresh, which has to run before the card says anything useful.
ReportCard::ReportCard(FolderReveal::Options reveal, QWidget* parent) : Card(parent), reveal_(std::move(reveal))
{
    heading_ = new SymbolLabel(QStringLiteral("checklist"), ViewStyle::headline(), ViewStyle::primary(), this);
    content()->addWidget(heading_);
    counts_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary(), true, this);
    content()->addWidget(counts_);
    reduction_ = ViewStyle::label(ViewStyle::titleThree(), ViewStyle::primary(), true, this);
    content()->addWidget(reduction_);
    measured_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::primary(0.8), true, this);
    content()->addWidget(measured_);
    incomplete_ = ViewStyle::label(ViewStyle::body(), ViewStyle::systemOrange(), true, this);
    content()->addWidget(incomplete_);
    // The rows have a layout of their own, so rows added later still land between the
    // incomplete-measurement line and the buttons.
    rowLayout_ = new QVBoxLayout;
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    content()->addLayout(rowLayout_);
    more_ = new QPushButton(this);
    StandardControlStyle::apply(more_);
    connect(more_, &QPushButton::clicked, this, [this] {
        expanded_ = !expanded_;
        // A click brings no language with it, so the current one is asked for here.
        showRows(AppLanguage::english());
    });
    content()->addWidget(more_, 0, Qt::AlignLeft);
    backups_ = new QPushButton(this);
    GreenActionStyle::apply(backups_);
    // The folder is worked out at the click and not stored when the card is built.
    connect(backups_, &QPushButton::clicked, this, [this] { FolderReveal::reveal(backupFolder(), window(), reveal_); });
    content()->addWidget(backups_, 0, Qt::AlignLeft);
    backupPath_ = new ElidedLabel(this);
    backupPath_->setFont(ViewStyle::caption());
    ViewStyle::setTextColor(backupPath_, ViewStyle::primary(0.76));
    content()->addWidget(backupPath_);
    reopen_ = ViewStyle::label(ViewStyle::body(), ViewStyle::primary(), true, this);
    content()->addWidget(reopen_);
}

fs::path ReportCard::backupFolder()
{
    // Without a home folder there are no backups to show (the cleanup refuses to make any).
    return BundleBackup::defaultRoot().value_or(fs::path());
}

QString ReportCard::outcomeSymbol(TrimResult::Outcome outcome)
{
    switch (outcome) {
    case TrimResult::Outcome::success: return QStringLiteral("checkmark.circle.fill");
    case TrimResult::Outcome::skipped: return QStringLiteral("minus.circle");
    case TrimResult::Outcome::failed: return QStringLiteral("exclamationmark.triangle");
    }
    // Reached only by a value outside the three outcomes; the row then gets an empty symbol name.
    return {};
}

// The flag sets the language of the counts, the byte figures and the button for more rows, while
// the other texts ask AppLanguage themselves. Pass the language in force, or the card mixes both.
void ReportCard::refresh(const TrimReport& report, bool english)
{
    heading_->setText(AppLanguage::choose("Ergebnis der Bereinigung", "Cleanup results"));
    counts_->setText(QString::fromStdString(StorageSavingsNotice::outcomeCounts(report, english)));
    reduction_->setText(AppLanguage::choose("App-Größe reduziert: ", "App size reduced: ")
                        + TrimWindowState::bytes(report.measuredReduction(), english));
    measured_->setText(AppLanguage::choose(
        "Gemessene Dateigrößen, keine Messung des freien SSD-Speichers. Sicherungen belegen zusätzlichen Platz.",
        "Measured file sizes, not free SSD space. Backups use additional storage."));
    incomplete_->setVisible(report.incompleteMeasurement());
    incomplete_->setText(AppLanguage::choose(
        "Bei einzelnen Apps war die Größenmessung unvollständig; sie sind in der Summe nicht enthalten.",
        "Some app sizes could not be fully measured and are excluded from the total."));

    // Only the number is compared: a new report with as many results reuses the widgets and keeps
    // the list expanded or collapsed as it was. The loop below relies on the sizes being equal
    // when it indexes the results by row.
    if (rows_.size() != qsizetype(report.results.size()))
        rebuildRows(report);
    // Has to come after a possible rebuild, because both the visibility and the number on the
    // button depend on the current rows.
    showRows(english);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const TrimResult& result = report.results[std::size_t(i)];
        rows_[i].title->setSymbol(outcomeSymbol(result.outcome));
        rows_[i].title->setText(QString::fromStdString(result.name));
        rows_[i].note->setText(QString::fromStdString(result.note));
        // A skipped app was left as it was (a cancelled run skips every app it did not reach): no
        // line saying it lost nothing.
        const bool measured = result.removedBytes && result.outcome != TrimResult::Outcome::skipped;
        // The value is tested for presence, not size, so a measured zero still gets its line. It
        // is read only under the same condition.
        rows_[i].removed->setVisible(measured);
        if (measured)
            rows_[i].removed->setText(AppLanguage::choose("App-Daten: −", "App data: −")
                                      + TrimWindowState::bytes(*result.removedBytes, english));
    }

    // With the error code a failing directory check hides the button instead of throwing out of
    // refresh. An empty path, as without a home folder, is no directory either.
    std::error_code error;
    backups_->setVisible(report.backup && fs::is_directory(backupFolder(), error));
    backups_->setText(AppLanguage::choose("Sicherungen im Finder öffnen", "Show backups in Finder"));
    // isVisible() would be false as long as the card itself is hidden; isVisibleTo(this) gives the
    // state the button will have once the card is shown.
    backupPath_->setVisible(backups_->isVisibleTo(this));
    backupPath_->setText(AppLanguage::choose("Sicherungen: ", "Backups: ") + QString::fromStdString(backupFolder().string()));
    reopen_->setText(AppLanguage::choose(
        "Zuvor geöffnete Apps werden bei gültiger Signatur automatisch wieder gestartet. Apps mit fehlgeschlagener "
        "Signaturprüfung zunächst aus der Sicherung wiederherstellen.",
        "Previously open apps are reopened automatically when their signature is valid. Restore apps with a failed "
        "signature check from backup before using them."));
}

void ReportCard::showRows(bool english)
{
    // One row more than the limit is still shown in full, so the button never stands in for a
    // single row. With a limit of 3, four results all appear, while five show three rows and a
    // button offering all 5.
    const bool longReport = rows_.size() > collapsedRows + 1;
    for (qsizetype i = 0; i < rowWidgets_.size(); ++i)
        rowWidgets_[i]->setVisible(!longReport || expanded_ || i < collapsedRows);
    more_->setVisible(longReport);
    const std::string count = std::to_string(rows_.size());
    more_->setText(expanded_ ? AppLanguage::choose(english, "Weniger zeigen", "Show fewer")
                             : AppLanguage::choose(english, "Alle " + count + " Ergebnisse zeigen",
                                                   "Show all " + count + " results"));
}

void ReportCard::rebuildRows(const TrimReport& report)
{
    // A rebuilt list starts collapsed, whatever the user chose for the earlier one.
    expanded_ = false;
    for (QWidget* widget : rowWidgets_) {
        // deleteLater waits for the event loop, so the old rows are hidden first to make them
        // disappear and give up their space now.
        widget->hide();
        widget->deleteLater();
    }
    rowWidgets_.clear();
    // The labels belong to the widgets being deleted, so these pointers must go together with the
    // widget list.
    rows_.clear();
    const QColor ink = ViewStyle::primary(0.85);
    for (std::size_t i = 0; i < report.results.size(); ++i) {
        auto* widget = new QWidget(this);
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(4);
        ResultRow row;
        // The labels start without text; refresh fills them by index after the rebuild.
        row.title = new SymbolLabel(QString(), ViewStyle::body(QFont::DemiBold), ink, widget);
        row.note = ViewStyle::label(ViewStyle::body(), ink, true, widget);
        row.removed = ViewStyle::label(ViewStyle::caption(), ink, false, widget);
        column->addWidget(row.title);
        column->addWidget(row.note);
        column->addWidget(row.removed);
        rowLayout_->addWidget(widget);
        rowWidgets_.append(widget);
        rows_.append(row);
    }
}
