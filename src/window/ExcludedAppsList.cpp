/*
 * Keeps a column of application rows in step with a scan's list. A refresh compares the ids with
 * those of the last one, rebuilds the rows if they differ, and then fills in the issue texts,
 * which a rebuild leaves blank.
 */
#include "window/ExcludedAppsList.h"

#include "language/AppLanguage.h"
#include "window/BundleIcon.h"
#include "window/ElidedLabel.h"
#include "window/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int iconSide = 34;
}

ExcludedAppsList::ExcludedAppsList(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void ExcludedAppsList::refresh(const std::vector<AppScan>& apps)
{
    std::vector<std::string> ids;
    ids.reserve(apps.size());
    for (const AppScan& app : apps)
        ids.push_back(app.id);
    // The comparison includes order, so the same ids in another sequence also rebuild the rows.
    // That keeps row and record at the same index, which reword relies on.
    if (ids != ids_) {
        ids_ = std::move(ids);
        rebuild(apps);
    }
    reword(apps);
}

void ExcludedAppsList::reword(const std::vector<AppScan>& apps)
{
    const bool english = AppLanguage::english();
    for (qsizetype index = 0; index < rows_.size() && index < qsizetype(apps.size()); ++index) {
        const auto& issues = apps[std::size_t(index)].issues;
        // Only the first issue is shown; an application without issues gets an empty text.
        rows_[index].issue->setText(issues.empty() ? QString() : QString::fromStdString(issues.front().text(english)));
    }
}

void ExcludedAppsList::rebuild(const std::vector<AppScan>& apps)
{
    for (QWidget* widget : std::as_const(rowWidgets_)) {
        // deleteLater waits for the event loop, so the old row is hidden at once; otherwise it
        // would stay visible beside the new rows until then.
        widget->hide();
        widget->deleteLater();
    }
    rowWidgets_.clear();
    rows_.clear();
    for (const AppScan& app : apps) {
        auto* widget = new QWidget(this);
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        auto* icon = new QLabel(widget);
        BundleIconLoader::shared().show(icon, app.url, iconSide);
        line->addWidget(icon, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        Row row;
        row.name = ViewStyle::label(ViewStyle::body(QFont::Medium), ViewStyle::primary(), false, widget);
        row.name->setText(QString::fromStdString(app.name));
        row.path = new ElidedLabel(widget);
        row.path->setFont(ViewStyle::caption());
        ViewStyle::setTextColor(row.path, ViewStyle::primary(0.76));
        row.path->setText(QString::fromStdString(app.url.string()));
        row.issue = ViewStyle::label(ViewStyle::caption(), ViewStyle::systemOrange(), true, widget);
        texts->addWidget(row.name);
        texts->addWidget(row.path);
        texts->addWidget(row.issue);
        // The stretch of 1 gives the texts the width left beside the icon, and the path is elided
        // to fit it.
        line->addLayout(texts, 1);

        column_->addWidget(widget);
        // Both lists grow together: this one holds the widgets to delete, the other the labels to
        // re-word.
        rowWidgets_ << widget;
        rows_ << row;
    }
}
