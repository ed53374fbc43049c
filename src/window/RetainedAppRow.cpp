/*
 * Shows an app's name and why something in it is kept, with the reason worded by one of two
 * helpers according to the row's topic. The row holds its own scan record, so refresh needs only
 * the host architecture.
 */
#include "window/RetainedAppRow.h"

#include "language/AppLanguage.h"
#include "scan/SealNotes.h"
#include "scan/RetainedArchitecture.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

RetainedAppRow::RetainedAppRow(AppScan scan, QWidget* parent, Topic topic)
    : QWidget(parent), scan_(std::move(scan)), topic_(topic)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    // Both labels stay empty until refresh is called, which also has to run again after a language
    // change.
    name_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary());
    column->addWidget(name_);
    reason_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true);
    column->addWidget(reason_);
}

void RetainedAppRow::refresh(const std::string& host)
{
    name_->setText(QString::fromStdString(scan_.name));
    // The host matters only for the architecture topic; a languages row ignores it.
    reason_->setText(topic_ == Topic::languages ? languagesReason(scan_) : reason(scan_, host));
}

QString RetainedAppRow::reason(const AppScan& scan, const std::string& host)
{
    return QString::fromStdString(RetainedArchitecture::reason(scan, host, AppLanguage::english()));
}

QString RetainedAppRow::languagesReason(const AppScan& scan)
{
    return QString::fromStdString(SealNotes::languagesReason(scan, AppLanguage::english()));
}
