/*
 * Builds a card whose kind_ fixes its symbol, its texts and the class of its rows. refresh is the
 * entry point: it rebuilds the rows if the ids differ, then rewrites the card's texts, then
 * refreshes the rows. Rows come last because rebuild gives a RetainedAppRow no host; it gets one
 * in the same pass. The card keeps no selection itself but hands state_ to the rows that act on
 * it, so the state must outlive the card.
 */
#include "window/AppListCard.h"

#include "language/AppLanguage.h"
#include "window/AppRow.h"
#include "window/IgnoredAppRow.h"
#include "window/RetainedAppRow.h"
#include "window/SymbolLabel.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString symbolOf(AppListCard::Kind kind)
{
    switch (kind) {
    case AppListCard::Kind::languages: return QStringLiteral("character.bubble");
    case AppListCard::Kind::universal: return QStringLiteral("cpu");
    case AppListCard::Kind::retained: return QStringLiteral("info.circle");
    case AppListCard::Kind::languagesKept: return QStringLiteral("lock.shield");
    case AppListCard::Kind::ignored: return QStringLiteral("eye.slash");
    }
    // Reached only by a value outside the enumerators; it yields an empty symbol name.
    return {};
}

} // namespace

AppListCard::AppListCard(TrimWindowState& state, Kind kind, QWidget* parent)
    : Card(parent), state_(state), kind_(kind)
{
    heading_ = new SymbolLabel(symbolOf(kind), ViewStyle::headline(), ViewStyle::primary(), this);
    content()->addWidget(heading_);
    note_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, this);
    content()->addWidget(note_);
    empty_ = ViewStyle::label(ViewStyle::body(), ViewStyle::primary(), true, this);
    content()->addWidget(empty_);
    rowLayout_ = new QVBoxLayout;
    rowLayout_->setSpacing(0);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    content()->addLayout(rowLayout_);
    // Ignored apps have no explanatory note, and refreshTexts sets none for them, so the label is
    // hidden once here.
    note_->setVisible(kind != Kind::ignored);
}

QString AppListCard::hostName(const std::string& host)
{
    // Only the exact string "arm64" counts; any other value, an empty one included, is named
    // Intel.
    if (host == "arm64")
        return AppLanguage::choose("Apple Silicon", "Apple silicon");
    return QStringLiteral("Intel");
}

void AppListCard::refresh(const std::vector<AppScan>& records, const std::string& host)
{
    // The ids are compared in order, so a mere reordering also rebuilds: {a, b} differs from {b,
    // a}. ids_ starts empty, so a first refresh without records makes no rows and only sets the
    // texts.
    std::vector<std::string> ids;
    ids.reserve(records.size());
    for (const auto& record : records)
        ids.push_back(record.id);
    if (ids != ids_) {
        ids_ = std::move(ids);
        rebuild(records);
    }
    refreshTexts(records.empty(), host);
    // The three row classes are held as plain QWidget pointers, and only the retained one takes
    // the host. A further row class needs its own branch here, or its rows are silently passed
    // over.
    for (QWidget* row : rows_) {
        if (auto* app = qobject_cast<AppRow*>(row))
            app->refresh();
        else if (auto* ignored = qobject_cast<IgnoredAppRow*>(row))
            ignored->refresh();
        else if (auto* retained = qobject_cast<RetainedAppRow*>(row))
            retained->refresh(host);
    }
}

void AppListCard::rebuild(const std::vector<AppScan>& records)
{
    // deleteLater keeps an old row alive until control returns to the event loop, so a row whose
    // own signal led here is not destroyed in the middle of it. Until then it still sits in the
    // layout; hiding it first stops it from taking up space beside its replacement.
    for (QWidget* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const auto& record : records) {
        QWidget* row = nullptr;
        // The card is the parent and so owns the row; rows_ merely refers to it. A new Kind needs
        // a case here, otherwise row is still null when it is added and shown.
        switch (kind_) {
        case Kind::languages: row = new AppRow(state_, record, RowKind::languages, this); break;
        case Kind::universal: row = new AppRow(state_, record, RowKind::architecture, this); break;
        case Kind::retained: row = new RetainedAppRow(record, this); break;
        case Kind::languagesKept: row = new RetainedAppRow(record, this, RetainedAppRow::Topic::languages); break;
        case Kind::ignored: row = new IgnoredAppRow(state_, record, this); break;
        }
        rowLayout_->addWidget(row);
        // Now rather than on the layout's queued show: the card asks for its new height at once, so
        // the view can keep the lists in place in the same refresh.
        row->show();
        rows_.append(row);
    }
}

// Runs on every refresh, not just after a rebuild, so a changed language or host reaches the texts
// while the rows stay. The empty note can appear only for languages and universal; the other kinds
// keep it hidden even with no records.
void AppListCard::refreshTexts(bool empty, const std::string& host)
{
    switch (kind_) {
    case Kind::languages:
        heading_->setText(AppLanguage::choose("Fremdsprachen", "Languages to remove"));
        note_->setText(AppLanguage::choose("Deutsch, Englisch und benötigte Basissprachen bleiben erhalten.",
                                       "German, English and required development languages are kept."));
        empty_->setText(AppLanguage::choose("Keine entfernbaren Fremdsprachen gefunden.",
                                            "No removable languages found."));
        empty_->setVisible(empty);
        break;
    case Kind::universal:
        heading_->setText(AppLanguage::choose("Universal-Apps", "Universal apps"));
        // Put together from three pieces: for "arm64" in English it reads "On this Mac (Apple
        // silicon), the other architecture can be removed."
        note_->setText(AppLanguage::choose("Auf diesem Mac (", "On this Mac (") + hostName(host)
                       + AppLanguage::choose(") kann die jeweils andere Architektur entfernt werden.",
                                         "), the other architecture can be removed."));
        empty_->setText(AppLanguage::choose("Keine Universal-Apps gefunden.", "No Universal apps found."));
        empty_->setVisible(empty);
        break;
    case Kind::retained:
        heading_->setText(AppLanguage::choose("Architektur bleibt erhalten", "Architecture retained"));
        note_->setText(AppLanguage::choose(
            "Diese Apps werden nicht für eine Architektur-Bereinigung angeboten. Mögliche Sprachbereinigungen sind "
            "davon unabhängig.",
            "These apps are excluded from architecture cleanup. Available language cleanup is independent of this."));
        empty_->setVisible(false);
        break;
    case Kind::languagesKept:
        heading_->setText(AppLanguage::choose("Sprachen bleiben erhalten", "Languages kept"));
        note_->setText(AppLanguage::choose(
            "Bei diesen Apps würde das Entfernen von Sprachen die Signatur ungültig machen. Sie werden nicht für eine "
            "Sprachbereinigung angeboten.",
            "Removing languages from these apps would break their signature. They are excluded from language cleanup."));
        empty_->setVisible(false);
        break;
    case Kind::ignored:
        heading_->setText(AppLanguage::choose("Ignorierte Apps", "Ignored apps"));
        empty_->setVisible(false);
        break;
    }
}
