/*
 * Gives a dialog the program's dark look: palette and fonts first, then buttons, focus ring and
 * popup frame. Message boxes also get their text labels restyled and the program's icon in place
 * of the standard symbol. Only labels and buttons that exist at the time of the call are reached,
 * so a dialog should be filled before it is styled.
 */
#include "look/AlertLook.h"

#include "look/FocusRing.h"
#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/ParvelaPopupFrame.h"
#include "look/StandardControlStyle.h"
#include "look/SymbolIcon.h"

#include <QApplication>
#include <QPainter>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace AlertLook {

namespace {

constexpr int headingSize = 15;
constexpr int textSize = 13;
// Icon and badge sides are in logical pixels; the screen's pixel ratio is applied when the pixmap
// is made.
constexpr int iconSide = 64;
constexpr int badgeSide = 28;

void styleMessageBoxTexts(QMessageBox* box)
{
    // Qt's own object names for its inner labels are the only way to reach them. The informative
    // label exists only once such a text was set, hence the null checks.
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        heading->setFont(GlassStyle::systemFont(headingSize, QFont::Bold));
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setFont(GlassStyle::systemFont(textSize));
}

// The program's own icon in place of the toolkit's generic symbols (the blue "i", the yellow
// triangle): a warning keeps its meaning through a small triangle badge in the corner.
void useProgramIcon(QMessageBox* box)
{
    const QMessageBox::Icon standard = box->icon();
    const QIcon program = QApplication::windowIcon();
    if (standard == QMessageBox::NoIcon || program.isNull())
        return;
    const double ratio = box->devicePixelRatioF();
    QPixmap icon = program.pixmap(QSize(iconSide, iconSide), ratio);
    // With the ratio set, the painter below works in logical pixels: at ratio 2 an icon 128 pixels
    // wide is still painted as 64.
    icon.setDevicePixelRatio(ratio);
    if (standard == QMessageBox::Warning || standard == QMessageBox::Critical) {
        // The painter lives only in this block, so it has finished with the pixmap before the box
        // receives it.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        // Lower right corner: 64 - 28 = 36, so the circle fills (36, 36) to (64, 64).
        const QRectF badge(iconSide - badgeSide, iconSide - badgeSide, badgeSide, badgeSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(28, 30, 33));
        painter.drawEllipse(badge);
        // The insets leave a 20 by 20 square at (40, 39), one pixel above the circle's centre.
        painter.drawPixmap(badge.adjusted(4, 3, -4, -5).toRect(),
                           SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), QSize(badgeSide, badgeSide),
                                              QColor(255, 159, 10), ratio));
    }
    box->setIconPixmap(icon);
}

} // namespace

void styleButton(QAbstractButton* button, bool isDefault)
{
    if (isDefault) {
        GreenActionStyle::apply(button);
    } else {
        StandardControlStyle::apply(button);
        button->setFont(GlassStyle::systemFont(textSize, QFont::Medium));
    }
}

void apply(QWidget* dialog)
{
    if (!dialog)
        return;
    GlassStyle::applyDarkPalette(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setFont(GlassStyle::systemFont(textSize));
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        styleMessageBoxTexts(box);
        useProgramIcon(box);
        // A box whose default is chosen only when shown (one standard button) gets it green now.
        QAbstractButton* primary = box->defaultButton();
        // With two or more buttons and no default, `primary` stays null and no button turns green.
        if (!primary && box->buttons().size() == 1)
            primary = box->buttons().front();
        for (QAbstractButton* button : box->buttons())
            styleButton(button, button == primary);
    } else {
        // The search covers nested widgets too, but only push buttons; check boxes and tool
        // buttons are not restyled here.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            styleButton(button, button->isDefault());
    }
    FocusRing::enable(dialog);
    ParvelaPopupFrame::install(dialog);
}

} // namespace AlertLook
