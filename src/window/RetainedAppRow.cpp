#include "window/RetainedAppRow.h"

#include "look/AppLanguage.h"
#include "scan/SealNotes.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

RetainedAppRow::RetainedAppRow(AppScan scan, QWidget* parent, Topic topic)
    : QWidget(parent), scan_(std::move(scan)), topic_(topic)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    name_ = ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary());
    column->addWidget(name_);
    reason_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true);
    column->addWidget(reason_);
}

void RetainedAppRow::refresh(const std::string& host)
{
    name_->setText(QString::fromStdString(scan_.name));
    reason_->setText(topic_ == Topic::languages ? languagesReason(scan_) : reason(scan_, host));
}

QString RetainedAppRow::reason(const AppScan& scan, const std::string& host)
{
    const auto& main = scan.mainArchitectures;
    if (host == "arm64" && main.contains("x86_64") && !main.contains("arm64"))
        return AppLanguage::choose(
            "Intel-App: benötigt auf Apple Silicon Rosetta. Der Intel-Code wird weiterhin gebraucht und bleibt erhalten.",
            "Intel app: requires Rosetta on Apple Silicon. Intel code is still needed and will be retained.");
    if (scan.architectureBlock(host) == ArchitectureBlock::sealedBinaries)
        return QString::fromStdString(SealNotes::architectureReason(AppLanguage::english()));
    return AppLanguage::choose(
        "Enthält nicht native Komponenten oder besondere Architekturvarianten. Benötigter Code wird nicht entfernt.",
        "Contains non-native components or special architecture variants. Required code will not be removed.");
}

QString RetainedAppRow::languagesReason(const AppScan& scan)
{
    return QString::fromStdString(SealNotes::languagesReason(scan, AppLanguage::english()));
}
