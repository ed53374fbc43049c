/*
 * Provides the shared frame of the confirmation sheets: a panel with icon, title, paragraphs and
 * two buttons inside a frameless, translucent dialog. A derived sheet sets the texts, adds its
 * paragraphs and then calls fitToTexts(), because wrapped text has no fixed height. Showing the
 * dialog places it over its parent's window, and each resize cuts the window to the panel's
 * outline. The answer is the ordinary dialog result, accepted or rejected.
 */
#include "window/SheetDialog.h"

#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/StandardControlStyle.h"
#include "look/SymbolIcon.h"
#include "platform/BWKProduct.h"
#include "window/GlassView.h"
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
    // Without an icon the label stays empty but keeps its fixed square, so the layout does not
    // shift.
    if (icon.isNull())
        return {};
    // The pixmap is sized in device pixels and then told its ratio, so the painter below works in
    // logical units. At a ratio of 2 it holds 136 by 136 pixels and is still drawn as 68 by 68.
    QPixmap pixmap(QSize(iconSide, iconSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(GlassStyle::roundedRect(QRectF(0, 0, iconSide, iconSide), iconRadius));
    // Scaled to fit, centred.
    const QSizeF fitted = QSizeF(icon.size()).scaled(QSizeF(iconSide, iconSide), Qt::KeepAspectRatio);
    // An icon of 200 by 100 is fitted to 68 by 34 and starts at y = 17, leaving equal transparent
    // bands above and below.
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

SheetDialog::SheetDialog(const QPixmap& icon, const QString& confirmSymbol, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromLatin1(BWKProduct::name));
    GlassStyle::applyDarkPalette(this);
    setFont(ViewStyle::body());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    panel_ = new WorkPanel(panelRadius, this);
    panel_->setFixedWidth(panelWidth);
    outer->addWidget(panel_);

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);

    auto* iconLabel = new QLabel(panel_);
    iconLabel->setFixedSize(iconSide, iconSide);
    iconLabel->setPixmap(sheetIcon(icon, devicePixelRatioF()));
    column->addWidget(iconLabel, 0, Qt::AlignHCenter);

    title_ = centred(ViewStyle::label(GlassStyle::systemFont(22, QFont::Bold), ViewStyle::primary(), true, panel_));
    column->addWidget(title_);
    paragraphs_ = new QVBoxLayout;
    paragraphs_->setSpacing(16);
    column->addLayout(paragraphs_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    cancel_ = new QPushButton(panel_);
    // The platform's standard button, not the green one.
    StandardControlStyle::apply(cancel_);
    cancel_->setFont(ViewStyle::body());
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over Return.
    // Switching that off leaves Return with the confirm button.
    cancel_->setAutoDefault(false);
    cancel_->setMinimumHeight(30);
    connect(cancel_, &QPushButton::clicked, this, &SheetDialog::reject);
    confirm_ = new QPushButton(panel_);
    GreenActionStyle::apply(confirm_);
    confirm_->setIcon(SymbolIcon::icon(confirmSymbol, Qt::white));
    confirm_->setIconSize(QSize(15, 15));
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &SheetDialog::accept);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    buttons->addStretch();
    column->addLayout(buttons);
}

QLabel* SheetDialog::addParagraph(const QFont& font, const QColor& color)
{
    QLabel* label = centred(ViewStyle::label(font, color, true, panel_));
    paragraphs_->addWidget(label);
    return label;
}

void SheetDialog::fitToTexts()
{
    // The labels wrap, so the height depends on the width: of the 500 pixels, the margins of 26 on
    // either side leave 448 for text. The panel is fixed first, because adjustSize() then sizes
    // the dialog around it.
    panel_->setFixedHeight(panel_->layout()->totalHeightForWidth(panelWidth));
    adjustSize();
}

void SheetDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed on showing rather than in the constructor, since centring needs the final width that
    // the sheet's texts and fitToTexts() have settled.
    placeOverParent();
    confirm_->setFocus();
}

void SheetDialog::placeOverParent()
{
    // The parent may be any widget inside the window, so its top-level window is used, whose
    // geometry is in screen coordinates. With no parent the position is left alone.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Like a sheet: centred over the window, hanging from near its top edge.
    const QRect frame = owner->geometry();
    // For a window at left 100 that is 900 wide, a sheet of 520 starts at 100 + 190 = 290.
    move(frame.left() + (frame.width() - width()) / 2, frame.top() + 40);
}

// Without a compositing window manager the sheet's transparent edge is drawn black, a square behind
// the panel's rounded corners; the window's own shape, the panel's outline, works with or without one.
void SheetDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The mask follows the panel, not the dialog, so the margin of 10 around it is cut away too.
    // QRegion takes whole-number points, which is why the curved outline becomes a polygon and is
    // rounded.
    const QRectF panel(panel_->geometry());
    setMask(QRegion(GlassStyle::roundedRect(panel, panelRadius).toFillPolygon().toPolygon()));
}
