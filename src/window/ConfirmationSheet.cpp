#include "window/ConfirmationSheet.h"

#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/SymbolIcon.h"
#include "window/CleanupAction.h"
#include "window/GlassView.h"
#include "look/StandardControlStyle.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSide = 68;
constexpr double iconRadius = 16;

QPixmap sheetIcon(const QPixmap& icon, double devicePixelRatio)
{
    if (icon.isNull())
        return {};
    QPixmap pixmap(QSize(iconSide, iconSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(GlassStyle::roundedRect(QRectF(0, 0, iconSide, iconSide), iconRadius));
    // Scaled to fit, centred.
    const QSizeF fitted = QSizeF(icon.size()).scaled(QSizeF(iconSide, iconSide), Qt::KeepAspectRatio);
    const QRectF target(QPointF((iconSide - fitted.width()) / 2, (iconSide - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, icon, QRectF(icon.rect()));
    return pixmap;
}

QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

ConfirmationSheet::ConfirmationSheet(TrimWindowState& state, const QPixmap& icon, QWidget* parent,
                                     bool quitsThroughWindows)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), state_(state), quitsThroughWindows_(quitsThroughWindows)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("parVELA"));
    GlassStyle::applyDarkPalette(this);
    setFont(ViewStyle::body());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    panel_ = new WorkPanel(24, this);
    panel_->setFixedWidth(panelWidth);
    outer->addWidget(panel_);
    auto* panel = panel_;

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);

    icon_ = new QLabel(panel);
    icon_->setFixedSize(iconSide, iconSide);
    icon_->setPixmap(sheetIcon(icon, devicePixelRatioF()));
    column->addWidget(icon_, 0, Qt::AlignHCenter);

    title_ = centred(ViewStyle::label(GlassStyle::systemFont(22, QFont::Bold), ViewStyle::primary(), true, panel));
    summary_ = centred(ViewStyle::label(ViewStyle::body(), ViewStyle::primary(), true, panel));
    estimate_ = centred(ViewStyle::label(ViewStyle::body(QFont::DemiBold), ViewStyle::primary(), true, panel));
    openApps_ = centred(ViewStyle::label(ViewStyle::body(), ViewStyle::primary(), true, panel));
    backup_ = centred(ViewStyle::label(ViewStyle::callout(QFont::DemiBold), ViewStyle::systemGreen(), true, panel));
    for (QLabel* label : {title_, summary_, estimate_, openApps_, backup_})
        column->addWidget(label);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    cancel_ = new QPushButton(panel);
    // The platform's standard button, not the green one.
    StandardControlStyle::apply(cancel_);
    cancel_->setFont(ViewStyle::body());
    cancel_->setAutoDefault(false);
    cancel_->setMinimumHeight(30);
    connect(cancel_, &QPushButton::clicked, this, &ConfirmationSheet::reject);
    confirm_ = new QPushButton(panel);
    GreenActionStyle::apply(confirm_);
    confirm_->setIcon(SymbolIcon::icon(QStringLiteral("sparkles"), Qt::white));
    confirm_->setIconSize(QSize(15, 15));
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &ConfirmationSheet::accept);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    buttons->addStretch();
    column->addLayout(buttons);

    refresh();
}

void ConfirmationSheet::refresh()
{
    const bool english = state_.english();
    const bool backup = state_.backup();
    title_->setText(CleanupAction::Confirmation::title(english));
    summary_->setText(CleanupAction::Confirmation::summary(int(state_.selectedLanguages().size()),
                                                           int(state_.selectedArchitectures().size()), english));
    estimate_->setText(CleanupAction::Confirmation::estimate(state_.bytes(state_.selectedEstimate()), english));
    openApps_->setText(CleanupAction::Confirmation::openApps(english, quitsThroughWindows_));
    backup_->setText(CleanupAction::Confirmation::backupLine(backup, english));
    ViewStyle::setTextColor(backup_, backup ? ViewStyle::systemGreen() : ViewStyle::systemOrange());
    cancel_->setText(CleanupAction::Confirmation::cancelButton(english));
    confirm_->setText(CleanupAction::Confirmation::confirmButton(backup, english));
    // Wrapped paragraphs decide the height: exactly what the texts need at the panel's width.
    panel_->setFixedHeight(panel_->layout()->totalHeightForWidth(panelWidth));
    adjustSize();
}

void ConfirmationSheet::accept()
{
    QDialog::accept();
    state_.setConfirm(false);
    emit confirmed();
}

void ConfirmationSheet::reject()
{
    QDialog::reject();
    state_.setConfirm(false);
}

void ConfirmationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeOverParent();
    confirm_->setFocus();
}

void ConfirmationSheet::placeOverParent()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Like a sheet: centred over the window, hanging from near its top edge.
    const QRect frame = owner->geometry();
    move(frame.left() + (frame.width() - width()) / 2, frame.top() + 40);
}
